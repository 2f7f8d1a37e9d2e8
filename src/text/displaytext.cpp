#include "text/displaytext.h"

#include "text/ascii.h"

#include <iterator>

namespace text {
namespace {

constexpr char32_t kEscapeBase = 0x10FF00; // escape for byte b is kEscapeBase + b
constexpr char32_t kEscapeFirst = kEscapeBase + 0x80;

// What a multi-line view shows for the characters it would take for breaks.
constexpr char32_t kViewBreaks[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1};
// Entry k of kViewBreaks is shown as kStandInFirst + k, and the way back uses the same index, so
// both directions depend on the order of the table.
constexpr char32_t kStandInFirst = kEscapeBase + 1;
constexpr char32_t kStandInLast = kStandInFirst + std::size(kViewBreaks) - 1;

// A character's UTF-8 sequence: its length in bytes and the character.
struct Sequence
{
    qsizetype length = 0; // 0: no valid sequence
    char32_t codePoint = 0;
};

// The valid UTF-8 sequence at s[i]; none when the byte there cannot start one.
// A genuine character from `reserved` up counts as invalid, so that its bytes
// are escaped one by one and never mistaken for escapes.
Sequence validSequence(const unsigned char *s, qsizetype i, qsizetype n, char32_t reserved)
{
    const unsigned char c = s[i];
    auto cont = [&](qsizetype k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (c < 0x80)
        return {1, c};
    // 0xC0 and 0xC1 could only start overlong forms of ASCII characters, so two-byte sequences
    // begin at 0xC2.
    if (c >= 0xC2 && c <= 0xDF && cont(1))
        return {2, (char32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F)};
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6)
                            | (s[i + 2] & 0x3F);
        // Refuses overlong forms such as E0 80 80, and the surrogates, which UTF-8 may not encode.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        return {3, cp};
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12)
                            | (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
        // Only this branch compares with reserved, as both limits in use lie far above U+FFFF.
        if (cp < 0x10000 || cp > 0x10FFFF || cp >= reserved)
            return {};
        return {4, cp};
    }
    return {};
}

void appendCodePoint(QString &text, char32_t cp)
{
    if (cp < 0x10000) {
        text.append(QChar(char16_t(cp)));
    } else {
        text.append(QChar(QChar::highSurrogate(cp)));
        text.append(QChar(QChar::lowSurrogate(cp)));
    }
}

} // namespace

void appendUtf8(QByteArray &bytes, char32_t cp)
{
    if (cp < 0x80) {
        bytes.append(char(cp));
    } else if (cp < 0x800) {
        bytes.append(char(0xC0 | (cp >> 6)));
        bytes.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        bytes.append(char(0xE0 | (cp >> 12)));
        bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
        bytes.append(char(0x80 | (cp & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (cp >> 18)));
        bytes.append(char(0x80 | ((cp >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
        bytes.append(char(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Shows the bytes after the end of text; for a view, reserving the stand-ins' range too.
template<bool ForView>
void appendShown(QString &text, QByteArrayView bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    const char32_t reserved = ForView ? kEscapeBase : kEscapeFirst;
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            text.append(QChar(char16_t(s[i])));
            ++i;
            continue;
        }
        const Sequence sequence = validSequence(s, i, n, reserved);
        if (sequence.length == 0) {
            appendCodePoint(text, kEscapeBase + s[i]);
            // Only the one byte is passed over, so the next gets its own chance to start a
            // sequence: C3 41 becomes an escape for C3 followed by a plain A.
            ++i;
        } else {
            appendCodePoint(text, ForView ? viewCharacter(sequence.codePoint) : sequence.codePoint);
            i += sequence.length;
        }
    }
}

enum class Encoded { Display, View, Typed };

template<Encoded From>
void appendEncoded(QByteArray &bytes, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes.append(char(u));
            continue;
        }
        char32_t cp = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD; // a lone surrogate has no bytes of its own
        }
        // Typed text has to be singled out before the range tests: U+10FFE9 is a real character of
        // four bytes there, but stands for the single byte 0xE9 in the other two forms.
        if (From == Encoded::Typed)
            appendUtf8(bytes, cp);
        else if (cp >= kEscapeFirst && cp <= kEscapeBase + 0xFF)
            bytes.append(char(cp - kEscapeBase));
        else if (From == Encoded::View && cp >= kStandInFirst && cp <= kStandInLast)
            appendUtf8(bytes, kViewBreaks[cp - kStandInFirst]);
        else
            appendUtf8(bytes, cp);
    }
}

} // namespace

QString toDisplay(QByteArrayView bytes)
{
    QString text;
    // A starting size, not a limit: an escaped byte takes two UTF-16 units.
    text.reserve(bytes.size());
    appendShown<false>(text, bytes);
    return text;
}

QByteArray fromDisplay(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    appendEncoded<Encoded::Display>(bytes, text);
    return bytes;
}

void appendViewText(QString &text, QByteArrayView bytes)
{
    appendShown<true>(text, bytes);
}

void appendViewBytes(QByteArray &bytes, QStringView text)
{
    appendEncoded<Encoded::View>(bytes, text);
}

void appendTypedBytes(QByteArray &bytes, QStringView text)
{
    appendEncoded<Encoded::Typed>(bytes, text);
}

bool isReserved(char32_t c)
{
    return c >= kEscapeBase && c <= kEscapeBase + 0xFF;
}

char32_t viewCharacter(char32_t c)
{
    if (c < 0x2028)
        return c;
    for (std::size_t k = 0; k < std::size(kViewBreaks); ++k) {
        if (kViewBreaks[k] == c)
            return kStandInFirst + char32_t(k);
    }
    return c;
}

QByteArray lower(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return lowerAscii(bytes);
    // Escapes are private-use characters without letter case, so toLower() leaves them alone and
    // their bytes return unchanged. The length can change, though: the Kelvin sign U+212A has
    // three bytes and becomes the one byte k.
    return fromDisplay(toDisplay(bytes).toLower());
}

} // namespace text
