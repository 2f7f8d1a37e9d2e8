/*
 * Works out, for one page, which links its stored retrievals held and when each was first and last
 * seen. It goes in three passes: the journal gives the page's retrievals, sorted by number; their
 * link files fill a table of one Span per distinct key; then the files that first held a link are
 * read again for its text, since the table keeps only hashes. Spans refer to retrievals by list
 * index, so the list must keep its order after the first pass. The append functions write the
 * results as tab-separated lines or JSON.
 */
#include "links/linktimeline.h"

#include "links/keytable.h"
#include "links/linkcheck.h"
#include "retrieval/counterfile.h"
#include "text/json.h"
#include "text/tsv.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace links {
namespace {

// Links read between two questions whether to stop. Position 0 is a multiple too, so each link
// file that holds a link asks at least once.
constexpr quint32 kStopEvery = 1024;

// Where a distinct link was seen: retrievals by their index in the list.
struct Span
{
    quint32 first;
    // Counted from 0 within the link file of first.
    quint32 firstPosition;
    // Also tells a repeat within one retrieval from a sighting in a new one.
    quint32 last;
    // Retrievals holding the link, however often each holds it.
    quint32 retrievals;
};

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("The link file %1 cannot be read: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

// One timeline being worked out. An object serves a single run(), as its results gather in m_end
// and the table.
class Timeline
{
public:
    Timeline(const QString &programFolder, QByteArrayView address, const TimelineOptions &options,
             const std::function<bool()> &stopped)
        : m_folder(programFolder)
        , m_page(pageKey(address))
        , m_options(options)
        , m_stopped(stopped)
    {
    }

    TimelineEnd run(const std::function<void(const QList<PageRetrieval> &)> &retrievals,
                    const std::function<void(TimelineLink)> &take)
    {
        if (!readJournal())
            return m_end;
        // False only when stopped: a link file that cannot be read is noted on its retrieval and
        // does not end the pass.
        const bool read = readLinkFiles();
        // Handed over once their link files were read, with what each held.
        if (read && retrievals)
            retrievals(m_end.retrievals);
        if (read)
            writeLinks(take);
        return m_end;
    }

private:
    bool stop()
    {
        if (m_stopped()) {
            m_end.stopped = true;
            return true;
        }
        return false;
    }

    // Must give the same key as the overload below for the same hyperlink, since writeLinks()
    // checks rows read again against keys taken there.
    quint64 keyOf(const LinkRow &row) const
    {
        if (m_options.matchBy == MatchBy::Hyperlink)
            return keyOfBytes(row.hyperlink);
        return row.resolved ? keyOfBytes(row.address) : kKeyOfNothing;
    }
    // Matched by hyperlink, no address is worked out.
    quint64 keyOf(const LinkRowReader &rows, QByteArrayView hyperlink) const
    {
        if (m_options.matchBy == MatchBy::Hyperlink)
            return keyOfBytes(hyperlink);
        const std::optional<QByteArray> address = rows.addressOf(hyperlink);
        return address ? keyOfBytes(*address) : kKeyOfNothing;
    }

    bool readJournal()
    {
        QList<PageRetrieval> &list = m_end.retrievals;
        // The numbers a line has named, of this page or another: one bit for
        // each the counter gives.
        std::vector<bool> named(size_t(counterfile::kMaximum - counterfile::kMinimum + 1));
        m_end.problem = journal::readEntries(
            m_folder,
            [&](const JournalEntry &entry) {
                if (!entry.known) {
                    ++m_end.unknownRetrievals;
                    return true;
                }
                PageRetrieval retrieval;
                retrieval.retrieval = storedRetrievalOf(m_folder, entry);
                // An entry whose typed and final addresses are both this page counts as
                // FinalAddress.
                retrieval.matchedBy = pageKey(entry.finalAddress.toUtf8()) == m_page
                                          ? PageRetrieval::MatchedBy::FinalAddress
                                          : PageRetrieval::MatchedBy::Typed;
                list.append(std::move(retrieval));
                return !stop();
            },
            [&](int number, QByteArrayView typed, QByteArrayView finalAddress) {
                const size_t bit = size_t(number - counterfile::kMinimum);
                // The first line that names a number settles it. A later one is refused even when
                // the first was for another page, which is why the bit is set before the page is
                // compared.
                if (named[bit])
                    return false;
                named[bit] = true;
                return entryPages(typed, finalAddress).isOf(m_page);
            });
        // The later passes rely on ascending numbers: first and last in a Span are the lowest and
        // highest index that held the link.
        std::stable_sort(list.begin(), list.end(),
                         [](const PageRetrieval &a, const PageRetrieval &b) {
                             return a.retrieval.source.number < b.retrieval.source.number;
                         });
        return m_end.problem.isEmpty() && !m_end.stopped;
    }

    // Each retrieval's links into the table, one retrieval after another.
    bool readLinkFiles()
    {
        for (qsizetype i = 0; i < m_end.retrievals.size(); ++i) {
            PageRetrieval &retrieval = m_end.retrievals[i];
            const QString &path = retrieval.retrieval.source.linkFilePath;
            LinkRowReader rows(retrieval.retrieval.source);
            if (!rows.open()) {
                retrieval.problem = unreadable(path, rows.error());
                continue;
            }
            ++m_end.retrievalsRead;
            // Moves only when a file opens, so if the newest retrieval's file cannot be opened,
            // inLatest refers to the nearest one before it that could.
            m_latest = quint32(i);
            quint32 position = 0;
            while (std::optional<QByteArrayView> hyperlink = rows.nextHyperlink()) {
                if (position % kStopEvery == 0 && stop())
                    return false;
                const quint64 key = keyOf(rows, *hyperlink);
                // Take a link found twice in retrieval 0 and once in retrieval 2: the first
                // sighting inserts {0, p, 0, 1}, the second changes nothing as last is already 0,
                // and the third makes it {0, p, 2, 2}.
                if (const Span *span = m_spans.find(key)) {
                    if (span->last != quint32(i))
                        m_spans.assign(key, Span{span->first, span->firstPosition, quint32(i),
                                                 span->retrievals + 1});
                } else if (m_spans.insert(key, Span{quint32(i), position, quint32(i), 1})) {
                    m_firstSeen.push_back(key);
                }
                ++position;
            }
            // Counts every hyperlink, repeats included; after a read error, those read up to it.
            retrieval.links = position;
            if (!rows.error().isEmpty())
                retrieval.problem = unreadable(path, rows.error());
        }
        // Distinct keys, so when matching by address all the unresolved hyperlinks together add
        // one at most.
        m_end.links = m_spans.size();
        return true;
    }

    TimelineLink linkOf(const LinkRow &row, const Span &span, quint32 position) const
    {
        const StoredRetrieval &first = m_end.retrievals.at(span.first).retrieval;
        const StoredRetrieval &last = m_end.retrievals.at(span.last).retrieval;
        TimelineLink link;
        link.hyperlink = row.hyperlink;
        link.resolved = row.resolved;
        if (row.resolved)
            link.address = row.address;
        link.firstNumber = first.source.number;
        link.firstTime = first.time;
        link.firstPosition = qint64(position) + 1;
        link.lastNumber = last.source.number;
        link.lastTime = last.time;
        link.retrievals = span.retrievals;
        link.inLatest = span.last == m_latest;
        // Checks are looked up by address; without a resolved, non-empty one, check and
        // brokenSince stay as they began.
        if (m_options.checks && row.resolved && !row.address.isEmpty()) {
            const QList<PastCheck> results = m_options.checks->resultsOf(row.address);
            link.check = resultAt(results, QDateTime());
            link.brokenSince = brokenSince(results);
        }
        return link;
    }

    // The rows, in the order the links were first seen, each read again from
    // the link file that first had it.
    void writeLinks(const std::function<void(TimelineLink)> &take)
    {
        // m_firstSeen runs by retrieval and, within it, by position, because readLinkFiles()
        // filled it that way, so one pass forward through each file is enough. With links first
        // seen at (0,0), (0,3) and (2,1), file 0 is read as far as position 3 and file 2 as far as
        // position 1; file 1 is not opened.
        size_t next = 0;
        while (next < m_firstSeen.size()) {
            const quint32 index = m_spans.find(m_firstSeen[next])->first;
            const StoredRetrieval &retrieval = m_end.retrievals.at(index).retrieval;
            LinkRowReader rows(retrieval.source);
            bool whole = rows.open();
            quint32 position = 0;
            for (; whole && next < m_firstSeen.size(); ++position) {
                const quint64 key = m_firstSeen[next];
                const Span &span = *m_spans.find(key);
                if (span.first != index)
                    break;
                if (position % kStopEvery == 0 && stop())
                    return;
                const std::optional<QByteArrayView> hyperlink = rows.nextHyperlink();
                if (!hyperlink) {
                    whole = false;
                } else if (span.firstPosition == position) {
                    // Copied out of the reader's buffer, and only at the positions wanted.
                    const LinkRow row = rows.rowOf(hyperlink->toByteArray());
                    // The file may have been rewritten between the passes; comparing keys keeps a
                    // different hyperlink from being reported with this link's span.
                    whole = keyOf(row) == key;
                    if (whole) {
                        take(linkOf(row, span, position));
                        ++next;
                    }
                }
            }
            if (!whole) {
                // next still points at the link that failed. Unless the remaining keys of this
                // index are passed over, the outer loop would open the same file again without
                // end.
                m_end.problem =
                    QStringLiteral("The link file %1 changed while the timeline was read")
                        .arg(QDir::toNativeSeparators(retrieval.source.linkFilePath));
                // Its other links cannot be told; those of later retrievals can.
                while (next < m_firstSeen.size() && m_spans.find(m_firstSeen[next])->first == index)
                    ++next;
            }
        }
    }

    QString m_folder;
    QByteArray m_page;
    TimelineOptions m_options;
    const std::function<bool()> &m_stopped;
    TimelineEnd m_end;
    KeyTable<Span> m_spans;
    std::vector<quint64> m_firstSeen; // the keys in the order first seen
    quint32 m_latest = quint32(-1);
};

} // namespace

TimelineEnd pageTimeline(const QString &programFolder, QByteArrayView address,
                         const TimelineOptions &options,
                         const std::function<void(const QList<PageRetrieval> &)> &retrievals,
                         const std::function<void(TimelineLink)> &take,
                         const std::function<bool()> &stopped)
{
    return Timeline(programFolder, address, options, stopped).run(retrievals, take);
}

TimelineEnd timelineInBatches(const QString &programFolder, QByteArrayView address,
                              const TimelineOptions &options,
                              const std::function<void(const QList<PageRetrieval> &)> &retrievals,
                              const std::function<void(QList<TimelineLink>)> &batch,
                              const std::function<bool()> &stopped)
{
    RowBatches<TimelineLink> rows(batch);
    const TimelineEnd end = pageTimeline(
        programFolder, address, options, retrievals,
        [&](TimelineLink link) { rows.add(std::move(link)); }, stopped);
    // After a stop the links of an unfinished batch are dropped; the full batches have already
    // gone out.
    if (!end.stopped)
        rows.finish();
    return end;
}

namespace {

// Local time with its offset, as the journal and checks.tsv write it.
QByteArray timeText(const QDateTime &time)
{
    // The dash keeps the column in place when no time is known.
    return time.isValid() ? text::timeField(time) : QByteArray("-");
}

void appendJsonTime(QByteArray &json, const QDateTime &time)
{
    if (time.isValid())
        text::appendJsonString(json, text::timeField(time));
    else
        json += "null";
}

void appendSeen(QByteArray &json, int number, const QDateTime &time)
{
    json += "{\"retrieval\":" + QByteArray::number(number) + ",\"time\":";
    appendJsonTime(json, time);
    json += '}';
}

} // namespace

void appendRetrievalLine(QByteArray &out, const PageRetrieval &retrieval)
{
    // Four columns: number, time, status and link count, with a dash for a count below 0. A fifth,
    // the problem, follows only when there is one.
    const StoredRetrieval &stored = retrieval.retrieval;
    out += QByteArray::number(stored.source.number) + '\t' + timeText(stored.time) + '\t'
           + QByteArray::number(stored.status) + '\t';
    out += retrieval.links >= 0 ? QByteArray::number(retrieval.links) : QByteArray("-");
    if (!retrieval.problem.isEmpty())
        out += '\t' + retrieval.problem.toUtf8();
    out += '\n';
}

void appendTimelineLine(QByteArray &out, const TimelineLink &link, MatchBy text)
{
    out += QByteArray::number(link.firstNumber) + '\t' + timeText(link.firstTime) + '\t'
           + QByteArray::number(link.lastNumber) + '\t' + timeText(link.lastTime) + '\t'
           + QByteArray::number(link.retrievals) + '\t'
           + (link.brokenSince ? timeText(*link.brokenSince) : QByteArray("-")) + '\t';
    // A link that is not resolved has no address, so its hyperlink is written even when addresses
    // are asked for.
    out += text == MatchBy::Hyperlink || !link.resolved ? link.hyperlink : link.address;
    out += '\n';
}

void appendRetrievalJson(QByteArray &json, const PageRetrieval &retrieval)
{
    const StoredRetrieval &stored = retrieval.retrieval;
    json += "{\"retrieval\":" + QByteArray::number(stored.source.number) + ",\"time\":";
    appendJsonTime(json, stored.time);
    json += ',';
    text::appendJsonBytesField(json, "typed", stored.typed);
    json += ',';
    text::appendJsonBytesField(json, "finalAddress", stored.source.finalAddress.toUtf8());
    json += ",\"status\":" + QByteArray::number(stored.status) + ",\"links\":";
    // 0 is left for a link file that was opened and gave no links.
    json += retrieval.links >= 0 ? QByteArray::number(retrieval.links) : QByteArray("null");
    json += ",\"problem\":";
    if (retrieval.problem.isEmpty())
        json += "null";
    else
        text::appendJsonText(json, retrieval.problem);
    json += '}';
}

void appendTimelineJson(QByteArray &json, const TimelineLink &link)
{
    json += '{';
    text::appendJsonBytesField(json, "hyperlink", link.hyperlink);
    json += ',';
    // null is kept for links not resolved, so that they can be told from a resolved link with an
    // empty address.
    if (link.resolved)
        text::appendJsonBytesField(json, "address", link.address);
    else
        json += "\"address\":null";
    json += ",\"firstSeen\":";
    appendSeen(json, link.firstNumber, link.firstTime);
    json += ",\"lastSeen\":";
    appendSeen(json, link.lastNumber, link.lastTime);
    json += ",\"retrievals\":" + QByteArray::number(link.retrievals);
    json += ",\"inLatest\":";
    json += link.inLatest ? "true" : "false";
    json += ",\"check\":";
    if (link.check) {
        json += "{\"class\":\"" + className(link.check->checkClass) + "\",\"status\":";
        text::appendJsonText(json, link.check->status);
        json += ",\"time\":";
        appendJsonTime(json, link.check->time);
        json += '}';
    } else {
        json += "null";
    }
    json += ",\"brokenSince\":";
    // An invalid time also comes out as null, through appendJsonTime().
    if (link.brokenSince)
        appendJsonTime(json, *link.brokenSince);
    else
        json += "null";
    json += '}';
}

} // namespace links
