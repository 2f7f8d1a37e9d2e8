#pragma once

#include "links/checkhistory.h"
#include "links/retrievals.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The compare of two stored retrievals, `before` and `after` (the one given
// first and the one given second, whichever was made first): the links
// `after` has that `before` had not, those it dropped, and those that
// changed, as rows handed on while the link files are read, so that memory
// holds a few bytes for each distinct link of `before`, never the links
// themselves. Blocking reads: off the window's thread. Matched by address,
// it works the addresses out on up to four threads, its own among them.
namespace links {

enum class ChangeKind : quint8 {
    Added,   // only `after` has it
    Removed, // only `before` had it
    Changed, // it leads elsewhere now, or its kept check result differs
    More,    // found more times in `after`
    Fewer,   // found fewer times in `after`
    Moved,   // its order among the links both have changed (see compareRetrievals())
};

// "added", "removed", "changed", "more", "fewer", "moved".
QByteArray changeName(ChangeKind kind);

// One side of a change: the link as that retrieval has it.
struct ChangeSide
{
    QByteArray address;   // where it leads there; empty when not resolved or absent
    bool resolved = true; // false: the hyperlink holds no address
    qint64 count = 0;     // how many times the retrieval has it; 0: not at all
    qint64 position = 0;  // its first place among the retrieval's hyperlinks, from 1; 0: absent
    std::optional<PastCheck> check; // the kept result in force for it (see compareRetrievals())
};

// A change, as the faces show and write it.
struct LinkChange
{
    ChangeKind kind = ChangeKind::Added;
    // As found at its first place in `after`, or in `before` for a link
    // `after` lacks. Matched by address, `before` may have spelled it
    // otherwise (only its address is compared), except in a Changed row of
    // an address, which names the hyperlink that now leads elsewhere.
    QByteArray hyperlink;
    ChangeSide before;
    ChangeSide after;
    // What changed, beyond what the counts and positions say; a row may have
    // several of these, its kind naming the first of Changed, More or Fewer
    // and Moved that holds.
    bool addressChanged = false;
    bool checkChanged = false;
    bool moved = false;
};

struct CompareOptions
{
    MatchBy matchBy = MatchBy::Address;
    // Kept check results, for the checks of the rows and Changed rows where
    // they differ; none: no check results.
    const CheckHistory *checks = nullptr;
};

// What a compare came to.
struct CompareEnd
{
    // What the links were matched by: a retrieval whose page is unknown has
    // no addresses to match, and its compare is by hyperlink.
    MatchBy matchedBy = MatchBy::Address;
    qint64 linksBefore = 0; // the hyperlinks of each link file
    qint64 linksAfter = 0;
    qint64 changes[6] = {}; // the rows of each ChangeKind, by its value
    QString problem; // a link file could not be read or changed while read: no rows or part of them
    bool stopped = false; // stopped() said so before the end
};

// Compares the two retrievals and hands each change to take, in this order:
// first the links `after` has, in its page order (at the first place of each),
// then those only `before` had, in its page order.
//
// Links are matched by options.matchBy: the address each hyperlink leads to
// (resolved against its retrieval's final address and <base href>), or the
// hyperlink as found. Counts compare repeats: a link found 3 times and then
// once is Fewer, 3 to 1. A link is Moved when its order relative to the
// others has changed: of the links both have, each at its first place, the
// longest set that keeps its order in both is not moved, and the rest are
// (where several sets are as long, the links later in `after`'s order stay);
// links added or removed move nothing. Changed:
// - matched by hyperlink, the same hyperlink leads to another address (a
//   changed <base href> or final address);
// - matched by address, an address only `after` has whose hyperlink, in
//   `before`'s page, led to an address only `before` had: one row of the two
//   (the first such address after takes a before's address);
// - with kept check results, a link both have whose results differ in class
//   or status. The result in force for the retrieval made first is the
//   latest kept when the other was made; for the other, the latest of all
//   (checks are made after a find). A side with no result changes nothing.
// Bytes are compared as they are: a hyperlink that is not UTF-8 is matched
// and handed on as it was found.
//
// A link file that cannot be read ends the compare with its problem. Stops
// early, handing nothing more, once stopped() says so.
CompareEnd compareRetrievals(const StoredRetrieval &before, const StoredRetrieval &after,
                             const CompareOptions &options,
                             const std::function<void(LinkChange)> &take,
                             const std::function<bool()> &stopped);

// The same, the changes handed to batch a batch at a time (a small first
// one, FirstBatchRows, then BatchRows each), as a window takes them from its
// job.
CompareEnd compareInBatches(const StoredRetrieval &before, const StoredRetrieval &after,
                            const CompareOptions &options,
                            const std::function<void(QList<LinkChange>)> &batch,
                            const std::function<bool()> &stopped);

// Appends the change as one line, LF-ended, tab-separated: "+" and the
// link's text for Added, "-" and it for Removed, else "~", the kind's name,
// the text, and what it was and is: the address before and after (Changed
// by address; for a change of the check, the statuses), the counts (More,
// Fewer) or the positions (Moved). The text is the address (the hyperlink as
// found when matched by hyperlink, or for one not resolved), its bytes as
// they are.
void appendChangeLine(QByteArray &out, const LinkChange &change, MatchBy matchedBy);

// Appends the change as one JSON object: "change" (its kind's name),
// "hyperlink", "before" and "after" ({"address", "count", "position",
// "check"}, null for the side that lacks it; "address" null when not
// resolved; "check" {"class", "status", "time"} or null), "addressChanged",
// "checkChanged", "moved". A text that is not UTF-8 comes with
// "<name>Base64" beside it, as linkwriters.h writes them.
void appendChangeJson(QByteArray &json, const LinkChange &change);

} // namespace links
