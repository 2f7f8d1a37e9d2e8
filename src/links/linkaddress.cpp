/*
 * Turns an http or https address, or a reference against a base, into the exact bytes a browser
 * would request. Text is split into an Address whose parts are normalised and percent-encoded as
 * they are stored, so serialised() only has to join them. parsedAddress() is the centre: it sends
 * text with its own authority through takeAuthorityAndRest() and the rest through
 * resolvedRelative(), which starts from a copy of the base. Failure travels as an empty optional,
 * and the two public functions then fall back to the final address or to the value as written. The
 * only state kept between calls is the per-thread copy of the last base.
 */
#include "links/linkaddress.h"

#include "net/address.h"
#include "report/attributevalue.h"
#include "text/ascii.h"

#include <QList>
#include <QString>

#include <arpa/inet.h>

#include <cstring>

namespace links {
namespace {

// The part of an address a byte is written into, which decides the bytes that must be escaped
// there. Userinfo is the strictest and holds all that Path does, since a stray '@', ':' or '/'
// there would move the border of the host.
enum class EncodeSet { Fragment, Query, Path, Userinfo };

// A '%' is in none of the sets, so escapes already in the text stay as they are and are not
// encoded twice: "a b%20c" becomes "a%20b%20c".
bool needsEncoding(unsigned char c, EncodeSet set)
{
    // Escaped in every part: controls, space, DEL, all bytes that are not ASCII, and these three
    // marks.
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>')
        return true;
    switch (set) {
    case EncodeSet::Fragment:
        return c == '`';
    case EncodeSet::Query:
        return c == '#' || c == '\'';
    case EncodeSet::Path:
        return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return c == '#' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':'
               || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

void appendEncoded(QByteArray &out, QByteArrayView bytes, EncodeSet set)
{
    for (const char c : bytes) {
        if (needsEncoding(static_cast<unsigned char>(c), set))
            text::appendPercentEncoded(out, c);
        else
            out.append(c);
    }
}

// Browsers read a backslash as a slash in http and https addresses, so "\a\b" has the same path as
// "/a/b".
bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// An http or https address taken apart, each part as it is sent.
struct Address
{
    QByteArray scheme;
    QByteArray username;
    QByteArray password;
    QByteArray host;
    int port = -1; // none, or the scheme's own
    // The segments without their slashes. An empty last one stands for a trailing slash: "/a/" is
    // "a" and "".
    QList<QByteArray> path;
    QByteArray query;
    QByteArray fragment;
    // Kept apart from the text, because "/a?" with an empty query is another address than "/a";
    // the same goes for the fragment.
    bool hasQuery = false;
    bool hasFragment = false;

    QByteArray serialised() const
    {
        QByteArray out = scheme + "://";
        // A password without a user name still needs the '@' part: ":secret@".
        if (!username.isEmpty() || !password.isEmpty()) {
            out += username;
            if (!password.isEmpty())
                out += ':' + password;
            out += '@';
        }
        out += host;
        if (port >= 0)
            out += ':' + QByteArray::number(port);
        for (const QByteArray &segment : path)
            out += '/' + segment;
        if (hasQuery)
            out += '?' + query;
        if (hasFragment)
            out += '#' + fragment;
        return out;
    }
};

// Dots may come escaped, in either case, and still count as dot segments, so the spellings with
// %2e are compared as well.
bool isDoubleDot(QByteArrayView s)
{
    const QByteArray l = s.toByteArray().toLower();
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool isSingleDot(QByteArrayView s)
{
    return s == "." || s.compare("%2e", Qt::CaseInsensitive) == 0;
}

// Adds a path's segments (text up to its query) to path, dot segments
// taken out as browsers do.
void appendPath(QList<QByteArray> &path, QByteArrayView text)
{
    qsizetype at = 0;
    for (;;) {
        qsizetype end = at;
        while (end < text.size() && !isSlash(text[end]))
            ++end;
        const bool last = end == text.size();
        QByteArray segment;
        appendEncoded(segment, text.sliced(at, end - at), EncodeSet::Path);
        // A ".." with nothing left to remove is dropped: "/../a" is "/a".
        if (isDoubleDot(segment)) {
            if (!path.isEmpty())
                path.removeLast();
            // A dot segment at the end names a directory, so the path must still end in a slash:
            // "/a/b/.." gives "/a/", not "/a".
            if (last)
                path.append(QByteArray());
        } else if (isSingleDot(segment)) {
            if (last)
                path.append(QByteArray());
        } else {
            path.append(segment);
        }
        if (last)
            return;
        at = end + 1;
    }
}

// The query and fragment of what follows a path.
void takeQueryAndFragment(Address &address, QByteArrayView rest)
{
    address.query.clear();
    address.fragment.clear();
    // The first '#' is looked for before the query, since a '?' after it belongs to the fragment:
    // "#a?b" has no query.
    const qsizetype hash = rest.indexOf('#');
    const QByteArrayView beforeHash = hash < 0 ? rest : rest.first(hash);
    address.hasQuery = !beforeHash.isEmpty(); // it begins with '?'
    if (address.hasQuery)
        appendEncoded(address.query, beforeHash.sliced(1), EncodeSet::Query);
    address.hasFragment = hash >= 0;
    if (address.hasFragment)
        appendEncoded(address.fragment, rest.sliced(hash + 1), EncodeSet::Fragment);
}

// Splits text into its path and what follows it ('?' or '#' on).
qsizetype pathEnd(QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '?' || text[i] == '#')
            return i;
    }
    return text.size();
}

std::optional<QByteArray> ipv6Host(QByteArrayView inside)
{
    const std::string text(inside.data(), size_t(inside.size()));
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return std::nullopt;
    quint16 pieces[8];
    // inet_pton() gives the bytes in network order, the high byte of each piece first.
    for (int k = 0; k < 8; ++k)
        pieces[k] = quint16((bytes[2 * k] << 8) | bytes[2 * k + 1]);
    // The longest run of two or more zero pieces, the first of equal ones, becomes "::".
    int bestAt = -1;
    // Starting from 1 leaves a single zero piece written as 0. With the strict comparison below,
    // 2001:db8:0:0:1:0:0:1 shortens its first run: "[2001:db8::1:0:0:1]".
    int bestLength = 1;
    for (int k = 0; k < 8;) {
        if (pieces[k] != 0) {
            ++k;
            continue;
        }
        int end = k;
        while (end < 8 && pieces[end] == 0)
            ++end;
        if (end - k > bestLength) {
            bestAt = k;
            bestLength = end - k;
        }
        k = end;
    }
    QByteArray out = "[";
    for (int k = 0; k < 8; ++k) {
        if (k == bestAt) {
            // The piece before the run has already written one colon; only a run at the very start
            // must write both.
            out += k == 0 ? "::" : ":";
            // One less than the run, as the loop's own step passes the last zero piece.
            k += bestLength - 1;
            continue;
        }
        out += QByteArray::number(pieces[k], 16);
        if (k < 7)
            out += ':';
    }
    return out + ']';
}

// One part of an IPv4 address in decimal, octal (a leading 0) or hex (0x).
std::optional<quint64> ipv4Number(QByteArrayView part)
{
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part = part.sliced(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part = part.sliced(1);
    }
    // A bare "0x" has no digits left here and counts as 0.
    quint64 value = 0;
    for (const char c : part) {
        const int digit = text::hexDigitValue(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // The cap keeps a long row of digits from wrapping round to a small number. It lies above
        // 2^32, so a capped value still fails the range checks in ipv4Host().
        value = qMin<quint64>(value * quint64(radix) + quint64(digit), quint64(1) << 40);
    }
    return value;
}

// Decides whether the host must be an IPv4 address. If so, parsedHost() accepts nothing else:
// "a.1" is refused and not looked up as a name. One dot at the end is ignored.
bool endsInNumber(QByteArrayView host)
{
    QList<QByteArrayView> parts;
    qsizetype at = 0;
    for (qsizetype dot; (dot = host.indexOf('.', at)) >= 0; at = dot + 1)
        parts.append(host.sliced(at, dot - at));
    parts.append(host.sliced(at));
    if (parts.last().isEmpty()) {
        if (parts.size() == 1)
            return false;
        parts.removeLast();
    }
    const QByteArrayView last = parts.last();
    // Digits alone are enough, even where they make no valid number: "09" is no octal, but it
    // still marks the host as numeric, and ipv4Host() then refuses it.
    if (!last.isEmpty() && std::all_of(last.begin(), last.end(), text::isAsciiDigit))
        return true;
    return ipv4Number(last).has_value();
}

std::optional<QByteArray> ipv4Host(QByteArrayView host)
{
    QList<QByteArrayView> parts;
    qsizetype at = 0;
    for (qsizetype dot; (dot = host.indexOf('.', at)) >= 0; at = dot + 1)
        parts.append(host.sliced(at, dot - at));
    parts.append(host.sliced(at));
    if (parts.last().isEmpty() && parts.size() > 1)
        parts.removeLast();
    if (parts.size() > 4)
        return std::nullopt;
    QList<quint64> numbers;
    for (const QByteArrayView part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        const std::optional<quint64> number = ipv4Number(part);
        if (!number)
            return std::nullopt;
        numbers.append(*number);
    }
    for (qsizetype k = 0; k + 1 < numbers.size(); ++k) {
        if (numbers[k] > 255)
            return std::nullopt;
    }
    // The last part has 5 - n bytes for n parts: below 2^32 when alone, below 2^24 with two, below
    // 256 with four.
    if (numbers.last() >= (quint64(1) << (8 * (5 - numbers.size()))))
        return std::nullopt;
    quint64 value = numbers.last();
    for (qsizetype k = 0; k + 1 < numbers.size(); ++k)
        value += numbers[k] << (8 * (3 - k));
    return QByteArray::number((value >> 24) & 0xFF) + '.' + QByteArray::number((value >> 16) & 0xFF)
           + '.' + QByteArray::number((value >> 8) & 0xFF) + '.' + QByteArray::number(value & 0xFF);
}

// The zero byte is caught by the first comparison; strchr() would otherwise match it to the end of
// its string.
bool isForbiddenInDomain(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

// The host as sent: lower case, a name that is no ASCII in its ACE form,
// numeric IPv4 forms as four decimal numbers; nothing when it is no host.
std::optional<QByteArray> parsedHost(QByteArrayView text)
{
    // Brackets hold an IPv6 address, which is neither percent-decoded nor put through the domain
    // rules, as those forbid its colons.
    if (text.startsWith('[')) {
        if (!text.endsWith(']') || text.size() < 3)
            return std::nullopt;
        return ipv6Host(text.sliced(1, text.size() - 2));
    }
    // Decoded before any check, so an escaped delimiter is judged as the character it stands for:
    // "a%2Fb" holds a slash and is refused.
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.toByteArray());
    QByteArray host;
    const bool ascii =
        std::all_of(decoded.begin(), decoded.end(), [](char c) { return (c & 0x80) == 0; });
    // Plain ASCII needs only lower case. A name with "xn--" goes through toAce() although it is
    // ASCII, so that a label already encoded is processed as well.
    if (ascii && !decoded.toLower().contains("xn--")) {
        host = decoded.toLower();
    } else {
        const QString name = QString::fromUtf8(decoded);
        // Bytes that are no UTF-8 name no host a browser could look up.
        if (name.contains(QChar::ReplacementCharacter) || name.toUtf8() != decoded)
            return std::nullopt;
        host = QUrl::toAce(name, QUrl::IgnoreIDNWhitelist);
        if (host.isEmpty())
            return std::nullopt;
        host = host.toLower();
    }
    if (host.isEmpty())
        return std::nullopt;
    for (const char c : host) {
        if (isForbiddenInDomain(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // Runs on the decoded, converted name, so that digits written as escapes are seen as numbers
    // too.
    if (endsInNumber(host))
        return ipv4Host(host);
    return host;
}

// Takes the parts of "user:password@host:port" and what follows it into address.
bool takeAuthorityAndRest(Address &address, const AddressParts &parts)
{
    address.username.clear();
    address.password.clear();
    appendEncoded(address.username, parts.user, EncodeSet::Userinfo);
    appendEncoded(address.password, parts.password, EncodeSet::Userinfo);

    address.port = -1;
    // An empty port, as in "a:", counts as none, and leading zeros do not matter: "00080" is 80.
    if (parts.hasPort) {
        const QByteArrayView portText = parts.port;
        quint32 port = 0;
        for (const char c : portText) {
            if (!text::isAsciiDigit(c))
                return false;
            // Capped above 65535, so too many digits cannot overflow and come back into range.
            port = qMin<quint32>(port * 10 + quint32(c - '0'), 100000);
        }
        if (port > 65535)
            return false;
        const quint32 own = address.scheme == "https" ? 443 : 80;
        if (!portText.isEmpty() && port != own)
            address.port = int(port);
    }
    const std::optional<QByteArray> host = parsedHost(parts.host);
    if (!host)
        return false;
    address.host = *host;

    const QByteArrayView rest = parts.rest;
    const qsizetype pathStop = pathEnd(rest);
    address.path.clear();
    // The slash that begins the path is not part of its first segment.
    const QByteArrayView pathText = rest.first(pathStop);
    appendPath(address.path, pathText.isEmpty() ? pathText : pathText.sliced(1));
    takeQueryAndFragment(address, rest.sliced(pathStop));
    return true;
}

// The scheme the value begins with, in lower case.
std::optional<QByteArray> schemeOf(QByteArrayView value)
{
    const QByteArrayView scheme = splitAddress(value, AddressReading::Browser).scheme;
    if (scheme.isEmpty())
        return std::nullopt;
    return text::lowerAscii(scheme);
}

bool isHttp(QByteArrayView scheme)
{
    return scheme == "http" || scheme == "https";
}

// A reference without a scheme of its own, against an http or https base.
std::optional<Address> resolvedRelative(QByteArrayView value, const Address &base)
{
    Address address = base;
    address.fragment.clear();
    address.hasFragment = false;
    if (value.isEmpty())
        return address;
    // Two slashes begin a new host, and only the scheme is kept from the base. Further slashes are
    // skipped, so "///b/x" leads to host b as well.
    if (isSlash(value[0]) && value.size() > 1 && isSlash(value[1])) {
        qsizetype from = 0;
        while (from < value.size() && isSlash(value[from]))
            ++from;
        if (!takeAuthorityAndRest(address,
                                  splitAuthority(value.sliced(from), AddressReading::Browser)))
            return std::nullopt;
        return address;
    }
    if (value[0] == '?' || value[0] == '#') {
        takeQueryAndFragment(address, value);
        // A fragment alone stays on the same page, so the query just cleared is put back. "#s" on
        // "/a?q" gives "/a?q#s", while "?r" gives "/a?r".
        if (value[0] == '#') {
            address.query = base.query;
            address.hasQuery = base.hasQuery;
        }
        return address;
    }
    const qsizetype stop = pathEnd(value);
    if (isSlash(value[0])) {
        address.path.clear();
        appendPath(address.path, value.sliced(1, stop - 1));
    } else {
        // The base's last segment is its file name, or the empty one after a trailing slash, and
        // gives way to the reference. On "/a/b.html", "c" gives "/a/c"; on "/a/b/" it gives
        // "/a/b/c".
        if (!address.path.isEmpty())
            address.path.removeLast();
        appendPath(address.path, value.first(stop));
    }
    takeQueryAndFragment(address, value.sliced(stop));
    return address;
}

// An http or https address, or a reference resolved against base (which may
// be none); nothing for another scheme or what is no address.
std::optional<Address> parsedAddress(QByteArrayView value, const std::optional<Address> &base)
{
    const AddressParts parts = splitAddress(value, AddressReading::Browser);
    if (!parts.scheme.isEmpty()) {
        const QByteArray scheme = text::lowerAscii(parts.scheme);
        if (!isHttp(scheme))
            return std::nullopt;
        // "http:page.html" or "http:/page.html" on an http page is relative to it.
        if (base && base->scheme == scheme)
            return resolvedRelative(value.sliced(scheme.size() + 1), *base);
        Address address;
        address.scheme = scheme;
        if (!takeAuthorityAndRest(address, parts))
            return std::nullopt;
        return address;
    }
    if (!base)
        return std::nullopt;
    return resolvedRelative(value, *base);
}

QUrl urlOf(const Address &address)
{
    // QUrl takes a lone '%' as a sign that none of the address is encoded and
    // writes every '%' as %25; given as %25 itself it leaves the rest alone.
    const QByteArray serialised = address.serialised();
    QByteArray encoded;
    encoded.reserve(serialised.size());
    for (qsizetype i = 0; i < serialised.size(); ++i) {
        encoded.append(serialised[i]);
        if (serialised[i] == '%'
            && !(i + 2 < serialised.size() && text::hexDigitValue(serialised[i + 1]) >= 0
                 && text::hexDigitValue(serialised[i + 2]) >= 0))
            encoded.append("25");
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

// Gives nothing for an invalid URL or for a scheme other than http and https; references then have
// no base to resolve against.
std::optional<Address> addressOf(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QByteArray encoded = trimmedAddressText(url.toEncoded());
    if (!isHttp(schemeOf(encoded).value_or(QByteArray())))
        return std::nullopt;
    return parsedAddress(encoded, std::nullopt);
}

// The base taken apart once for the many hyperlinks of one document.
std::optional<Address> cachedAddressOf(const QUrl &base)
{
    // One copy per thread, so no lock is needed. A fresh thread starts with an empty URL and no
    // address, which is also what addressOf() gives for an empty URL.
    thread_local QUrl lastUrl;
    thread_local std::optional<Address> lastAddress;
    if (lastUrl != base) {
        lastUrl = base;
        lastAddress = addressOf(base);
    }
    return lastAddress;
}
} // namespace

QUrl documentBase(const QString &finalAddress, const std::optional<QByteArray> &baseHref)
{
    const std::optional<Address> final =
        parsedAddress(trimmedAddressText(finalAddress.toUtf8()), std::nullopt);
    if (baseHref) {
        const QByteArray value = trimmedAddressText(*baseHref);
        const std::optional<QByteArray> scheme = schemeOf(value);
        // A base with another scheme, such as "data:", is passed over, and the final address
        // serves instead. One without a scheme is resolved against the final address.
        if (!scheme || isHttp(*scheme)) {
            if (const std::optional<Address> base = parsedAddress(value, final))
                return urlOf(*base);
        }
    }
    if (final)
        return urlOf(*final);
    // Reached when the final address is itself no http or https address, such as a local file's;
    // it is then handed on unresolved.
    return QUrl(finalAddress);
}

std::optional<QByteArray> resolvedAddress(QByteArrayView found, const QUrl &base)
{
    const std::optional<QByteArray> value = attributeValue(found);
    if (!value)
        return std::nullopt;
    if (const std::optional<Address> address = parsedAddress(*value, cachedAddressOf(base)))
        return address->serialised();
    return value;
}

} // namespace links
