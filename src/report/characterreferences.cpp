/*
 * Turns the character references in an attribute's raw bytes into UTF-8 text. Two constant name
 * tables are loaded once into hashes, one for names closed by ";" and one for names also taken
 * without it. A single pass from left to right copies plain stretches and, at each "&", tries a
 * number, then a name with ";", then a legacy name. Where none of these fits, the "&" is kept and
 * the bytes after it are read on as plain text. Decoded output is not scanned again, so "&amp;lt;"
 * gives "&lt;" and not "<".
 */
#include "report/characterreferences.h"

#include "text/ascii.h"
#include "text/displaytext.h"

#include <QHash>

#include <cstring>

namespace {

struct NamedReference
{
    // Without its "&" and ";". Case counts: "Dagger" and "dagger" are different characters.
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
    // Length of the longest legacy name, 6 as the table stands ("frac14"); a longer run of letters
    // and digits needs no lookup.
    qsizetype longestLegacy = 0;
};

const ReferenceTables &referenceTables()
{
    // Built on the first call and only read afterwards; the language makes this initialization
    // happen once even when threads race to it.
    static const ReferenceTables tables = [] {
        ReferenceTables t;
        for (const NamedReference &r : kLegacyReferences) {
            // Legacy names go into both hashes, so that "&lt;" is found by the lookup for closed
            // names and has its ";" consumed with it.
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

// Maps a number to the character it stands for: 150 is 0x96, entry 22 of the table, and so becomes
// U+2013.
char32_t numericReference(quint32 value)
{
    // Zero, surrogates and numbers past U+10FFFF become the replacement character; the caller's
    // cap of 0x110000 ends up here too.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0)
        return kWindows1252[value - 0x80];
    // Numbers whose table entry is 0 also come here unchanged: 0x81 stays U+0081.
    return value;
}

} // namespace

QByteArray decodeCharacterReferences(QByteArrayView raw)
{
    const qsizetype n = raw.size();
    QByteArray out;
    // Enough unless the text holds NULs: a reference is at least as long as the UTF-8 it becomes,
    // while a NUL grows from one byte to three.
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const char c = raw[i];
        if (c == '\0') {
            text::appendUtf8(out, 0xFFFD); // as the parser replaces a NUL in an attribute
            ++i;
            continue;
        }
        if (c != '&') {
            const qsizetype next = raw.indexOf('&', i);
            const qsizetype end = next < 0 ? n : next;
            // NULs are rare: copy whole stretches, then look again where one stands.
            const void *nul = std::memchr(raw.data() + i, 0, size_t(end - i));
            // Always past i, because raw[i] is neither a NUL nor "&" here, so the loop moves on
            // with every stretch.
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
            // Capped after each digit, so the next multiplication by 16 stays far below the 32-bit
            // limit however many digits follow.
            quint32 value = 0;
            while (j < n && (hex ? text::hexDigitValue(raw[j]) >= 0 : text::isAsciiDigit(raw[j]))) {
                const int digit = hex ? text::hexDigitValue(raw[j]) : raw[j] - '0';
                // Past U+10FFFF the value no longer matters: it stays there.
                value = qMin<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
                ++j;
            }
            if (j == digitsAt) { // "&#" or "&#x" without digits is no reference
                // Only the "&" is written; the "#" and what follows are copied as plain text in
                // the next round.
                out.append('&');
                ++i;
                continue;
            }
            // The ";" is optional after a number and is swallowed when there: "&#65;B" and "&#65B"
            // both give "AB".
            if (j < n && raw[j] == ';')
                ++j;
            text::appendUtf8(out, numericReference(value));
            i = j;
            continue;
        }
        while (j < n && text::isAsciiAlphanumeric(raw[j]))
            ++j;
        const QByteArrayView name = raw.sliced(i + 1, j - i - 1);
        const ReferenceTables &tables = referenceTables();
        if (!name.isEmpty() && j < n && raw[j] == ';') {
            const auto found = tables.withSemicolon.constFind(name.toByteArray());
            if (found != tables.withSemicolon.cend()) {
                text::appendUtf8(out, found.value());
                i = j + 1;
                continue;
            }
        }
        // Without ";" only a legacy name counts, and in an attribute not when
        // a letter, a digit or "=" follows it: "?a=1&copy=2" keeps its "&copy".
        bool decoded = false;
        // The run ended at j, so no letter or digit can follow and only "=" is left to rule out. A
        // name before ";" has already failed in the table that holds the legacy names too, so a
        // second lookup could not succeed.
        if (!name.isEmpty() && name.size() <= tables.longestLegacy
            && !(j < n && (raw[j] == '=' || raw[j] == ';'))) {
            const auto found = tables.legacy.constFind(name.toByteArray());
            if (found != tables.legacy.cend()) {
                text::appendUtf8(out, found.value());
                // The byte that ended the name is not part of the reference and is read next: "&lt
                // b" gives "< b".
                i = j;
                decoded = true;
            }
        }
        // Moving on by one byte lets a reference right behind this "&" still be decoded: "&&amp;"
        // gives "&&".
        if (!decoded) {
            out.append('&');
            ++i;
        }
    }
    return out;
}
