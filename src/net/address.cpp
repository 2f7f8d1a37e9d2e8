#include "net/address.h"

#include "text/ascii.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#include <algorithm>

namespace {

constexpr QByteArrayView kHttp("http://");
constexpr QByteArrayView kHttps("https://");

bool isSchemeCharacter(char c)
{
    return text::isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// The length of the scheme the text begins with, its ":" not counted; 0 when
// it begins with none.
qsizetype schemeLength(QByteArrayView bytes)
{
    if (bytes.isEmpty() || !text::isAsciiLetter(bytes[0]))
        return 0;
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == ':')
            return i;
        if (!isSchemeCharacter(bytes[i]))
            return 0;
    }
    return 0;
}

bool isWebScheme(QByteArrayView scheme)
{
    return scheme.compare("http", Qt::CaseInsensitive) == 0
           || scheme.compare("https", Qt::CaseInsensitive) == 0;
}

bool endsAuthority(char c, AddressReading reading)
{
    return c == '/' || c == '?' || c == '#' || (c == '\\' && reading == AddressReading::Browser);
}

// The parts of an address that has no authority: a scheme, perhaps, and the rest.
AddressParts withoutAuthority(QByteArrayView address, qsizetype scheme)
{
    AddressParts parts;
    parts.whole = address;
    parts.scheme = address.first(scheme);
    parts.rest = address.sliced(scheme == 0 ? 0 : scheme + 1);
    parts.authority = parts.user = parts.password = parts.host = parts.port = parts.rest.first(0);
    return parts;
}

} // namespace

AddressParts splitAuthority(QByteArrayView bytes, AddressReading reading)
{
    AddressParts parts;
    parts.whole = bytes;
    parts.hasAuthority = true;
    qsizetype end = 0;
    while (end < bytes.size() && !endsAuthority(bytes[end], reading))
        ++end;
    parts.authority = bytes.first(end);
    parts.rest = bytes.sliced(end);
    parts.scheme = bytes.first(0);

    QByteArrayView hostAndPort = parts.authority;
    parts.user = parts.password = hostAndPort.first(0);
    if (const qsizetype at = hostAndPort.lastIndexOf('@'); at >= 0) {
        const QByteArrayView userPart = hostAndPort.first(at);
        parts.hasUser = true;
        const qsizetype colon = userPart.indexOf(':');
        parts.hasPassword = colon >= 0;
        parts.user = parts.hasPassword ? userPart.first(colon) : userPart;
        parts.password = parts.hasPassword ? userPart.sliced(colon + 1) : userPart.sliced(at);
        hostAndPort = hostAndPort.sliced(at + 1);
    }

    // An IPv6 literal holds colons of its own: the port's follows its "]". A
    // literal that never closes is all host.
    qsizetype colon = -1;
    if (hostAndPort.startsWith('[')) {
        const qsizetype close = hostAndPort.indexOf(']');
        colon = close < 0 ? -1 : hostAndPort.indexOf(':', close + 1);
    } else {
        colon = hostAndPort.indexOf(':');
    }
    parts.hasPort = colon >= 0;
    parts.host = parts.hasPort ? hostAndPort.first(colon) : hostAndPort;
    parts.port = parts.hasPort ? hostAndPort.sliced(colon + 1)
                               : hostAndPort.sliced(hostAndPort.size());
    return parts;
}

AddressParts splitAddress(QByteArrayView address, AddressReading reading)
{
    qsizetype from = 0; // where the authority begins
    qsizetype scheme = 0;
    switch (reading) {
    case AddressReading::Typed:
        if (text::startsWithLowered(address, kHttps))
            from = kHttps.size();
        else if (text::startsWithLowered(address, kHttp))
            from = kHttp.size();
        scheme = from == 0 ? 0 : from - 3;
        break;
    case AddressReading::Strict:
        scheme = schemeLength(address);
        if (scheme == 0 || !address.sliced(scheme + 1).startsWith("//"))
            return withoutAuthority(address, scheme);
        from = scheme + 3;
        break;
    case AddressReading::Browser:
        scheme = schemeLength(address);
        if (scheme == 0 || !isWebScheme(address.first(scheme)))
            return withoutAuthority(address, scheme);
        from = scheme + 1;
        while (from < address.size() && (address[from] == '/' || address[from] == '\\'))
            ++from;
        break;
    }
    AddressParts parts = splitAuthority(address.sliced(from), reading);
    parts.whole = address;
    parts.scheme = address.first(scheme);
    return parts;
}

