#include "net/transferresult.h"

namespace net {

QString resultText(TransferResult result)
{
    // They stand in narrow status panels: short words only.
    const char *text = "";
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
    return all.isEmpty() ? QByteArray() : all.last();
}

} // namespace net
