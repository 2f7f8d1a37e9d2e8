#include "links/linkaddress.h"

#include <QHash>
#include <QList>
#include <QString>

#include <arpa/inet.h>

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define QUORVANE_BASE_AVX2 1
#endif
#endif

namespace links {
namespace {

// ---------------------------------------------------------------- bytes

bool isHtmlBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isAlpha(c) || isDigit(c);
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// ---------------------------------------------------------------- character references

struct NamedReference
{
    const char *name;
    char32_t codePoint;
};

// Written without ";" too in old pages, and decoded so by browsers.
constexpr NamedReference kLegacyReferences[] = {
    {"amp", '&'},     {"AMP", '&'},     {"lt", '<'},      {"LT", '<'},      {"gt", '>'},
    {"GT", '>'},      {"quot", '"'},    {"QUOT", '"'},    {"COPY", 0xA9},   {"REG", 0xAE},
    {"nbsp", 0xA0},   {"iexcl", 0xA1},  {"cent", 0xA2},   {"pound", 0xA3},  {"curren", 0xA4},
    {"yen", 0xA5},    {"brvbar", 0xA6}, {"sect", 0xA7},   {"uml", 0xA8},    {"copy", 0xA9},
    {"ordf", 0xAA},   {"laquo", 0xAB},  {"not", 0xAC},    {"shy", 0xAD},    {"reg", 0xAE},
    {"macr", 0xAF},   {"deg", 0xB0},    {"plusmn", 0xB1}, {"sup2", 0xB2},   {"sup3", 0xB3},
    {"acute", 0xB4},  {"micro", 0xB5},  {"para", 0xB6},   {"middot", 0xB7}, {"cedil", 0xB8},
    {"sup1", 0xB9},   {"ordm", 0xBA},   {"raquo", 0xBB},  {"frac14", 0xBC}, {"frac12", 0xBD},
    {"frac34", 0xBE}, {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2},
    {"Atilde", 0xC3}, {"Auml", 0xC4},   {"Aring", 0xC5},  {"AElig", 0xC6},  {"Ccedil", 0xC7},
    {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},  {"Euml", 0xCB},   {"Igrave", 0xCC},
    {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Iuml", 0xCF},   {"ETH", 0xD0},    {"Ntilde", 0xD1},
    {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4},  {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"times", 0xD7},  {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB},
    {"Uuml", 0xDC},   {"Yacute", 0xDD}, {"THORN", 0xDE},  {"szlig", 0xDF},  {"agrave", 0xE0},
    {"aacute", 0xE1}, {"acirc", 0xE2},  {"atilde", 0xE3}, {"auml", 0xE4},   {"aring", 0xE5},
    {"aelig", 0xE6},  {"ccedil", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA},
    {"euml", 0xEB},   {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE},  {"iuml", 0xEF},
    {"eth", 0xF0},    {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"otilde", 0xF5}, {"ouml", 0xF6},   {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9},
    {"uacute", 0xFA}, {"ucirc", 0xFB},  {"uuml", 0xFC},   {"yacute", 0xFD}, {"thorn", 0xFE},
    {"yuml", 0xFF},
};

// Decoded only with their ";": the punctuation that hand-written or generated
// addresses spell out, and a few common typographic ones.
constexpr NamedReference kOtherReferences[] = {
    {"Tab", '\t'},      {"NewLine", '\n'},     {"excl", '!'},
    {"num", '#'},       {"dollar", '$'},       {"percnt", '%'},
    {"apos", '\''},     {"lpar", '('},         {"rpar", ')'},
    {"ast", '*'},       {"midast", '*'},       {"plus", '+'},
    {"comma", ','},     {"period", '.'},       {"sol", '/'},
    {"colon", ':'},     {"semi", ';'},         {"equals", '='},
    {"quest", '?'},     {"commat", '@'},       {"lsqb", '['},
    {"lbrack", '['},    {"bsol", '\\'},        {"rsqb", ']'},
    {"rbrack", ']'},    {"Hat", '^'},          {"lowbar", '_'},
    {"UnderBar", '_'},  {"grave", '`'},        {"DiacriticalGrave", '`'},
    {"lcub", '{'},      {"lbrace", '{'},       {"verbar", '|'},
    {"vert", '|'},      {"VerticalLine", '|'}, {"rcub", '}'},
    {"rbrace", '}'},    {"hyphen", 0x2010},    {"dash", 0x2010},
    {"ndash", 0x2013},  {"mdash", 0x2014},     {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A},     {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bdquo", 0x201E},     {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"bull", 0x2022},      {"hellip", 0x2026},
    {"permil", 0x2030}, {"lsaquo", 0x2039},    {"rsaquo", 0x203A},
    {"euro", 0x20AC},   {"trade", 0x2122},     {"larr", 0x2190},
    {"uarr", 0x2191},   {"rarr", 0x2192},      {"darr", 0x2193},
    {"OElig", 0x152},   {"oelig", 0x153},      {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},       {"fnof", 0x192},
    {"circ", 0x2C6},    {"tilde", 0x2DC},      {"ensp", 0x2002},
    {"emsp", 0x2003},   {"thinsp", 0x2009},    {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"lrm", 0x200E},       {"rlm", 0x200F},
};

struct ReferenceTables
{
    QHash<QByteArray, char32_t> withSemicolon; // every name
    QHash<QByteArray, char32_t> legacy;        // the names decoded without ";" as well
    qsizetype longestLegacy = 0;
};

const ReferenceTables &referenceTables()
{
    static const ReferenceTables tables = [] {
        ReferenceTables t;
        for (const NamedReference &r : kLegacyReferences) {
            t.withSemicolon.insert(QByteArray(r.name), r.codePoint);
            t.legacy.insert(QByteArray(r.name), r.codePoint);
            t.longestLegacy = qMax<qsizetype>(t.longestLegacy, qsizetype(std::strlen(r.name)));
        }
        for (const NamedReference &r : kOtherReferences)
            t.withSemicolon.insert(QByteArray(r.name), r.codePoint);
        return t;
    }();
    return tables;
}

// What browsers make of the numbers 0x80 to 0x9F: the windows-1252 characters
// old pages meant by them (0 where that code page has none).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t numericReference(quint32 value)
{
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0)
        return kWindows1252[value - 0x80];
    return value;
}

// Decodes the character references of an attribute value as an HTML parser
// does; whatever is not a reference stays byte for byte.
QByteArray decodeReferences(QByteArrayView raw)
{
    const qsizetype n = raw.size();
    QByteArray out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const char c = raw[i];
        if (c == '\0') {
            appendUtf8(out, 0xFFFD); // as the parser replaces a NUL in an attribute
            ++i;
            continue;
        }
        if (c != '&') {
            const qsizetype next = raw.indexOf('&', i);
            const qsizetype end = next < 0 ? n : next;
            // NULs are rare: copy whole stretches, then look again where one stands.
            const void *nul = std::memchr(raw.data() + i, 0, size_t(end - i));
            const qsizetype stop = nul ? static_cast<const char *>(nul) - raw.data() : end;
            out.append(raw.data() + i, stop - i);
            i = stop;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && raw[j] == '#') {
            ++j;
            const bool hex = j < n && (raw[j] == 'x' || raw[j] == 'X');
            if (hex)
                ++j;
            const qsizetype digitsAt = j;
            quint32 value = 0;
            while (j < n && (hex ? hexValue(raw[j]) >= 0 : isDigit(raw[j]))) {
                const int digit = hex ? hexValue(raw[j]) : raw[j] - '0';
                // Past U+10FFFF the value no longer matters: it stays there.
                value = qMin<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
                ++j;
            }
            if (j == digitsAt) { // "&#" or "&#x" without digits is no reference
                out.append('&');
                ++i;
                continue;
            }
            if (j < n && raw[j] == ';')
                ++j;
            appendUtf8(out, numericReference(value));
            i = j;
            continue;
        }
        while (j < n && isAlnum(raw[j]))
            ++j;
        const QByteArrayView name = raw.sliced(i + 1, j - i - 1);
        const ReferenceTables &tables = referenceTables();
        if (!name.isEmpty() && j < n && raw[j] == ';') {
            const auto found = tables.withSemicolon.constFind(name.toByteArray());
            if (found != tables.withSemicolon.cend()) {
                appendUtf8(out, found.value());
                i = j + 1;
                continue;
            }
        }
        // Without ";" only a legacy name counts, and in an attribute not when
        // a letter, a digit or "=" follows it: "?a=1&copy=2" keeps its "&copy".
        bool decoded = false;
        if (!name.isEmpty() && name.size() <= tables.longestLegacy
            && !(j < n && (raw[j] == '=' || raw[j] == ';'))) {
            const auto found = tables.legacy.constFind(name.toByteArray());
            if (found != tables.legacy.cend()) {
                appendUtf8(out, found.value());
                i = j;
                decoded = true;
            }
        }
        if (!decoded) {
            out.append('&');
            ++i;
        }
    }
    return out;
}

// What the address parser drops: leading and trailing controls and blanks,
// and every tab and line break.
QByteArray cleanedValue(QByteArrayView value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && static_cast<unsigned char>(value[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) <= 0x20)
        --end;
    QByteArray out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const char c = value[i];
        if (c != '\t' && c != '\n' && c != '\r')
            out.append(c);
    }
    return out;
}

// ---------------------------------------------------------------- the value found

bool isAttributeNameStart(char c)
{
    return isAlpha(c) || c == '_' || c == ':' || c == '@';
}

bool isAttributeNameChar(char c)
{
    return isAttributeNameStart(c) || isDigit(c) || c == '-';
}

// Whether text reads as the rest of a tag's attributes (` title=x`,
// ` target=_blank download`, ` class=` cut at its quote by the scan).
bool looksLikeAttributes(QByteArrayView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // A '/' may close the tag after a blank (`<link href=a.css rel=stylesheet />`).
    auto skipBlanks = [&] {
        while (i < n && isHtmlBlank(text[i]))
            ++i;
        if (i + 1 == n && text[i] == '/')
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i == n)
            return true;
        if (!isAttributeNameStart(text[i]))
            return false;
        while (i < n && isAttributeNameChar(text[i]))
            ++i;
        const qsizetype afterName = i;
        while (i < n && isHtmlBlank(text[i]))
            ++i;
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && isHtmlBlank(text[i]))
                ++i;
            if (i < n && text[i] == '\'') {
                const qsizetype close = text.indexOf('\'', i + 1);
                if (close < 0)
                    return true;
                i = close + 1;
            } else {
                while (i < n && !isHtmlBlank(text[i]))
                    ++i;
            }
        } else {
            i = afterName;
        }
        if (i < n && !isHtmlBlank(text[i]))
            return false;
    }
}

