#include "net/address.h"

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

// Lower-cases the scheme and, of the authority from `from` on, the host: what
// follows the last "@" (a password may hold one and is case-sensitive), up to
// the port's ":" or, for an IPv6 literal, to its "]".
void lowerSchemeAndHostIn(QByteArray &text, qsizetype from)
{
    lowerRange(text, 0, from);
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
    lowerRange(text, hostFrom, hostEnd);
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
