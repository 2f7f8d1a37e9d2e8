/*
 * Builds stored retrievals from journal entries and works out the keys by which pages are
 * compared. findRetrievals() fills one slot per requested number through storedRetrievalOf(),
 * while entryPages() puts an entry's two addresses through pageKey() so that they can be matched
 * by plain equality.
 */
#include "links/retrievals.h"

#include "net/address.h"
#include "retrieval/folderfiles.h"
#include "text/ascii.h"

#include <QUrl>

namespace links {

StoredRetrieval storedRetrievalOf(const QString &programFolder, const JournalEntry &entry)
{
    StoredRetrieval retrieval;
    retrieval.source.number = entry.number;
    retrieval.source.linkFilePath = folderfiles::linkFilePath(programFolder, entry.number);
    retrieval.known = entry.known;
    // An unknown entry gives only its number and link file path; the other fields keep their
    // defaults, such as -1 for the counts.
    if (!entry.known)
        return retrieval;
    retrieval.source.finalAddress = entry.finalAddress;
    retrieval.source.baseHref = entry.baseHref;
    retrieval.time = entry.time;
    retrieval.typed = entry.typed;
    retrieval.status = entry.status;
    retrieval.hyperlinks = entry.hyperlinks;
    retrieval.bytes = entry.bytes;
    return retrieval;
}

RetrievalsFound findRetrievals(const QString &programFolder, const QList<int> &numbers)
{
    RetrievalsFound found;
    found.retrievals.resize(numbers.size());
    // Counts the slots still without a known entry; the reading goes on while any are left.
    qsizetype left = numbers.size();
    found.problem = journal::readEntries(programFolder, [&](const JournalEntry &entry) {
        // A link file no line has named yet comes as unknown before the line
        // of a journal out of the order of its numbers: that line still wins.
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            std::optional<StoredRetrieval> &slot = found.retrievals[i];
            if (numbers.at(i) != entry.number || (slot && slot->known))
                continue;
            slot = storedRetrievalOf(programFolder, entry);
            if (entry.known)
                --left;
        }
        return left > 0;
    });
    return found;
}

QByteArray pageKey(QByteArrayView address)
{
    QByteArray key = encodedAddress(normaliseAddress(address));
    const qsizetype hash = key.indexOf('#');
    // Cut before the split below, because the host's offset is used to edit this same key.
    if (hash >= 0)
        key.truncate(hash);
    const AddressParts parts = splitAddress(key, AddressReading::Strict);
    if (!text::isAscii(parts.host) && parts.host.isValidUtf8()) {
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(parts.host));
        // An empty result means the host could not be converted; the key then keeps it as it was.
        // Otherwise "bücher.de" becomes "xn--bcher-kva.de".
        if (!ace.isEmpty()) {
            const qsizetype at = parts.offsetOf(parts.host);
            key.replace(at, parts.host.size(), text::lowerAscii(ace));
        }
    }
    return key;
}

EntryPages entryPages(QByteArrayView typed, QByteArrayView finalAddress)
{
    EntryPages pages;
    // A missing address skips pageKey() and leaves the field empty, which is what page() tests
    // before falling back to the typed one.
    if (!finalAddress.isEmpty())
        pages.finalAddress = pageKey(finalAddress);
    if (!typed.isEmpty())
        pages.typed = pageKey(typed);
    return pages;
}

} // namespace links
