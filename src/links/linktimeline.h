#pragma once

#include "links/checkhistory.h"
#include "links/retrievals.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A page's links over time: the page's retrievals from the journal and, for
// each link that any of them had, when it was first and last seen and how
// many of them had it. The retrievals are read one after another into a
// compact table of a few bytes per distinct link (its key, where it was first
// and last seen, its count); its hyperlink and address are read again from
// the link file where it was first seen when its row is written. Blocking
// reads: off the window's thread.
namespace links {

// A retrieval of the page.
struct PageRetrieval
{
    StoredRetrieval retrieval;
    // What named the page: the journal's final address, else the address as typed.
    enum class MatchedBy { FinalAddress, Typed } matchedBy = MatchedBy::FinalAddress;
    qint64 links = -1; // the hyperlinks read from its link file; -1 when it could not be opened
    QString problem;   // why its link file could not be read, or not to its end
};

// A link of the page, as the timeline shows it.
struct TimelineLink
{
    QByteArray hyperlink; // as found where it was first seen
    QByteArray address;   // where it led there; empty when not resolved
    bool resolved = true;
    int firstNumber = 0; // the retrieval that first had it, and when it was made
    QDateTime firstTime;
    qint64 firstPosition = 0; // its first place among that retrieval's hyperlinks, from 1
    int lastNumber = 0;       // the last retrieval that had it
    QDateTime lastTime;
    qsizetype retrievals = 0;             // how many of the retrievals read had it
    bool inLatest = false;                // the latest retrieval read has it
    std::optional<PastCheck> check;       // its latest kept result
    std::optional<QDateTime> brokenSince; // brokenSince() of its kept results
};

struct TimelineOptions
{
    MatchBy matchBy = MatchBy::Address;
    const CheckHistory *checks = nullptr; // none: no check results
};

// What a timeline came to.
struct TimelineEnd
{
    QList<PageRetrieval> retrievals; // the page's, by number
    qsizetype retrievalsRead = 0;    // of them, those whose link file could be opened
    qsizetype links = 0;             // distinct links
    // Link files the journal does not name: their page is unknown, and none
    // of them is in any page's timeline.
    qsizetype unknownRetrievals = 0;
    QString problem;      // the journal could not be read, or a link file changed while read
    bool stopped = false; // stopped() said so before the end
};

// The timeline of the page at `address`: its retrievals are those whose
// final address in the journal, or else whose address as typed, is the same
// page (pageKey()), by number; a number the journal names twice is taken
// from its first line. They go to `retrievals` once their link files have
// been read (links and problem filled in), then
// the links to take, in the order they were first seen: by the retrieval
// that first had them, in its page order. Links are told apart by
// options.matchBy, as a compare tells them (the hyperlinks not resolved are
// one link by address). A retrieval whose link file is gone is listed with
// its problem and counts for no link; one cut short counts for what it holds.
// Stops early, handing nothing more, once stopped() says so.
TimelineEnd pageTimeline(const QString &programFolder, QByteArrayView address,
                         const TimelineOptions &options,
                         const std::function<void(const QList<PageRetrieval> &)> &retrievals,
                         const std::function<void(TimelineLink)> &take,
                         const std::function<bool()> &stopped);

// The same, the links handed to batch a batch at a time (a small first one,
// FirstBatchRows, then BatchRows each), as a window takes them from its job.
TimelineEnd timelineInBatches(const QString &programFolder, QByteArrayView address,
                              const TimelineOptions &options,
                              const std::function<void(const QList<PageRetrieval> &)> &retrievals,
                              const std::function<void(QList<TimelineLink>)> &batch,
                              const std::function<bool()> &stopped);

// The times of these writers are local time with its offset, as the journal
// writes them (text::timeField()).
//
// Appends the retrieval as one line, LF-ended, tab-separated: its number,
// its time ("-" when unknown), the HTTP status, and the hyperlinks
// read from its link file ("-" when it could not be opened), then a tab and
// the problem when its link file could not be read, or not to its end.
void appendRetrievalLine(QByteArray &out, const PageRetrieval &retrieval);

// Appends the link as one line, LF-ended, tab-separated: the number and time
// of the retrieval that first had it, those of the last one, how many
// retrievals had it, since when it has been broken or "-", and its
// text: the address, or the hyperlink as found when `text` is Hyperlink or
// the hyperlink holds no address; its bytes as they are.
void appendTimelineLine(QByteArray &out, const TimelineLink &link, MatchBy text);

// Appends the retrieval as one JSON object: "retrieval" (its number),
// "time", "typed", "finalAddress", "status", "links" (null when its link
// file could not be opened) and "problem" (null when none).
void appendRetrievalJson(QByteArray &json, const PageRetrieval &retrieval);

// Appends the link as one JSON object: "hyperlink", "address" (null when not
// resolved), "firstSeen" and "lastSeen" ({"retrieval", "time"}),
// "retrievals", "inLatest", "check" ({"class", "status", "time"} or null)
// and "brokenSince" (null when not broken). A text that is not UTF-8 comes
// with "<name>Base64" beside it, as linkwriters.h writes them.
void appendTimelineJson(QByteArray &json, const TimelineLink &link);

} // namespace links
