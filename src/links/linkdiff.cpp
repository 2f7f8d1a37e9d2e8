#include "links/linkdiff.h"

#include "links/keytable.h"
#include "links/linkaddress.h"
#include "links/linkcheck.h"
#include "text/json.h"
#include "text/tsv.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace links {
namespace {

// Positions are kept in 32 bits; this one stands for none.
constexpr quint32 kNoPosition = std::numeric_limits<quint32>::max();
// How many hyperlinks pass between two looks at stopped().
constexpr quint32 kStopEvery = 1024;

// A distinct link of `before`: the key it is matched by and its first place,
// in 12 bytes (the key in halves, so that it needs no 8-byte alignment): a
// million of them are most of a compare's memory.
struct Entry
{
    quint32 keyLow;
    quint32 keyHigh;
    quint32 position;

    quint64 key() const { return quint64(keyHigh) << 32 | keyLow; }
};
static_assert(sizeof(Entry) == 12);

// A link both have, at its first place in `after`, in `after`'s order: its
// entry, and while the order is worked out the length of the longest chain
// in order that ends with it; then whether it moved.
struct Common
{
    quint32 entry;
    quint32 length;
};
constexpr quint32 kStays = 0;
constexpr quint32 kMoved = 1;

// A link only `after` has: its first place and its count.
struct Added
{
    quint32 position;
    quint32 count;
};

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("The link file %1 cannot be read: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString changedWhileRead(const QString &path)
{
    return QStringLiteral("The link file %1 changed while it was compared")
        .arg(QDir::toNativeSeparators(path));
}

QString tooLong(const QString &path)
{
    return QStringLiteral("The link file %1 holds more hyperlinks than a compare takes (%2)")
        .arg(QDir::toNativeSeparators(path))
        .arg(kNoPosition - 1);
}

// One side's link file, read for its keys and, where asked, its rows.
class Side
{
public:
    Side(const StoredRetrieval &retrieval, MatchBy matchBy)
        : m_retrieval(retrieval)
        , m_rows(retrieval.source)
        , m_matchBy(matchBy)
    {
    }

    const StoredRetrieval &retrieval() const { return m_retrieval; }
    const QString &path() const { return m_retrieval.source.linkFilePath; }

    // Opens the file (again, for another reading); the problem when it cannot be.
    QString open()
    {
        m_rows = LinkRowReader(m_retrieval.source);
        return m_rows.open() ? QString() : unreadable(path(), m_rows.error());
    }
    // A view of the reader's buffer, valid until the next read.
    std::optional<QByteArrayView> next() { return m_rows.nextHyperlink(); }
    QString error() const
    {
        return m_rows.error().isEmpty() ? QString() : unreadable(path(), m_rows.error());
    }
    LinkRow rowOf(QByteArray hyperlink) const { return m_rows.rowOf(std::move(hyperlink)); }

    quint64 keyOf(const LinkRow &row) const
    {
        if (m_matchBy == MatchBy::Hyperlink)
            return keyOfBytes(row.hyperlink);
        return row.resolved ? keyOfBytes(row.address) : kKeyOfNothing;
    }
    // The key of a hyperlink of this side: matched by hyperlink, no address
    // is worked out.
    quint64 keyOf(QByteArrayView hyperlink) const
    {
        if (m_matchBy == MatchBy::Hyperlink)
            return keyOfBytes(hyperlink);
        const std::optional<QByteArray> address = m_rows.addressOf(hyperlink);
        return address ? keyOfBytes(*address) : kKeyOfNothing;
    }

private:
    StoredRetrieval m_retrieval;
    LinkRowReader m_rows;
    MatchBy m_matchBy;
};

// The keys of a side's hyperlinks in page order, read a block at a time and,
// matched by address, worked out on a few threads: resolving the addresses
// is most of a compare's time, and each hyperlink's is apart from the others'.
class Keys
{
public:
    Keys(Side &side, MatchBy matchBy)
        : m_side(side)
        , m_threads(matchBy == MatchBy::Address
                        ? qBound(1, int(std::thread::hardware_concurrency()), kMostThreads)
                        : 1)
    {
    }

    // The next key; nothing at the end of the file or on a read error.
    std::optional<quint64> next()
    {
        if (m_at == m_keys.size() && !fill())
            return std::nullopt;
        return m_keys[m_at++];
    }

private:
    static constexpr int kMostThreads = 4;
    static constexpr size_t kBlockLinks = 16384;
    static constexpr qsizetype kBlockBytes = 1 << 20;

    bool fill()
    {
        m_keys.clear();
        m_at = 0;
        m_bytes.clear();
        m_ends.clear();
        while (m_ends.size() < kBlockLinks && m_bytes.size() < kBlockBytes) {
            const std::optional<QByteArrayView> hyperlink = m_side.next();
            if (!hyperlink)
                break;
            m_bytes += *hyperlink;
            m_ends.push_back(m_bytes.size());
        }
        if (m_ends.empty())
            return false;
        m_keys.resize(m_ends.size());
        const auto work = [this](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const qsizetype start = i == 0 ? 0 : m_ends[i - 1];
                m_keys[i] = m_side.keyOf(QByteArrayView(m_bytes).sliced(start, m_ends[i] - start));
            }
        };
        const size_t parts = m_ends.size() < 1024 ? 1 : size_t(m_threads);
        const size_t share = (m_ends.size() + parts - 1) / parts;
        std::vector<std::thread> helpers;
        for (size_t part = 1; part < parts; ++part) {
            const size_t from = part * share;
            const size_t to = qMin(m_ends.size(), from + share);
            try {
                helpers.emplace_back(work, from, to);
            } catch (const std::system_error &) {
                work(from, to); // no thread to be had: this one does its share
            }
        }
        work(0, qMin(m_ends.size(), share));
        for (std::thread &helper : helpers)
            helper.join();
        return true;
    }

    Side &m_side;
    const int m_threads;
    QByteArray m_bytes; // the block's hyperlinks one after another
    std::vector<qsizetype> m_ends;
    std::vector<quint64> m_keys;
    size_t m_at = 0;
};

// The distinct links of `before`, sorted by key, with where each run of
// keys of the same top bits starts: keys are seeded hashes, spread evenly,
// so a lookup reads the few entries of one run (about eight), where halving
// the whole table misses the cache at nearly every step.
class Entries
{
public:
    std::vector<Entry> &list() { return m_list; }
    const std::vector<Entry> &list() const { return m_list; }