// Whether what follows a blank in the text found ends an unquoted value there:
// it begins with another attribute and its "=" (` title=x`), or it is the
// tag's closing slash. A word without "=" after it (`User Guide`, `a b`) is
// far more often the rest of a quoted value than an attribute of its own.
bool endsUnquotedValue(QByteArrayView rest)
{
    const qsizetype n = rest.size();
    qsizetype i = 0;
    while (i < n && isHtmlBlank(rest[i]))
        ++i;
    if (i + 1 == n && rest[i] == '/')
        return true;
    if (i == n || !isAttributeNameStart(rest[i]))
        return false;
    while (i < n && isAttributeNameChar(rest[i]))
        ++i;
    while (i < n && isHtmlBlank(rest[i]))
        ++i;
    return i < n && rest[i] == '=' && looksLikeAttributes(rest);
}

// The attribute's raw value within what the scan found after "href" and its
// one character; nothing when the text holds none (`href = "x"` gives "= ",
// the scan having stopped at the value's opening quote).
std::optional<QByteArrayView> rawValue(QByteArrayView found)
{
    const qsizetype n = found.size();
    qsizetype i = 0;
    while (i < n && isHtmlBlank(found[i]))
        ++i;
    // "href = x": the scan's one character was the blank, so the "=" is here.
    if (i < n && found[i] == '=') {
        ++i;
        while (i < n && isHtmlBlank(found[i]))
            ++i;
    }
    // Blanks alone are what is left of `href= "x"` as often as of `href=" "`:
    // either way no address can be told from them. Only `href=""` leaves nothing.
    if (i == n && n > 0)
        return std::nullopt;
    if (i < n && found[i] == '\'') {
        const qsizetype close = found.indexOf('\'', i + 1);
        return found.sliced(i + 1, (close < 0 ? n : close) - i - 1);
    }
    // Unquoted values end at a blank, but the scan also drops the opening
    // double quote of a quoted one, whose blanks belong to it: what follows
    // the blank tells the two apart.
    qsizetype blank = i;
    while (blank < n && !isHtmlBlank(found[blank]))
        ++blank;
    if (blank < n && endsUnquotedValue(found.sliced(blank)))
        return found.sliced(i, blank - i);
    return found.sliced(i);
}

