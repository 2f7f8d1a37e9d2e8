/*
 * Turns the outcome of a transfer into words for display, reads a Retry-After value as a wait, and
 * looks up the header fields of an answer. The wait is tried first as a count of seconds, then as
 * an HTTP date whose words are told apart by their shape, not their place, so one pass reads all
 * three date forms. Text that fits neither gives an empty optional, which callers can tell from a
 * wait of zero. No state is kept between calls; even the current time is passed in.
 */
#include "net/transferresult.h"

#include "text/ascii.h"

#include <QDateTime>

#include <algorithm>

namespace net {

namespace {

// all_of holds for an empty range, so emptiness is tested apart: otherwise an empty Retry-After
// value would read as a wait of zero. Signs are refused too, though toInt() would take them.
bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), text::isAsciiDigit);
}

// The month of a three-letter English name in any letter case; 0 for none.
int monthNamed(QByteArrayView name)
{
    static const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    // The whole word must match: "NOV" gives 11, "November" gives 0.
    const QByteArray lowered = text::lowerAscii(name);
    for (int m = 0; m < 12; ++m) {
        if (lowered == kMonths[m])
            return m + 1;
    }
    return 0;
}

// An HTTP date in any of its forms: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994", always UTC.
std::optional<QDateTime> httpDate(QByteArrayView value)
{
    // Views into value, not copies, so they last only as long as its bytes.
    QList<QByteArrayView> words;
    qsizetype start = -1;
    // Runs one step past the last byte so that a word reaching the end is closed too; the size
    // test comes first and keeps value[i] in range.
    for (qsizetype i = 0; i <= value.size(); ++i) {
        const bool apart = i == value.size() || value[i] == ' ' || value[i] == ','
                           || value[i] == '-' || value[i] == '\t';
        if (apart && start >= 0) {
            words << value.sliced(start, i - start);
            start = -1;
        } else if (!apart && start < 0) {
            start = i;
        }
    }
    int day = 0;
    int month = 0;
    int year = -1;
    QByteArrayView time;
    for (const QByteArrayView word : std::as_const(words)) {
        if (word.contains(':')) {
            time = word;
        } else if (isDigits(word) && word.size() <= 2 && day == 0) {
            // The first short number is the day, so in "06-Nov-94" 06 becomes the day and 94, with
            // day already set, falls through to the year.
            day = word.toInt();
        } else if (isDigits(word) && (word.size() == 2 || word.size() == 4)) {
            year = word.toInt();
        } else if (const int m = monthNamed(word)) {
            // Weekday and zone words such as "Sun" and "GMT" name no month and are passed over.
            month = m;
        }
    }
    // A two-digit year of the old form: the nearest century that puts it
    // no more than 50 years ahead.
    if (year >= 0 && year < 100)
        year += year < 70 ? 2000 : 1900;
    // With no time word this gives a single empty part, which the size test below refuses.
    const QList<QByteArray> clock = time.toByteArray().split(':');
    if (day == 0 || month == 0 || year < 0 || clock.size() != 3
        || !std::all_of(clock.cbegin(), clock.cend(),
                        [](const QByteArray &part) { return isDigits(part); }))
        return std::nullopt;
    // The parts are only known to be digits so far; QDate and QTime check the ranges, so 31 Feb or
    // hour 25 gives no date.
    const QDate date(year, month, day);
    const QTime at(clock[0].toInt(), clock[1].toInt(), clock[2].toInt());
    if (!date.isValid() || !at.isValid())
        return std::nullopt;
    return QDateTime(date, at, Qt::UTC);
}

} // namespace

QString resultText(TransferResult result)
{
    // They stand in narrow status panels: short words only.
    const char *text = "";
    // No default case, so compilers that check enum switches can point out a result added without
    // words.
    switch (result) {
    case TransferResult::Complete:
        break;
    case TransferResult::Cancelled:
        text = "Cancelled";
        break;
    case TransferResult::InvalidAddress:
        text = "Invalid address";
        break;
    case TransferResult::AddressTooLong:
        text = "Address too long";
        break;
    case TransferResult::InvalidHeader:
        text = "Invalid header";
        break;
    case TransferResult::InvalidRedirect:
        text = "Invalid redirect";
        break;
    case TransferResult::NoFileName:
        text = "No file name";
        break;
    case TransferResult::FileNotFound:
        text = "File not found";
        break;
    case TransferResult::FileUnreadable:
        text = "Cannot read file";
        break;
    case TransferResult::HostNotFound:
        text = "Host not found";
        break;
    case TransferResult::ConnectionRefused:
        text = "Connection refused";
        break;
    case TransferResult::ConnectionFailed:
        text = "Connection failed";
        break;
    case TransferResult::ConnectionClosed:
        text = "Connection closed";
        break;
    case TransferResult::NetworkUnavailable:
        text = "Network unavailable";
        break;
    case TransferResult::ProxyFailed:
        text = "Proxy error";
        break;
    case TransferResult::TimedOut:
        text = "Timed out";
        break;
    case TransferResult::CutOff:
        text = "Document cut off";
        break;
    case TransferResult::BadResponse:
        text = "Bad response";
        break;
    case TransferResult::BadCompression:
        text = "Bad compression";
        break;
    case TransferResult::TooManyRedirects:
        text = "Too many redirects";
        break;
    case TransferResult::InsecureRedirect:
        text = "Insecure redirect";
        break;
    case TransferResult::CertificateUntrusted:
        text = "Certificate not trusted";
        break;
    case TransferResult::CertificateExpired:
        text = "Certificate expired";
        break;
    case TransferResult::CertificateNameMismatch:
        text = "Certificate name mismatch";
        break;
    case TransferResult::SecureConnectionFailed:
        text = "Secure connection failed";
        break;
    case TransferResult::Failed:
        text = "Failed";
        break;
    }
    return QString::fromLatin1(text);
}

std::optional<std::chrono::milliseconds> retryAfterDelay(QByteArrayView value, const QDateTime &now)
{
    const QByteArrayView trimmed = value.trimmed();
    // Digits go first, since a bare number is never a whole date. "-5" is not all digits, and as a
    // date it has only a day, so it gives nothing.
    if (isDigits(trimmed)) {
        // More digits than any wait worth keeping: as long as can be said.
        constexpr qint64 kLongest = qint64(1) << 40;
        // Twelve digits stay below 2^40 (about 1.1e12), so toLongLong() cannot overflow, and the
        // product with 1000 fits in qint64. "120" gives 120000 ms.
        const qint64 seconds = trimmed.size() > 12 ? kLongest : trimmed.toLongLong();
        return std::chrono::milliseconds(qMin(seconds, kLongest) * 1000);
    }
    const std::optional<QDateTime> date = httpDate(trimmed);
    if (!date)
        return std::nullopt;
    // msecsTo() compares instants, so now may be in any time zone. It is negative for a past date,
    // which becomes 0.
    return std::chrono::milliseconds(qMax<qint64>(0, now.msecsTo(*date)));
}

QList<QByteArray> ResponseHead::values(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const auto &[field, value] : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            out << value;
    }
    return out;
}

QByteArray ResponseHead::value(QByteArrayView name) const
{
    const QList<QByteArray> all = values(name);
    // A field sent with no value also gives an empty array; values() tells that from an absent
    // one.
    return all.isEmpty() ? QByteArray() : all.last();
}

} // namespace net
