#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>

class QDateTime;

namespace net {

// How a transfer ended.
enum class TransferResult {
    Complete,
    Cancelled,
    InvalidAddress,  // the address cannot be fetched as written
    AddressTooLong,  // longer than kLongestAddress as it goes out; nothing was sent
    InvalidHeader,   // a request header line that cannot be sent as written
    InvalidRedirect, // a redirect to an address that cannot be fetched
    NoFileName,      // the file to send
    FileNotFound,
    FileUnreadable,
    HostNotFound,
    ConnectionRefused,
    ConnectionFailed,
    ConnectionClosed, // closed before any answer
    NetworkUnavailable,
    ProxyFailed,
    TimedOut,
    CutOff,      // the answer began and did not arrive whole
    BadResponse, // not an HTTP answer, or past the limits of its headers
    BadCompression,
    TooManyRedirects,
    InsecureRedirect, // from https to http
    CertificateUntrusted,
    CertificateExpired,
    CertificateNameMismatch,
    SecureConnectionFailed,
    Failed, // anything else; the text says what
};

// The words the status bar shows for a result; empty for Complete.
QString resultText(TransferResult result);

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

// The final answer's status line and headers (interim 1xx answers and
// followed redirects are not answers of their own).
struct ResponseHead
{
    int status = 0;
    QByteArray reason; // as sent; empty over HTTP/2, which has none
    HeaderFields fields;
    QString address; // the address this answer came from
    // Where redirects led to this answer: the status of the first answer
    // (301, 302, ...); 0 when none was followed.
    int firstStatus = 0;

    // Every value of the field, in order; names compare case-insensitively.
    QList<QByteArray> values(QByteArrayView name) const;
    // The last value of the field; empty when there is none.
    QByteArray value(QByteArrayView name) const;
};

// How long a Retry-After value asks a client to wait, counted from now:
// delta-seconds, or an HTTP date (its three forms; one gone by asks for no
// wait). Nothing for a value that is neither.
std::optional<std::chrono::milliseconds> retryAfterDelay(QByteArrayView value,
                                                         const QDateTime &now);

struct TransferEnd
{
    TransferResult result = TransferResult::Failed;
    QString text;    // for the user; empty when complete
    QString address; // the address of the last request made
    int status = 0;  // the final answer's status; 0 when none came
    QByteArray reason;

    bool isComplete() const { return result == TransferResult::Complete; }
};

// When a transfer gives up by itself.
struct TransferLimits
{
    // A connection that does not open within this time.
    std::chrono::milliseconds connect{30000};
    // A transfer that receives fewer than lowSpeedBytes within any
    // lowSpeedWindow (in whole seconds: curl measures the speed per second).
    qint64 lowSpeedBytes = 1000;
    std::chrono::seconds lowSpeedWindow{60};
    // The whole transfer, redirects included; zero for no limit.
    std::chrono::milliseconds total{0};
};

} // namespace net