// ---------------------------------------------------------------- addresses

enum class EncodeSet { Fragment, Query, Path, Userinfo };

bool needsEncoding(unsigned char c, EncodeSet set)
{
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

void appendEncoded(QByteArray &out, QByteArrayView text, EncodeSet set)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEncoding(c, set)) {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xF]);
        } else {
            out.append(ch);
        }
    }
}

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
    QList<QByteArray> path;
    QByteArray query;
    QByteArray fragment;
    bool hasQuery = false;
    bool hasFragment = false;

    QByteArray serialised() const
    {
        QByteArray out = scheme + "://";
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
        if (isDoubleDot(segment)) {
            if (!path.isEmpty())
                path.removeLast();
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
    for (int k = 0; k < 8; ++k)
        pieces[k] = quint16((bytes[2 * k] << 8) | bytes[2 * k + 1]);
    // The longest run of two or more zero pieces, the first of equal ones, becomes "::".
    int bestAt = -1;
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
            out += k == 0 ? "::" : ":";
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
    quint64 value = 0;
    for (const char c : part) {
        const int digit = hexValue(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        value = qMin<quint64>(value * quint64(radix) + quint64(digit), quint64(1) << 40);
    }
    return value;
}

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
    if (!last.isEmpty() && std::all_of(last.begin(), last.end(), isDigit))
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
    if (numbers.last() >= (quint64(1) << (8 * (5 - numbers.size()))))
        return std::nullopt;
    quint64 value = numbers.last();
    for (qsizetype k = 0; k + 1 < numbers.size(); ++k)
        value += numbers[k] << (8 * (3 - k));
    return QByteArray::number((value >> 24) & 0xFF) + '.' + QByteArray::number((value >> 16) & 0xFF)
           + '.' + QByteArray::number((value >> 8) & 0xFF) + '.' + QByteArray::number(value & 0xFF);
}

bool isForbiddenInDomain(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

// The host as sent: lower case, a name that is no ASCII in its ACE form,
// numeric IPv4 forms as four decimal numbers; nothing when it is no host.
std::optional<QByteArray> parsedHost(QByteArrayView text)
{
    if (text.startsWith('[')) {
        if (!text.endsWith(']') || text.size() < 3)
            return std::nullopt;
        return ipv6Host(text.sliced(1, text.size() - 2));
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.toByteArray());
    QByteArray host;
    const bool ascii =
        std::all_of(decoded.begin(), decoded.end(), [](char c) { return (c & 0x80) == 0; });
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
    if (endsInNumber(host))
        return ipv4Host(host);
    return host;
}

// Reads "user:password@host:port" and what follows it into address.
bool parseAuthorityAndRest(Address &address, QByteArrayView text)
{
    qsizetype end = 0;
    while (end < text.size() && !isSlash(text[end]) && text[end] != '?' && text[end] != '#')
        ++end;
    QByteArrayView authority = text.first(end);
    const QByteArrayView rest = text.sliced(end);

    address.username.clear();
    address.password.clear();
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QByteArrayView userinfo = authority.first(at);
        const qsizetype colon = userinfo.indexOf(':');
        appendEncoded(address.username, colon < 0 ? userinfo : userinfo.first(colon),
                      EncodeSet::Userinfo);
        if (colon >= 0)
            appendEncoded(address.password, userinfo.sliced(colon + 1), EncodeSet::Userinfo);
        authority = authority.sliced(at + 1);
    }

    // The port's colon is the last one outside an IPv6 address's brackets.
    qsizetype colon = -1;
    bool inBrackets = false;
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[')
            inBrackets = true;
        else if (authority[i] == ']')
            inBrackets = false;
        else if (authority[i] == ':' && !inBrackets) {
            colon = i;
            break;
        }
    }
    const QByteArrayView hostText = colon < 0 ? authority : authority.first(colon);
    address.port = -1;
    if (colon >= 0) {
        const QByteArrayView portText = authority.sliced(colon + 1);
        quint32 port = 0;
        for (const char c : portText) {
            if (!isDigit(c))
                return false;
            port = qMin<quint32>(port * 10 + quint32(c - '0'), 100000);
        }
        if (port > 65535)
            return false;
        const quint32 own = address.scheme == "https" ? 443 : 80;
        if (!portText.isEmpty() && port != own)
            address.port = int(port);
    }
    const std::optional<QByteArray> host = parsedHost(hostText);
    if (!host)
        return false;
    address.host = *host;

    const qsizetype pathStop = pathEnd(rest);
    address.path.clear();
    // The slash that begins the path is not part of its first segment.
    const QByteArrayView pathText = rest.first(pathStop);
    appendPath(address.path, pathText.isEmpty() ? pathText : pathText.sliced(1));
    takeQueryAndFragment(address, rest.sliced(pathStop));
    return true;
}

std::optional<QByteArray> schemeOf(QByteArrayView value)
{
    if (value.isEmpty() || !isAlpha(value[0]))
        return std::nullopt;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ':')
            return value.first(i).toByteArray().toLower();
        if (!isAlnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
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
    if (isSlash(value[0]) && value.size() > 1 && isSlash(value[1])) {
        qsizetype from = 0;
        while (from < value.size() && isSlash(value[from]))
            ++from;
        if (!parseAuthorityAndRest(address, value.sliced(from)))
            return std::nullopt;
        return address;
    }
    if (value[0] == '?' || value[0] == '#') {
        takeQueryAndFragment(address, value);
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
    if (const std::optional<QByteArray> scheme = schemeOf(value)) {
        if (!isHttp(*scheme))
            return std::nullopt;
        QByteArrayView rest = value.sliced(scheme->size() + 1);
        // "http:page.html" or "http:/page.html" on an http page is relative to it.
        if (base && base->scheme == *scheme)
            return resolvedRelative(rest, *base);
        while (!rest.isEmpty() && isSlash(rest[0]))
            rest = rest.sliced(1);
        Address address;
        address.scheme = *scheme;
        if (!parseAuthorityAndRest(address, rest))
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
            && !(i + 2 < serialised.size() && hexValue(serialised[i + 1]) >= 0
                 && hexValue(serialised[i + 2]) >= 0))
            encoded.append("25");
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

std::optional<Address> addressOf(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QByteArray encoded = cleanedValue(url.toEncoded());
    if (!isHttp(schemeOf(encoded).value_or(QByteArray())))
        return std::nullopt;
    return parsedAddress(encoded, std::nullopt);
}

// The base taken apart once for the many hyperlinks of one document.
std::optional<Address> cachedAddressOf(const QUrl &base)
{
    thread_local QUrl lastUrl;
    thread_local std::optional<Address> lastAddress;
    if (lastUrl != base) {
        lastUrl = base;
        lastAddress = addressOf(base);
    }
    return lastAddress;
}

} // namespace

std::optional<QByteArray> attributeValue(QByteArrayView found)
{
    const std::optional<QByteArrayView> raw = rawValue(found);
    if (!raw)
        return std::nullopt;
    return cleanedValue(decodeReferences(*raw));
}

QUrl documentBase(const QString &finalAddress, const std::optional<QByteArray> &baseHref)
{
    const std::optional<Address> final =
        parsedAddress(cleanedValue(finalAddress.toUtf8()), std::nullopt);
    if (baseHref) {
        const QByteArray value = cleanedValue(*baseHref);
        const std::optional<QByteArray> scheme = schemeOf(value);
        if (!scheme || isHttp(*scheme)) {
            if (const std::optional<Address> base = parsedAddress(value, final))
                return urlOf(*base);
        }
    }
    if (final)
        return urlOf(*final);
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

// ---------------------------------------------------------------- BaseFinder

namespace {

enum Phase {
    Searching, // for the next '<'
    Opened,    // a '<' passed: is it "<base" and a blank, '/' or '>', or "<!--"?
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    QuotedValue,
    UnquotedValue,
    AfterQuotedValue,
    Comment,
};

// A <base> tag longer than this is given up (the scan goes on behind it), so
// that a page that never closes one cannot make the finder keep it all.
constexpr qsizetype kTagLimit = 16 * 1024;

constexpr char kBase[] = "base";

// Whether the bytes after a '<' begin "base" (any letter case) or "!--", as
// far as there are any: the ones still missing come in the next piece.
bool mayOpen(const char *rest, qsizetype length)
{
    bool base = true;
    bool comment = true;
    for (qsizetype k = 0; k < qMin<qsizetype>(length, 4); ++k) {
        base = base && lower(rest[k]) == kBase[k];
        comment = comment && (k == 3 || rest[k] == "!--"[k]);
    }
    return base || comment;
}

#ifdef QUORVANE_BASE_AVX2
// One bit for each of the 32 positions from s where a '<' stands before a
// 'b', 'B' or '!'.
__attribute__((target("avx2"))) inline unsigned openings256(const char *s)
{
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 1));
    const __m256i opens = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_or_si256(next, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('b')),
        _mm256_cmpeq_epi8(next, _mm256_set1_epi8('!')));
    return unsigned(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('<')), opens)));
}