    // Builds the runs' starts once the list is sorted.
    void index()
    {
        int bits = 1;
        while (bits < 30 && (size_t(1) << bits) * 8 < m_list.size())
            ++bits;
        m_shift = 64 - bits;
        const size_t runs = size_t(1) << bits;
        m_starts.assign(runs + 1, quint32(m_list.size()));
        size_t at = 0;
        for (size_t run = 0; run < runs; ++run) {
            while (at < m_list.size() && (m_list[at].key() >> m_shift) < run)
                ++at;
            m_starts[run] = quint32(at);
        }
    }

    // The entry of key; null when there is none.
    const Entry *find(quint64 key) const
    {
        if (m_list.empty())
            return nullptr;
        const size_t run = size_t(key >> m_shift);
        const auto end = m_list.begin() + m_starts[run + 1];
        const auto at = std::lower_bound(m_list.begin() + m_starts[run], end, key,
                                         [](const Entry &e, quint64 k) { return e.key() < k; });
        return at != end && at->key() == key ? &*at : nullptr;
    }
    size_t indexOf(const Entry *entry) const { return size_t(entry - m_list.data()); }

    // How many times the page has the link; most are there once, and only
    // the others are kept.
    quint32 countOf(const Entry &entry) const
    {
        const quint32 *count = m_repeats.find(entry.key());
        return count ? *count : 1;
    }
    void setCount(quint64 key, quint32 count) { m_repeats.assign(key, count); }

private:
    std::vector<Entry> m_list;
    std::vector<quint32> m_starts; // by run, and the list's end last
    KeyTable<quint32> m_repeats;   // the count of a link the page has more than once
    int m_shift = 63;
};

class Compare
{
public:
    Compare(const StoredRetrieval &before, const StoredRetrieval &after,
            const CompareOptions &options, const std::function<void(LinkChange)> &take,
            const std::function<bool()> &stopped)
        : m_matchBy(before.known && after.known ? options.matchBy : MatchBy::Hyperlink)
        , m_before(before, m_matchBy)
        , m_after(after, m_matchBy)
        , m_checks(options.checks)
        , m_take(take)
        , m_stopped(stopped)
    {
        m_bothKnown = before.known && after.known;
        m_basesDiffer = m_bothKnown
                        && documentBase(before.source.finalAddress, before.source.baseHref)
                               != documentBase(after.source.finalAddress, after.source.baseHref);
        // The retrieval made first has the results kept until the other was
        // made; the other, the latest.
        const bool afterFirst = before.time.isValid() && after.time.isValid()
                                && after.time < before.time;
        m_beforeChecksUntil = afterFirst ? QDateTime() : after.time;
        m_afterChecksUntil = afterFirst ? before.time : QDateTime();
        m_end.matchedBy = m_matchBy;
    }