QByteArray originOf(QByteArrayView address)
{
    const AddressParts parts = splitAddress(address, AddressReading::Browser);
    if (!parts.hasAuthority)
        return QByteArray();
    const bool secure = parts.scheme.compare("https", Qt::CaseInsensitive) == 0;
    QByteArray origin = secure ? "https://" : "http://";
    origin += text::lowerAscii(parts.host);
    origin += ':';
    origin += parts.port.isEmpty() ? QByteArray(secure ? "443" : "80")
                                   : text::lowerAscii(parts.port);
    return origin;
}

namespace {

// The typed text with its scheme and host lower-cased; normalised, with
// "http://" in front where no "http://" or "https://" was typed too, and a
// "/" after an authority that no "/" follows.
QByteArray lowered(QByteArrayView typed, bool normalised)
{
    const AddressParts parts = splitAddress(typed, AddressReading::Typed);
    const qsizetype authority = parts.offsetOf(parts.authority);
    const qsizetype host = parts.offsetOf(parts.host);
    QByteArray out;
    out.reserve(typed.size() + kHttp.size() + 1);
    if (normalised && authority == 0)
        out += kHttp;
    out += text::lowerAscii(typed.first(authority));
    out += typed.sliced(authority, host - authority);
    out += text::lowerAscii(parts.host);
    out += typed.sliced(host + parts.host.size(),
                        parts.offsetOf(parts.rest) - host - parts.host.size());
    // Put in at the end, a "/" would join a query or a fragment.
    if (normalised && !parts.rest.startsWith('/'))
        out += '/';
    out += parts.rest;
    return out;
}

// The address without the ":" and password of its user part.
QByteArray withoutPassword(QByteArrayView address, AddressReading reading)
{
    const AddressParts parts = splitAddress(address, reading);
    if (!parts.hasPassword)
        return address.toByteArray();
    const qsizetype colon = parts.offsetOf(parts.password) - 1;
    QByteArray out = address.first(colon).toByteArray();
    out += address.sliced(colon + 1 + parts.password.size());
    return out;
}

} // namespace

QByteArray lowerSchemeAndHost(QByteArrayView typed)
{
    return lowered(typed, false);
}

QByteArray normaliseAddress(QByteArrayView typed)
{
    return lowered(typed, true);
}

QString addressWithoutPassword(const QString &address)
{
    // Cut from the text itself, so that the rest of the address stays exactly
    // as it was, and an address that QUrl would refuse loses its password too.
    const QByteArray bytes = address.toUtf8();
    const QByteArray cut = withoutPassword(bytes, AddressReading::Strict);
    return cut.size() == bytes.size() ? address : QString::fromUtf8(cut);
}

QByteArray typedWithoutPassword(QByteArrayView typed)
{
    return withoutPassword(typed, AddressReading::Typed);
}

QByteArray encodedAddress(QByteArrayView address)
{
    const AddressParts parts = splitAddress(address, AddressReading::Strict);
    const qsizetype hostFrom = parts.offsetOf(parts.host);
    const qsizetype hostTo = hostFrom + parts.host.size();
    QByteArray out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool inHost = parts.hasAuthority && i >= hostFrom && i < hostTo;
        // A "%" that starts no %XX would make QUrl encode every "%" again,
        // those of the %XX here too.
        const bool strayPercent =
            c == '%'
            && !(i + 2 < address.size() && text::hexDigitValue(address[i + 1]) >= 0
                 && text::hexDigitValue(address[i + 2]) >= 0);
        if (!inHost && (static_cast<unsigned char>(c) >= 0x80 || strayPercent))
            text::appendPercentEncoded(out, c);
        else
            out += c;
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