// findOpening() in whole steps of 64 positions from j on: the opening, or n
// with j moved to where the steps ended.
__attribute__((target("avx2"))) qsizetype findOpeningAvx2(const char *s, qsizetype &j, qsizetype n)
{
    for (; j + 64 + 4 <= n; j += 64) {
        for (quint64 mask = openings256(s + j) | (quint64(openings256(s + j + 32)) << 32);
             mask != 0; mask &= mask - 1) {
            const qsizetype at = j + std::countr_zero(mask);
            if (mayOpen(s + at + 1, 4))
                return at;
        }
    }
    return n;
}

bool haveAvx2()
{
    // Asked once; the processor's features may not be read yet while static
    // objects are being constructed.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

// The first '<' in [from, n) that opens a <base> or a comment: followed by
// "base" (any letter case) or "!--", or by a beginning of them that the piece
// ends in. Positions are sifted for a '<' before a 'b', 'B' or '!' many at a
// time, and those few are tested in place, so that other tags, <b> and <br>
// among them, never stop the search.
qsizetype findOpening(const char *s, qsizetype from, qsizetype n)
{
    qsizetype j = from;
#ifdef QUORVANE_BASE_AVX2
    if (haveAvx2()) {
        if (const qsizetype at = findOpeningAvx2(s, j, n); at != n)
            return at;
    }
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i open = _mm_set1_epi8('<');
    const __m128i b = _mm_set1_epi8('b');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    auto openings = [&](qsizetype at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 1));
        // Only 'B' and 'b' become 'b' with the case bit set.
        const __m128i opens = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, caseBit), b),
                                           _mm_cmpeq_epi8(next, bang));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, open), opens)));
    };
    // The four bytes after each position of a step are there to be tested.
    for (; j + 16 + 4 <= n; j += 16) {
        for (unsigned mask = openings(j); mask != 0; mask &= mask - 1) {
            const qsizetype at = j + std::countr_zero(mask);
            if (mayOpen(s + at + 1, 4))
                return at;
        }
    }
