#pragma once

#include "links/linksource.h"
#include "retrieval/journal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Stored retrievals as the compare of two of them and a page's timeline read
// them: each link file with what the journal says of its page.
namespace links {

// What the links of two retrievals are matched by.
enum class MatchBy {
    Address,   // the address each leads to, as LinkRowReader works it out; the hyperlinks not
               // resolved count as one
    Hyperlink, // the hyperlink as found
};

// A stored retrieval: its link file and page, and when it was made.
struct StoredRetrieval
{
    LinkSource source;      // finalAddress empty when the journal does not name it
    QDateTime time;         // when its number was taken; invalid when unknown
    QByteArray typed;       // the address as typed; empty when unknown
    int status = 0;         // the final answer's HTTP status; 0 when unknown
    qint64 hyperlinks = -1; // as the journal counts them; -1 when unknown
    qint64 bytes = -1;      // the document's, its codings undone; -1 when unknown
    // False for a link file the journal does not name: its page is unknown.
    bool known = true;
};

StoredRetrieval storedRetrievalOf(const QString &programFolder, const JournalEntry &entry);

// The retrievals of the given numbers, looked up in one reading of the
// journal: each in the place of its number, as the journal's first line of
// it says (wherever that line stands), or unknown (known false) when only
// its link file is there; nothing where neither names it.
struct RetrievalsFound
{
    QList<std::optional<StoredRetrieval>> retrievals;
    QString problem; // the journal could not be read
};
RetrievalsFound findRetrievals(const QString &programFolder, const QList<int> &numbers);

// What the addresses of a page compare by: the address as a find of it goes
// out (normaliseAddress(), then encodedAddress(): scheme and host in lower
// case, "http://" and "/" added, bytes past ASCII percent-encoded as they
// stand), a host that is not ASCII in its ACE form, without its #fragment,
// which is never sent. "Example.com", "http://example.com/" and the final
// address the journal records for a find of them are one page.
QByteArray pageKey(QByteArrayView address);

// The pages a journal entry may be a retrieval of, as pageKey() gives them:
// its final address's and its typed address's, empty where it has none.
struct EntryPages
{
    QByteArray finalAddress;
    QByteArray typed;

    // The page it is a retrieval of: its final address's, else its typed one's.
    QByteArray page() const { return finalAddress.isEmpty() ? typed : finalAddress; }
    // Whether it is a retrieval of the page: its final address, or else its
    // address as typed, is that page.
    bool isOf(const QByteArray &page) const
    {
        return !page.isEmpty() && (finalAddress == page || typed == page);
    }
};
EntryPages entryPages(QByteArrayView typed, QByteArrayView finalAddress);

} // namespace links