    CompareEnd run()
    {
        readBefore() && readAfter() && handOnAfter() && handOnRemoved();
        return m_end;
    }

private:
    bool stop(quint32 position)
    {
        if (position % kStopEvery == 0 && m_stopped()) {
            m_end.stopped = true;
            return true;
        }
        return false;
    }
    bool fail(const QString &problem)
    {
        m_end.problem = problem;
        return false;
    }

    // The distinct links of `before`, sorted by key.
    bool readBefore()
    {
        if (const QString problem = m_before.open(); !problem.isEmpty())
            return fail(problem);
        // The journal's count saves growing the table a link at a time; a
        // record takes at least four bytes of the file.
        const qint64 most = QFileInfo(m_before.path()).size() / 4;
        if (m_before.retrieval().hyperlinks > 0)
            m_entries.list().reserve(size_t(qMin(m_before.retrieval().hyperlinks, most)));
        quint32 position = 0;
        Keys keys(m_before, m_matchBy);
        while (const std::optional<quint64> key = keys.next()) {
            if (stop(position))
                return false;
            if (position == kNoPosition - 1)
                return fail(tooLong(m_before.path()));
            m_entries.list().push_back(Entry{quint32(*key), quint32(*key >> 32), position++});
        }
        if (const QString problem = m_before.error(); !problem.isEmpty())
            return fail(problem);
        m_end.linksBefore = position;

        std::vector<Entry> &entries = m_entries.list();
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.key() < b.key() || (a.key() == b.key() && a.position < b.position);
        });
        size_t distinct = 0;
        quint32 count = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (distinct > 0 && entries[distinct - 1].key() == entries[i].key()) {
                ++count;
                continue;
            }
            if (count > 1)
                m_entries.setCount(entries[distinct - 1].key(), count);
            entries[distinct++] = entries[i];
            count = 1;
        }
        if (count > 1)
            m_entries.setCount(entries[distinct - 1].key(), count);
        entries.resize(distinct);
        m_entries.index();
        m_seen.assign(distinct, false);
        m_paired.assign(distinct, false);
        return true;
    }

    // Matches `after`'s links against `before`'s: counts, first places, and
    // the longest chain of common links in the order of both, as it goes
    // (patience sorting, on `before`'s first places in `after`'s order).
    bool readAfter()
    {
        if (const QString problem = m_after.open(); !problem.isEmpty())
            return fail(problem);
        std::vector<quint32> chainEnds; // the least last place of a chain of each length
        if (m_after.retrieval().hyperlinks > 0)
            m_common.reserve(qMin(m_entries.list().size(), size_t(m_after.retrieval().hyperlinks)));
        quint32 position = 0;
        Keys keys(m_after, m_matchBy);
        while (const std::optional<quint64> found = keys.next()) {
            if (stop(position))
                return false;
            if (position == kNoPosition - 1)
                return fail(tooLong(m_after.path()));
            const quint64 key = *found;
            bool commonFirst = false;
            bool addedFirst = false;
            if (const Entry *entry = m_entries.find(key)) {
                const size_t index = m_entries.indexOf(entry);
                if (!m_seen[index]) {
                    m_seen[index] = true;
                    commonFirst = true;
                    const auto at =
                        std::lower_bound(chainEnds.begin(), chainEnds.end(), entry->position);
                    const quint32 length = quint32(at - chainEnds.begin()) + 1;
                    if (at == chainEnds.end())
                        chainEnds.push_back(entry->position);
                    else
                        *at = entry->position;
                    m_common.push_back(Common{quint32(index), length});
                } else {
                    const quint32 *count = m_afterRepeats.find(key);
                    m_afterRepeats.assign(key, count ? *count + 1 : 2);
                }
            } else if (const Added *added = m_added.find(key)) {
                m_added.assign(key, Added{added->position, added->count + 1});
            } else {
                m_added.insert(key, Added{position, 1});
                addedFirst = true;
            }
            m_commonFirst.push_back(commonFirst);
            m_addedFirst.push_back(addedFirst);
            ++position;
        }
        if (const QString problem = m_after.error(); !problem.isEmpty())
            return fail(problem);
        m_end.linksAfter = position;

        // One longest chain, taken from its end: at each length the last
        // link in `after`'s order that ends a chain of it stays, the rest
        // moved. Of the links ending chains of one length, a later one comes
        // earlier in `before`, so the last before a link that stays comes
        // before it in `before` too.
        quint32 length = quint32(chainEnds.size());
        for (size_t k = m_common.size(); k-- > 0;) {
            Common &common = m_common[k];
            if (length > 0 && common.length == length) {
                common.length = kStays;
                --length;
            } else {
                common.length = kMoved;
            }
        }
        return true;
    }

    std::optional<PastCheck> checkOf(const ChangeSide &side, const QDateTime &until) const
    {
        if (!m_checks || !side.resolved || side.address.isEmpty())
            return std::nullopt;
        return resultAt(m_checks->resultsOf(side.address), until);
    }

    static ChangeSide sideOf(const LinkRow &row, qint64 count, qint64 position)
    {
        ChangeSide side;
        side.address = row.resolved ? row.address : QByteArray();
        side.resolved = row.resolved;
        side.count = count;
        side.position = position;
        return side;
    }

    void hand(LinkChange change)
    {
        ++m_end.changes[int(change.kind)];
        m_take(std::move(change));
    }

    // The rows of the links `after` has, in its order.
    bool handOnAfter()
    {
        if (const QString problem = m_after.open(); !problem.isEmpty())
            return fail(problem);
        size_t nextCommon = 0;
        quint32 position = 0;
        for (; position < quint32(m_commonFirst.size()); ++position) {
            if (stop(position))
                return false;
            const std::optional<QByteArrayView> hyperlink = m_after.next();
            if (!hyperlink)
                break;
            if (m_addedFirst[position]) {
                if (!handOnAdded(hyperlink->toByteArray(), position))
                    return fail(changedWhileRead(m_after.path()));
            } else if (m_commonFirst[position]) {
                if (!handOnCommon(*hyperlink, position, m_common[nextCommon++]))
                    return fail(changedWhileRead(m_after.path()));
            }
        }
        if (const QString problem = m_after.error(); !problem.isEmpty())
            return fail(problem);
        if (position < quint32(m_commonFirst.size()))
            return fail(changedWhileRead(m_after.path()));
        return true;
    }

    bool handOnAdded(QByteArray hyperlink, quint32 position)
    {
        const LinkRow row = m_after.rowOf(std::move(hyperlink));
        const Added *added = m_added.find(m_after.keyOf(row));
        if (!added || added->position != position)
            return false;
        LinkChange change;
        change.kind = ChangeKind::Added;
        change.after = sideOf(row, added->count, qint64(position) + 1);
        change.after.check = checkOf(change.after, m_afterChecksUntil);
        // The same hyperlink, leading elsewhere in `before`'s page, to an
        // address that page had and this one has not: one change of the two.
        if (m_matchBy == MatchBy::Address && m_basesDiffer && row.resolved) {
            const LinkRow then = m_before.rowOf(row.hyperlink);
            const Entry *entry = then.resolved && then.address != row.address
                                     ? m_entries.find(keyOfBytes(then.address))
                                     : nullptr;
            const size_t index = entry ? m_entries.indexOf(entry) : 0;
            if (entry && !m_seen[index] && !m_paired[index]) {
                m_paired[index] = true;
                change.kind = ChangeKind::Changed;
                change.addressChanged = true;
                change.before =
                    sideOf(then, m_entries.countOf(*entry), qint64(entry->position) + 1);
                change.before.check = checkOf(change.before, m_beforeChecksUntil);
            }
        }
        change.hyperlink = row.hyperlink;
        hand(std::move(change));
        return true;
    }

    bool handOnCommon(QByteArrayView hyperlink, quint32 position, const Common &common)
    {
        const Entry &entry = m_entries.list()[common.entry];
        const quint32 *repeats = m_afterRepeats.find(entry.key());
        const qint64 countBefore = m_entries.countOf(entry);
        const qint64 count = repeats ? *repeats : 1;
        const bool moved = common.length == kMoved;
        const bool hyperlinkMayLeadElsewhere = m_matchBy == MatchBy::Hyperlink && m_basesDiffer;
        if (!moved && count == countBefore && !m_checks && !hyperlinkMayLeadElsewhere)
            return true;

        const LinkRow row = m_after.rowOf(hyperlink.toByteArray());
        if (m_after.keyOf(row) != entry.key())
            return false;
        LinkChange change;
        change.after = sideOf(row, count, qint64(position) + 1);
        change.before =
            m_matchBy == MatchBy::Hyperlink
                ? sideOf(m_before.rowOf(row.hyperlink), countBefore, qint64(entry.position) + 1)
                : sideOf(row, countBefore, qint64(entry.position) + 1);
        change.addressChanged = m_bothKnown
                                && (change.before.resolved != change.after.resolved
                                    || change.before.address != change.after.address);
        change.before.check = checkOf(change.before, m_beforeChecksUntil);
        change.after.check = checkOf(change.after, m_afterChecksUntil);
        change.checkChanged = change.before.check && change.after.check
                              && differ(*change.before.check, *change.after.check);
        change.moved = moved;
        if (change.addressChanged || change.checkChanged)
            change.kind = ChangeKind::Changed;
        else if (count > countBefore)
            change.kind = ChangeKind::More;
        else if (count < countBefore)
            change.kind = ChangeKind::Fewer;
        else if (moved)
            change.kind = ChangeKind::Moved;
        else
            return true;
        change.hyperlink = row.hyperlink;
        hand(std::move(change));
        return true;
    }

    // The rows of the links only `before` had, in its order.
    bool handOnRemoved()
    {
        std::vector<bool> removedAt(size_t(m_end.linksBefore), false);
        bool any = false;
        for (size_t i = 0; i < m_entries.list().size(); ++i) {
            if (!m_seen[i] && !m_paired[i]) {
                removedAt[m_entries.list()[i].position] = true;
                any = true;
            }
        }
        if (!any)
            return true;
        if (const QString problem = m_before.open(); !problem.isEmpty())
            return fail(problem);
        quint32 position = 0;
        for (; position < quint32(removedAt.size()); ++position) {
            if (stop(position))
                return false;
            const std::optional<QByteArrayView> hyperlink = m_before.next();
            if (!hyperlink)
                break;
            if (!removedAt[position])
                continue;
            const LinkRow row = m_before.rowOf(hyperlink->toByteArray());
            const Entry *entry = m_entries.find(m_before.keyOf(row));
            if (!entry || entry->position != position)
                return fail(changedWhileRead(m_before.path()));
            LinkChange change;
            change.kind = ChangeKind::Removed;
            change.hyperlink = row.hyperlink;
            change.before = sideOf(row, m_entries.countOf(*entry), qint64(position) + 1);
            change.before.check = checkOf(change.before, m_beforeChecksUntil);
            hand(std::move(change));
        }
        if (const QString problem = m_before.error(); !problem.isEmpty())
            return fail(problem);
        if (position < quint32(removedAt.size()))
            return fail(changedWhileRead(m_before.path()));
        return true;
    }

    MatchBy m_matchBy;
    Side m_before;
    Side m_after;
    const CheckHistory *m_checks;
    const std::function<void(LinkChange)> &m_take;
    const std::function<bool()> &m_stopped;
    bool m_bothKnown = false;
    bool m_basesDiffer = false;
    QDateTime m_beforeChecksUntil;
    QDateTime m_afterChecksUntil;
    CompareEnd m_end;

    Entries m_entries;
    std::vector<bool> m_seen;   // by entry: `after` has it too
    std::vector<bool> m_paired; // by entry: one Changed row with an address only `after` has
    std::vector<Common> m_common;
    std::vector<bool> m_commonFirst;  // by place in `after`: the first of a link both have
    std::vector<bool> m_addedFirst;   // by place in `after`: the first of a link only it has
    KeyTable<quint32> m_afterRepeats; // the count in `after` of a link both have, where above 1
    KeyTable<Added> m_added;
};

} // namespace