#endif
    for (; j < n; ++j) {
        if (s[j] == '<' && mayOpen(s + j + 1, n - j - 1))
            return j;
    }
    return n;
}

} // namespace

void BaseFinder::feed(QByteArrayView piece)
{
    if (m_done)
        return;
    const char *s = piece.data();
    const qsizetype n = piece.size();
    qsizetype i = 0;
    while (i < n && !m_done) {
        switch (m_phase) {
        case Searching: {
            const qsizetype at = findOpening(s, i, n);
            if (at == n)
                return;
            i = at + 1;
            m_phase = Opened;
            m_openedBytes = 0;
            break;
        }
        case Opened: {
            const char c = s[i];
            const int k = m_openedBytes;
            bool matches;
            if (k == 0)
                matches = c == '!' || lower(c) == 'b';
            else if (m_openedComment)
                matches = c == '-';
            else if (k < 4)
                matches = lower(c) == kBase[k];
            else
                matches = isHtmlBlank(c) || c == '/' || c == '>';
            if (!matches) {
                m_phase = Searching; // c may itself be a '<'
                break;
            }
            ++i;
            if (k == 0)
                m_openedComment = c == '!';
            m_openedBytes = k + 1;
            if (m_openedComment && m_openedBytes == 3) {
                m_phase = Comment;
                m_commentBytes = 0;
            } else if (!m_openedComment && m_openedBytes == 5) {
                m_tagBytes = 0;
                m_tagHasHref = false;
                m_capturing = false;
                m_value.clear();
                m_phase = c == '>' ? Searching : BeforeAttributeName;
            }
            break;
        }
        case Comment:
            feedComment(s, i, n);
            break;
        default:
            feedTag(s, i, n);
            break;
        }
    }
}

