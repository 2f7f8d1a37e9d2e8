#include "net/address.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#include <algorithm>

namespace {

constexpr QByteArrayView kHttp("http://");
constexpr QByteArrayView kHttps("https://");

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithAnyCase(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Length of the "http://" or "https://" the text begins with, 0 when none.
qsizetype schemeLength(QByteArrayView text)
{
    if (startsWithAnyCase(text, kHttps))
        return kHttps.size();
    if (startsWithAnyCase(text, kHttp))
        return kHttp.size();
    return 0;
}

// Where the authority that begins at `from` ends: at the first "/", "?" or
// "#", or at the end of the text.
qsizetype authorityEnd(QByteArrayView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#')
        ++end;
    return end;
}

void lowerRange(QByteArray &text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        text[i] = lowerAscii(text[i]);
}

struct Range
{
    qsizetype from = 0;
    qsizetype to = 0;
};

// Of the authority from `from` on, the host: what follows the last "@" (a
// password may hold one), up to the port's ":" or, for an IPv6 literal, to
// its "]".
Range hostIn(QByteArrayView text, qsizetype from)
{
    const qsizetype end = authorityEnd(text, from);
    qsizetype hostFrom = from;
    for (qsizetype i = from; i < end; ++i) {
        if (text[i] == '@')
            hostFrom = i + 1;
    }
    qsizetype hostEnd = hostFrom;
    if (hostFrom < end && text[hostFrom] == '[') {
        while (hostEnd < end && text[hostEnd] != ']')
            ++hostEnd;
    } else {
        while (hostEnd < end && text[hostEnd] != ':')
            ++hostEnd;
    }
    return {hostFrom, hostEnd};
}

// Lower-cases the scheme and the host of the authority from `from` on; the
// user name and password are case-sensitive.
void lowerSchemeAndHostIn(QByteArray &text, qsizetype from)
{
    lowerRange(text, 0, from);
    const Range host = hostIn(text, from);
    lowerRange(text, host.from, host.to);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where the host lies in an address that begins with a scheme and "://";
// an empty range when it begins otherwise.
Range hostOf(QByteArrayView address)
{
    const qsizetype separator = address.indexOf("://");
    if (separator <= 0)
        return {};
    for (qsizetype i = 0; i < separator; ++i) {
        const char c = address[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
              || c == '-' || c == '.'))
            return {};
    }
    return hostIn(address, separator + 3);
}

} // namespace

QByteArray lowerSchemeAndHost(QByteArrayView typed)
{
    QByteArray text = typed.toByteArray();
    lowerSchemeAndHostIn(text, schemeLength(text));
    return text;
}

QByteArray normaliseAddress(QByteArrayView typed)
{
    QByteArray address = typed.toByteArray();
    qsizetype from = schemeLength(address);
    if (from == 0) {
        address.prepend(kHttp);
        from = kHttp.size();
    }
    lowerSchemeAndHostIn(address, from);

    // Put in at the end, a "/" would join a query or a fragment.
    const qsizetype end = authorityEnd(address, from);
    if (end == address.size() || address[end] != '/')
        address.insert(end, '/');
    return address;
}

QString addressWithoutPassword(const QString &address)
{
    // Cut from the text itself, so that the rest of the address stays exactly
    // as it was, and an address that QUrl would refuse loses its password too.
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return address;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < address.size() && address.at(end) != u'/' && address.at(end) != u'?'
           && address.at(end) != u'#')
        ++end;
    const qsizetype at = address.lastIndexOf(u'@', end - 1);
    if (at < start)
        return address;
    const qsizetype colon = address.indexOf(u':', start);
    if (colon < 0 || colon > at)
        return address;
    return address.left(colon) + address.mid(at);
}

QByteArray encodedAddress(QByteArrayView address)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const Range host = hostOf(address);
    QByteArray out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const auto byte = uchar(c);
        const bool inHost = i >= host.from && i < host.to;
        // A "%" that starts no %XX would make QUrl encode every "%" again,
        // those of the %XX here too.
        const bool strayPercent = c == '%'
                                  && !(i + 2 < address.size() && isHexDigit(address[i + 1])
                                       && isHexDigit(address[i + 2]));
        if (!inHost && (byte >= 0x80 || strayPercent)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool isThisMachine(const QString &host)
{
    QString name = host;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || name.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    // The name the system gives itself, which its own resolver answers with
    // a loopback address or one of its interfaces (gethostname(), no lookup).
    QString ownName = QHostInfo::localHostName();
    if (ownName.endsWith(u'.'))
        ownName.chop(1);
    if (!ownName.isEmpty() && name.compare(ownName, Qt::CaseInsensitive) == 0)
        return true;

    QHostAddress address;
    if (!address.setAddress(name))
        return false;
    address.setScopeId(QString());
    // 0.0.0.0 and :: (also written as a mapped IPv4 address) connect to this
    // machine.
    if (address.isLoopback()
        || address.isEqual(QHostAddress(QHostAddress::AnyIPv4), QHostAddress::TolerantConversion)
        || address.isEqual(QHostAddress(QHostAddress::AnyIPv6), QHostAddress::TolerantConversion))
        return true;
    // The addresses of this machine's interfaces, as the kernel lists them.
    const QList<QHostAddress> interfaces = QNetworkInterface::allAddresses();
    return std::any_of(interfaces.cbegin(), interfaces.cend(), [&](QHostAddress mine) {
        mine.setScopeId(QString());
        return mine.isEqual(address, QHostAddress::TolerantConversion);
    });
}
