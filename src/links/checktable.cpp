// The CheckTable's keys and storage, and what a check makes of a fragment.

#include "links/checktable.h"

#include "text/ascii.h"

#include <QDir>
#include <QTemporaryFile>

#include <array>
#include <cstring>
#include <vector>

namespace links {

namespace {

// Failure texts of a transfer's own words (curl's message) a table keeps
// besides the common ones; they could otherwise make one for each address.
constexpr qsizetype kMostOwnFailureTexts = 1000;

// Both states share one 32-bit detail: a fragment state of 2 with number 5 is packed as 5 << 8 | 2
// = 0x502. Bits 2 to 7 stay zero.
constexpr quint32 kFragmentBits = 0x3;
constexpr int kNumberShift = 8;
// Numbers of final addresses fit the 24 bits above the fragment's.
constexpr quint32 kMostFinalAddresses = 0xFFFFFF;

bool hasScheme(QByteArrayView address, QByteArrayView scheme)
{
    return address.size() > scheme.size() && address.at(scheme.size()) == ':'
           && address.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
}

// One pass, so decoded bytes are not decoded again: "%2541" gives "%41", not "A". A '%' without
// two hex digits after it is copied as it stands.
QByteArray percentDecoded(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = text::hexDigitValue(text[i + 1]);
            const int low = text::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

bool isCheckable(QByteArrayView address)
{
    return hasScheme(address, "http") || hasScheme(address, "https");
}

// The first '#' starts the fragment; a later one belongs to its name. Top is judged by the decoded
// name, so "#%74op" is Top, but Scripted by the raw bytes, so "#%21x" is Named. A lone "#" has an
// empty name and is Top.
CheckedFragment checkedFragment(QByteArrayView address)
{
    const qsizetype hash = address.indexOf('#');
    if (hash < 0)
        return {};
    const QByteArrayView raw = address.sliced(hash + 1);
    CheckedFragment fragment;
    fragment.name = percentDecoded(raw);
    if (fragment.name.isEmpty() || text::lowerAscii(fragment.name) == "top")
        fragment.kind = CheckedFragment::Top;
    else if (raw.startsWith('!') || raw.startsWith('/'))
        fragment.kind = CheckedFragment::Scripted;
    else
        fragment.kind = CheckedFragment::Named;
    return fragment;
}

bool isHtmlType(QByteArrayView contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    // Parameters and letter case do not count: "Text/HTML; charset=utf-8" is cut at the semicolon,
    // trimmed and lowered to "text/html".
    const QByteArray type =
        text::lowerAscii((semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed());
    return type == "text/html" || type == "application/xhtml+xml";
}

CheckList checkList(const QList<QByteArray> &addresses)
{
    CheckList list;
    KeySet seen;
    seen.reserve(addresses.size());
    for (const QByteArray &address : addresses) {
        // The first spelling of a key is the one listed: after p.html#a, p.html#%61 is dropped.
        // One set serves both lists, so an address lands in one of them at most.
        if (!seen.insert(CheckTable::keyOf(address)))
            continue;
        if (isCheckable(address))
            list.fetched << address;
        else
            list.notFetched << address;
    }
    return list;
}

// The final addresses of redirected links, each kept once under a number:
// in memory up to a bound, past it in a temporary file, past that not at all.
class CheckTable::FinalAddresses
{
public:
    static constexpr qsizetype MemoryBytes = 16 << 20;
    static constexpr qint64 FileBytes = qint64(1) << 30;

    // The address's number (1 and up), the last one's again when it is the
    // same; 0 when it cannot be kept.
    quint32 add(QByteArrayView address)
    {
        // Only the address added just before is compared, which costs no search: A, A, B, A takes
        // the numbers 1, 1, 2, 3.
        if (!m_places.empty() && address == m_last)
            return quint32(m_places.size());
        if (m_places.size() >= kMostFinalAddresses || address.size() > kLongestKept)
            return 0;
        Place place;
        // Memory is tried anew for each address, so a short one can still go there after a longer
        // one went to the file. That is why each Place says where its bytes are.
        if (m_memory.size() + address.size() <= MemoryBytes) {
            place.offset = quint64(m_memory.size());
            m_memory.append(address.data(), address.size());
        } else if (!append(address, &place)) {
            return 0;
        }
        place.length = quint64(address.size());
        // The place and m_last change only once the bytes are stored, so a failed add uses up no
        // number and m_last stays the text of the last place.
        m_places.push_back(place);
        m_last = address.toByteArray();
        return quint32(m_places.size());
    }

    QByteArray at(quint32 number) const
    {
        if (number == 0 || number > m_places.size())
            return QByteArray();
        const Place &place = m_places[number - 1];
        if (!place.inFile)
            return m_memory.mid(qsizetype(place.offset), qsizetype(place.length));
        // Bytes just written may still be in the file's buffer, so they are flushed before the
        // read. The read moves the file's position, which append() puts right before it writes.
        if (!m_file || !m_file->flush() || !m_file->seek(qint64(place.offset)))
            return QByteArray();
        QByteArray bytes = m_file->read(qint64(place.length));
        return bytes.size() == qsizetype(place.length) ? bytes : QByteArray();
    }

private:
    static constexpr qsizetype kLongestKept = 1 << 20;

    // Eight bytes for each address: where its bytes begin, in memory or in
    // the file, and how many there are.
    struct Place
    {
        // Widths that must cover the limits above: an offset stays below 2^30, and a length is at
        // most 2^20, under the 2^23 - 1 that 23 bits hold. Raising FileBytes or kLongestKept means
        // checking them again.
        quint64 offset : 40 = 0;
        quint64 length : 23 = 0;
        quint64 inFile : 1 = 0;
    };
    static_assert(sizeof(Place) == 8);

    bool append(QByteArrayView address, Place *place)
    {
        // The file is made when the first address needs it. A failure to open it is remembered, so
        // that later addresses do not each try again. QTemporaryFile removes the file when this
        // object goes.
        if (!m_file && !m_fileFailed) {
            m_file = std::make_unique<QTemporaryFile>(
                QDir::tempPath() + QStringLiteral("/quorvane-redirects-XXXXXX"));
            if (!m_file->open()) {
                m_file.reset();
                m_fileFailed = true;
            }
        }
        if (!m_file || m_fileSize + address.size() > FileBytes)
            return false;
        // A read through at() may have left the position anywhere, and writing there would
        // overwrite addresses already kept.
        if (m_file->pos() != m_fileSize && !m_file->seek(m_fileSize))
            return false;
        if (m_file->write(address.data(), address.size()) != address.size()) {
            // A full disk: what went in of it is passed over.
            m_file->seek(m_fileSize);
            return false;
        }
        place->offset = quint64(m_fileSize);
        place->inFile = 1;
        m_fileSize += address.size();
        return true;
    }

    std::vector<Place> m_places;
    QByteArray m_memory;
    QByteArray m_last;
    std::unique_ptr<QTemporaryFile> m_file;
    // The end of the last address written whole, and so the offset of the next one; the file
    // itself can be longer after a write that fell short.
    qint64 m_fileSize = 0;
    bool m_fileFailed = false;
};

quint64 CheckTable::pageKeyOf(QByteArrayView address)
{
    const qsizetype fragment = address.indexOf('#');
    return keyOfBytes(fragment < 0 ? address : address.first(fragment));
}

// Hashes the 16 bytes of the two keys, not the address's text, so a caller holding a page's key
// can find its fragments' results without the address. The hash is seeded per process: keys mean
// nothing in another run and must not be saved.
quint64 CheckTable::fragmentKeyOf(quint64 pageKey, QByteArrayView name)
{
    const std::array<quint64, 2> words{pageKey, keyOfBytes(name)};
    return keyOfBytes(
        QByteArrayView(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof words)));
}

// Scripted fragments get a key of their own just as Named ones do; only Top falls back to the
// page's.
quint64 CheckTable::keyOf(QByteArrayView address)
{
    const quint64 page = pageKeyOf(address);
    if (!address.contains('#'))
        return page;
    const CheckedFragment fragment = checkedFragment(address);
    if (fragment.kind == CheckedFragment::Top)
        return page;
    return fragmentKeyOf(page, fragment.name);
}

CheckTable::CheckTable()
{
    // The words of every way a transfer ends (Failed is the last of them) are
    // always there, whatever texts of their own the transfers brought.
    for (int result = int(net::TransferResult::Cancelled);
         result <= int(net::TransferResult::Failed); ++result)
        number(net::resultText(net::TransferResult(result)));
    // Until this line the count is 0, which keeps number() from applying its limit while the
    // common texts go in.
    m_commonFailures = m_failures.size();
}

// These are defined here because unique_ptr needs the whole of FinalAddresses to destroy one, and
// the header only declares it.
CheckTable::~CheckTable() = default;
CheckTable::CheckTable(CheckTable &&other) noexcept = default;
CheckTable &CheckTable::operator=(CheckTable &&other) noexcept = default;

quint16 CheckTable::number(const QString &failure)
{
    auto known = m_failureNumbers.constFind(failure);
    if (known != m_failureNumbers.cend())
        return *known;
    // Past the limit the call repeats itself once at most: the constructor has already numbered
    // the words of Failed, so the lookup above finds them.
    if (m_failures.size() >= m_commonFailures + kMostOwnFailureTexts && m_commonFailures > 0)
        return number(net::resultText(net::TransferResult::Failed));
    m_failures.append(failure);
    m_failureNumbers.insert(failure, quint16(m_failures.size()));
    return quint16(m_failures.size());
}

QString CheckTable::failureText(quint16 number) const
{
    // Number 0 becomes index -1, which value() answers with the default text.
    return m_failures.value(qsizetype(number) - 1, notCheckedText());
}

CheckTable::Slot CheckTable::slotOf(const CheckResult &result, const Slot *before)
{
    Slot slot;
    // A status below 0 is stored as 0 and so is kept as a failure; one above 65535 is stored as
    // 65535.
    slot.status = quint16(qBound(0, result.status, 0xFFFF));
    slot.detail = quint32(result.fragment) & kFragmentBits;
    if (slot.status == 0) {
        slot.detail |= quint32(number(result.failure)) << kNumberShift;
        return slot;
    }
    slot.firstStatus = quint16(qBound(0, result.firstStatus, 0xFFFF));
    if (slot.firstStatus == 0 || result.finalAddress.isEmpty())
        return slot;
    // The same final address as the check before keeps its number.
    const quint32 earlier = before && before->status > 0 ? before->detail >> kNumberShift : 0;
    if (earlier != 0 && m_finalAddresses && m_finalAddresses->at(earlier) == result.finalAddress) {
        slot.detail |= earlier << kNumberShift;
        return slot;
    }
    if (!m_finalAddresses)
        m_finalAddresses = std::make_unique<FinalAddresses>();
    // add() may give 0; the slot then still shows the redirect by its firstStatus, without the
    // address.
    slot.detail |= m_finalAddresses->add(result.finalAddress) << kNumberShift;
    return slot;
}

CheckOutcome CheckTable::outcomeOf(const Slot &slot)
{
    CheckOutcome outcome;
    outcome.status = slot.status;
    outcome.firstStatus = slot.firstStatus;
    outcome.fragment = FragmentState(slot.detail & kFragmentBits);
    if (slot.status == 0)
        outcome.failure = quint16(slot.detail >> kNumberShift);
    return outcome;
}

void CheckTable::insert(quint64 key, const CheckResult &result)
{
    // Asked before slotOf(), which may store a failure's text or a final address that a refused
    // insert would leave unused.
    if (!m_outcomes.contains(key))
        m_outcomes.insert(key, slotOf(result, nullptr));
}

void CheckTable::assign(quint64 key, const CheckResult &result)
{
    const Slot *before = m_outcomes.find(key);
    const Slot kept = before ? *before : Slot();
    // The earlier slot goes along so that a redirect to the same place reuses its number. When the
    // place has changed, the old address's bytes stay until clear().
    m_outcomes.assign(key, slotOf(result, before ? &kept : nullptr));
}

void CheckTable::clear()
{
    m_outcomes.clear();
    // The slots and the addresses must go together: numbering starts at 1 again, and a slot left
    // behind would point at another link's address.
    m_finalAddresses.reset();
    // The failures' texts stay: the common ones are numbered from the start.
}

std::optional<CheckOutcome> CheckTable::outcome(quint64 key) const
{
    if (const Slot *found = m_outcomes.find(key))
        return outcomeOf(*found);
    return std::nullopt;
}

std::optional<CheckResult> CheckTable::result(quint64 key) const
{
    const Slot *found = m_outcomes.find(key);
    if (!found)
        return std::nullopt;
    const CheckOutcome outcome = outcomeOf(*found);
    CheckResult result = outcome.status > 0 ? CheckResult::answered(outcome.status, QByteArray())
                                            : CheckResult::failedWith(failureText(outcome.failure));
    result.fragment = outcome.fragment;
    if (outcome.status > 0) {
        result.firstStatus = outcome.firstStatus;
        // An answer without a redirect has number 0, for which at() gives an empty address.
        if (m_finalAddresses)
            result.finalAddress = m_finalAddresses->at(found->detail >> kNumberShift);
    }
    return result;
}

QString CheckTable::text(QByteArrayView address) const
{
    const std::optional<CheckOutcome> found = outcome(keyOf(address));
    return found ? text(*found) : notCheckedText();
}

QString CheckTable::text(const CheckOutcome &outcome) const
{
    // Only what the text is made from is filled in, so the status column never reads the temporary
    // file.
    CheckResult result;
    result.status = outcome.status;
    result.firstStatus = outcome.firstStatus;
    if (outcome.status == 0)
        result.failure = failureText(outcome.failure);
    return result.text();
}

} // namespace links