// Inside a comment: up to its "-->" (or "--!>"; "<!-->" and "<!--->" end at once).
void BaseFinder::feedComment(const char *s, qsizetype &i, qsizetype n)
{
    const qsizetype start = i;
    while (i < n) {
        const void *close = std::memchr(s + i, '>', size_t(n - i));
        const qsizetype at = close ? static_cast<const char *>(close) - s : n;
        if (!close)
            break;
        // The body's bytes before the '>', nearest first: this piece's, then the tail's.
        const qsizetype bodyBefore = m_commentBytes + (at - start);
        auto byteBack = [&](qsizetype back) -> char {
            if (at - back >= start)
                return s[at - back];
            return m_commentTail[3 - (back - (at - start))];
        };
        bool ends = false;
        if (bodyBefore == 0)
            ends = true;
        else if (bodyBefore == 1)
            ends = byteBack(1) == '-';
        else if (byteBack(1) == '-' && byteBack(2) == '-')
            ends = true;
        else if (bodyBefore >= 3 && byteBack(1) == '!' && byteBack(2) == '-' && byteBack(3) == '-')
            ends = true;
        i = at + 1;
        if (ends) {
            m_phase = Searching;
            return;
        }
    }
    // Keep the last three bytes of the body for a "-->" split across pieces.
    for (qsizetype k = qMax(start, n - 3); k < n; ++k) {
        m_commentTail[0] = m_commentTail[1];
        m_commentTail[1] = m_commentTail[2];
        m_commentTail[2] = s[k];
    }
    m_commentBytes = qMin<qsizetype>(m_commentBytes + (n - start), 3);
    i = n;
}