QByteArray changeName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added:
        return QByteArrayLiteral("added");
    case ChangeKind::Removed:
        return QByteArrayLiteral("removed");
    case ChangeKind::Changed:
        return QByteArrayLiteral("changed");
    case ChangeKind::More:
        return QByteArrayLiteral("more");
    case ChangeKind::Fewer:
        return QByteArrayLiteral("fewer");
    case ChangeKind::Moved:
        return QByteArrayLiteral("moved");
    }
    return QByteArray();
}

CompareEnd compareRetrievals(const StoredRetrieval &before, const StoredRetrieval &after,
                             const CompareOptions &options,
                             const std::function<void(LinkChange)> &take,
                             const std::function<bool()> &stopped)
{
    return Compare(before, after, options, take, stopped).run();
}

CompareEnd compareInBatches(const StoredRetrieval &before, const StoredRetrieval &after,
                            const CompareOptions &options,
                            const std::function<void(QList<LinkChange>)> &batch,
                            const std::function<bool()> &stopped)
{
    RowBatches<LinkChange> rows(batch);
    const CompareEnd end = compareRetrievals(
        before, after, options, [&](LinkChange change) { rows.add(std::move(change)); }, stopped);
    if (!end.stopped)
        rows.finish();
    return end;
}

namespace {

// What a line names a link by.
QByteArrayView lineText(const LinkChange &change, MatchBy matchedBy)
{
    const ChangeSide &side = change.kind == ChangeKind::Removed ? change.before : change.after;
    if (matchedBy == MatchBy::Hyperlink || change.addressChanged || !side.resolved)
        return change.hyperlink;
    return side.address;
}

QByteArray checkText(const std::optional<PastCheck> &check)
{
    if (!check)
        return notCheckedText().toUtf8();
    return (classWord(check->checkClass) + QStringLiteral(" (") + check->status
            + QStringLiteral(")"))
        .toUtf8();
}

void appendSide(QByteArray &json, const ChangeSide &side)
{
    if (side.count == 0) {
        json += "null";
        return;
    }
    json += '{';
    if (side.resolved)
        text::appendJsonBytesField(json, "address", side.address);
    else
        json += "\"address\":null";
    json += ",\"count\":" + QByteArray::number(side.count);
    json += ",\"position\":" + QByteArray::number(side.position);
    json += ",\"check\":";
    if (side.check) {
        json += "{\"class\":\"" + className(side.check->checkClass) + "\",\"status\":";
        text::appendJsonText(json, side.check->status);
        json += ",\"time\":";
        text::appendJsonString(json, text::timeField(side.check->time));
        json += '}';
    } else {
        json += "null";
    }
    json += '}';
}

} // namespace

