#include "report/attributevalue.h"

#include "report/characterreferences.h"
#include "text/ascii.h"

namespace {

bool isAttributeNameStart(char c)
{
    return text::isAsciiLetter(c) || c == '_' || c == ':' || c == '@';
}

bool isAttributeNameChar(char c)
{
    return isAttributeNameStart(c) || text::isAsciiDigit(c) || c == '-';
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

} // namespace

std::optional<QByteArray> attributeValue(QByteArrayView found)
{
    const std::optional<QByteArrayView> raw = rawValue(found);
    if (!raw)
        return std::nullopt;
    return decodedAttributeValue(*raw);
}

QByteArray decodedAttributeValue(QByteArrayView raw)
{
    return trimmedAddressText(decodeCharacterReferences(raw));
}

QByteArray trimmedAddressText(QByteArrayView value)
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