void BaseFinder::nameEnded()
{
    m_capturing = m_nameMatches && m_nameLength == 4 && !m_tagHasHref;
    if (m_capturing) {
        m_tagHasHref = true; // an href without a value counts, as an empty one
        m_value.clear();
    }
}

void BaseFinder::tagEnded()
{
    m_capturing = false;
    if (m_tagHasHref) {
        m_href = cleanedValue(decodeReferences(m_value));
        m_done = true;
        m_value = QByteArray();
        return;
    }
    m_phase = Searching;
}

// Inside a <base> tag: its attributes as an HTML parser reads them.
void BaseFinder::feedTag(const char *s, qsizetype &i, qsizetype n)
{
    auto startName = [this](char c) {
        m_phase = AttributeName;
        m_nameLength = 1;
        m_nameMatches = lower(c) == 'h';
    };
    while (i < n && !m_done && m_phase != Searching) {
        if (++m_tagBytes > kTagLimit) {
            m_phase = Searching;
            m_capturing = false;
            m_value = QByteArray();
            return;
        }
        const char c = s[i++];
        switch (m_phase) {
        case BeforeAttributeName:
            if (c == '>')
                tagEnded();
            else if (!isHtmlBlank(c) && c != '/')
                startName(c);
            break;
        case AttributeName:
            if (isHtmlBlank(c)) {
                nameEnded();
                m_phase = AfterAttributeName;
            } else if (c == '/') {
                nameEnded();
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (c == '>') {
                nameEnded();
                tagEnded();
            } else if (c == '=') {
                nameEnded();
                m_phase = BeforeAttributeValue;
            } else {
                m_nameMatches = m_nameMatches && m_nameLength < 4
                                && lower(c) == "href"[m_nameLength];
                ++m_nameLength;
            }
            break;
        case AfterAttributeName:
            if (c == '=') {
                m_phase = BeforeAttributeValue;
            } else if (c == '>') {
                tagEnded();
            } else if (c == '/') {
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (!isHtmlBlank(c)) {
                m_capturing = false;
                startName(c);
            }
            break;
        case BeforeAttributeValue:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_phase = QuotedValue;
            } else if (c == '>') {
                tagEnded();
            } else if (!isHtmlBlank(c)) {
                m_phase = UnquotedValue;
                if (m_capturing)
                    m_value.append(c);
            }
            break;
        case QuotedValue:
            if (c == m_quote) {
                m_capturing = false;
                m_quote = 0;
                m_phase = AfterQuotedValue;
            } else if (m_capturing) {
                m_value.append(c);
            }
            break;
        case UnquotedValue:
            if (isHtmlBlank(c)) {
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (c == '>') {
                tagEnded();
            } else if (m_capturing) {
                m_value.append(c);
            }
            break;
        case AfterQuotedValue:
            if (c == '>') {
                tagEnded();
            } else if (isHtmlBlank(c) || c == '/') {
                m_phase = BeforeAttributeName;
            } else {
                startName(c);
            }
            break;
        default:
            break;
        }
    }
}

void BaseFinder::finish()
{
    // A tag the document ends in is no tag.
    m_done = true;
    m_value = QByteArray();
}

void BaseFinder::reset()
{
    *this = BaseFinder();
}

} // namespace links