void appendChangeLine(QByteArray &out, const LinkChange &change, MatchBy matchedBy)
{
    const QByteArrayView text = lineText(change, matchedBy);
    if (change.kind == ChangeKind::Added || change.kind == ChangeKind::Removed) {
        out += change.kind == ChangeKind::Added ? "+\t" : "-\t";
        out += text;
        out += '\n';
        return;
    }
    out += "~\t" + changeName(change.kind) + '\t';
    out += text;
    out += '\t';
    switch (change.kind) {
    case ChangeKind::Changed:
        if (change.addressChanged) {
            out += change.before.address + '\t' + change.after.address;
        } else {
            out += checkText(change.before.check) + '\t' + checkText(change.after.check);
        }
        break;
    case ChangeKind::More:
    case ChangeKind::Fewer:
        out +=
            QByteArray::number(change.before.count) + '\t' + QByteArray::number(change.after.count);
        break;
    default:
        out += QByteArray::number(change.before.position) + '\t'
               + QByteArray::number(change.after.position);
    }
    out += '\n';
}

void appendChangeJson(QByteArray &json, const LinkChange &change)
{
    json += "{\"change\":\"" + changeName(change.kind) + "\",";
    text::appendJsonBytesField(json, "hyperlink", change.hyperlink);
    json += ",\"before\":";
    appendSide(json, change.before);
    json += ",\"after\":";
    appendSide(json, change.after);
    json += ",\"addressChanged\":";
    json += change.addressChanged ? "true" : "false";
    json += ",\"checkChanged\":";
    json += change.checkChanged ? "true" : "false";
    json += ",\"moved\":";
    json += change.moved ? "true" : "false";
    json += '}';
}

} // namespace links
