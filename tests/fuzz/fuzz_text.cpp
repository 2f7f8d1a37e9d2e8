// The text box's bytes: shown as text and encoded again they come back
// unchanged (for a multi-line view too), valid UTF-8 is shown as Qt decodes
// it, text typed into the view is its own UTF-8, and lower-casing keeps the
// bytes that are not UTF-8.
//
// The same input is read twice: as bytes, and as UTF-16 code units (pairs of
// bytes, low byte first) for text coming from the screen.

#include "fuzzcheck.h"

#include "text/displaytext.h"

#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr char32_t kEscapeBase = 0x10FF00;  // byte b is shown as kEscapeBase + b
constexpr char32_t kEscapeFirst = 0x10FF80; // the escapes of the bytes 0x80 to 0xFF

bool inRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence at s[i] (the table of RFC 3629),
// or 0; its code point goes to *cp.
qsizetype utf8Sequence(QByteArrayView s, qsizetype i, char32_t *cp)
{
    auto at = [&](qsizetype k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    const unsigned char c = at(0);
    qsizetype len = 0;
    if (c < 0x80)
        len = 1;
    else if (inRange(c, 0xC2, 0xDF) && inRange(at(1), 0x80, 0xBF))
        len = 2;
    else if ((c == 0xE0 && inRange(at(1), 0xA0, 0xBF))
             || ((inRange(c, 0xE1, 0xEC) || inRange(c, 0xEE, 0xEF)) && inRange(at(1), 0x80, 0xBF))
             || (c == 0xED && inRange(at(1), 0x80, 0x9F)))
        len = inRange(at(2), 0x80, 0xBF) ? 3 : 0;
    else if ((c == 0xF0 && inRange(at(1), 0x90, 0xBF))
             || (inRange(c, 0xF1, 0xF3) && inRange(at(1), 0x80, 0xBF))
             || (c == 0xF4 && inRange(at(1), 0x80, 0x8F)))
        len = inRange(at(2), 0x80, 0xBF) && inRange(at(3), 0x80, 0xBF) ? 4 : 0;
    if (len == 0)
        return 0;
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = c & kLeadMask[len];
    for (qsizetype k = 1; k < len; ++k)
        value = (value << 6) | (at(k) & 0x3F);
    *cp = value;
    return len;
}

// The code points of the text, or empty when it holds a lone surrogate.
bool codePoints(QStringView text, std::vector<char32_t> *out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out->push_back(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            return false;
        } else {
            out->push_back(u);
        }
    }
    return true;
}

std::vector<char32_t> escapesIn(QStringView text)
{
    std::vector<char32_t> all;
    fuzzcheck::require(codePoints(text, &all), "shown text is well-formed UTF-16");
    std::vector<char32_t> escapes;
    for (const char32_t cp : all) {
        if (cp >= kEscapeFirst)
            escapes.push_back(cp);
    }
    return escapes;
}

void checkBytes(QByteArrayView bytes)
{
    const QString shown = text::toDisplay(bytes);
    fuzzcheck::requireSame(text::fromDisplay(shown), bytes, "fromDisplay(toDisplay(b)) == b");

    // What each byte should turn into: its character where it begins valid
    // UTF-8 outside the escape range, else its own escape.
    QString expected;
    bool validOutsideEscapes = true;
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const qsizetype len = utf8Sequence(bytes, i, &cp);
        if (len > 0 && cp < kEscapeFirst) {
            // QChar::fromUcs4, not QString::fromUcs4: the latter takes a
            // U+FEFF for a byte order mark and drops it.
            expected.append(QChar::fromUcs4(cp));
            i += len;
        } else {
            const char32_t escape = kEscapeBase + static_cast<unsigned char>(bytes[i]);
            expected.append(QChar::fromUcs4(escape));
            validOutsideEscapes = false;
            ++i;
        }
    }
    if (shown != expected) {
        fuzzcheck::printBytes("input", bytes);
        fuzzcheck::requireSame(shown.toUtf8(), expected.toUtf8(), "toDisplay() per byte");
    }
    if (validOutsideEscapes) {
        // Told to: QString::fromUtf8 would drop a leading byte order mark.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString decoded = utf8(bytes);
        fuzzcheck::require(shown == decoded, "toDisplay() decodes valid UTF-8 as Qt does");
    }

    // The form for a multi-line view gives the bytes back too, and holds none
    // of the characters the view would break its lines at.
    QString view;
    text::appendViewText(view, bytes);
    QByteArray viewed;
    text::appendViewBytes(viewed, view);
    fuzzcheck::requireSame(viewed, bytes, "appendViewBytes(appendViewText(b)) == b");
    for (const QChar c : view) {
        fuzzcheck::require(c != QChar::LineSeparator && c != QChar::ParagraphSeparator
                               && c.unicode() != 0xFDD0 && c.unicode() != 0xFDD1,
                           "the view's text holds no break character");
    }

    const QByteArray lowered = text::lower(bytes);
    if (escapesIn(text::toDisplay(lowered)) != escapesIn(shown)) {
        fuzzcheck::printBytes("lowered", lowered);
        fuzzcheck::requireSame(lowered, bytes, "lower() keeps the bytes that are not UTF-8");
    }
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        QByteArray plain = bytes.toByteArray();
        for (char &c : plain) {
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
        fuzzcheck::requireSame(lowered, plain, "lower() of ASCII");
    }
}

void checkText(QByteArrayView input)
{
    QString text;
    for (qsizetype i = 0; i + 1 < input.size(); i += 2) {
        const auto low = static_cast<unsigned char>(input[i]);
        const auto high = static_cast<unsigned char>(input[i + 1]);
        text.append(QChar(char16_t(low | (high << 8))));
    }
    const QByteArray bytes = text::fromDisplay(text);
    std::vector<char32_t> all;
    if (!codePoints(text, &all))
        return; // a lone surrogate has no bytes of its own: nothing to come back to
    // Typed into the view, every character is its own UTF-8, escapes included.
    QByteArray typed;
    text::appendTypedBytes(typed, text);
    fuzzcheck::requireSame(typed, text.toUtf8(), "appendTypedBytes() of text is its UTF-8");
    for (const char32_t cp : all) {
        if (cp >= kEscapeFirst)
            return; // escapes stand for bytes, which may join into other characters
    }
    fuzzcheck::requireSame(bytes, text.toUtf8(), "fromDisplay() of text without escapes is UTF-8");
    if (text::toDisplay(bytes) != text)
        fuzzcheck::fail("toDisplay(fromDisplay(t)) == t for text without escapes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Characters, each alone, where random bytes seldom reach: those that have
    // a case (all in the first two planes), and the last plane, whose top end
    // holds the escapes.
    auto checkCharacters = [](char32_t first, char32_t last) {
        for (char32_t cp = first; cp <= last; ++cp) {
            if (cp < 0xD800 || cp > 0xDFFF)
                checkBytes(QStringView(QChar::fromUcs4(cp)).toUtf8());
        }
    };
    checkCharacters(0x80, 0x1FFFF);
    checkCharacters(0x100000, 0x10FFFF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkBytes(input);
    checkText(input);
    return 0;
}
