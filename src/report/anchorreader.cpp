#include "report/anchorreader.h"

#include "report/attributevalue.h"
#include "report/characterreferences.h"
#include "text/ascii.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

// A character reference takes at most this many bytes for each byte it
// gives (&DiacriticalGrave; is 18 for one): a value longer than so many times
// the longest anchor compared cannot decode to one.
constexpr qsizetype kReferenceBytes = 20;
constexpr qsizetype kRawLimitSlack = 16;
// Significant digits past which a numeric reference is beyond U+10FFFF in
// either base.
constexpr int kMostReferenceDigits = 8;

// The elements whose text is no markup: nothing in it is an element.
constexpr const char *kRawTextElements[] = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
};
// Longer than every name above, so that a longer name never matches one.
constexpr int kTagNameKept = 9;

constexpr char kReplacement[] = "\xEF\xBF\xBD";

} // namespace

AnchorReader::AnchorReader(qsizetype longest, std::function<void(QByteArrayView)> found)
    : m_found(std::move(found))
    , m_longest(qMax<qsizetype>(0, longest))
{
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max();
    m_rawLimit = m_longest > (most - kRawLimitSlack) / kReferenceBytes
                     ? most
                     : m_longest * kReferenceBytes + kRawLimitSlack;
}

void AnchorReader::feed(QByteArrayView piece)
{
    const char *s = piece.data();
    const qsizetype n = piece.size();
    qsizetype i = 0;
    while (i < n) {
        switch (m_state) {
        case State::Text:
            i = feedText(s, i, n);
            break;
        case State::QuotedValue:
            i = feedQuoted(s, i, n);
            break;
        case State::RawText:
            i = feedRawText(s, i, n);
            break;
        default:
            step(s[i++]);
            break;
        }
    }
}

qsizetype AnchorReader::feedText(const char *s, qsizetype i, qsizetype n)
{
    const void *open = std::memchr(s + i, '<', size_t(n - i));
    if (!open)
        return n;
    m_state = State::TagOpen;
    return static_cast<const char *>(open) - s + 1;
}

qsizetype AnchorReader::feedQuoted(const char *s, qsizetype i, qsizetype n)
{
    const void *close = std::memchr(s + i, m_quote, size_t(n - i));
    const qsizetype end = close ? static_cast<const char *>(close) - s : n;
    if (m_capture != Capture::None)
        keep(s + i, end - i);
    if (!close)
        return n;
    m_state = State::AfterQuotedValue;
    return end + 1;
}

qsizetype AnchorReader::feedRawText(const char *s, qsizetype i, qsizetype n)
{
    if (m_rawMatched > 0) {
        step(s[i]);
        return i + 1;
    }
    const void *open = std::memchr(s + i, '<', size_t(n - i));
    if (!open)
        return n;
    m_rawMatched = 1;
    return static_cast<const char *>(open) - s + 1;
}

// One byte in the current state; a state that hands the byte on to the next
// one goes round again with it.
void AnchorReader::step(char c)
{
    for (;;) {
        switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::TagOpen;
            return;
        case State::TagOpen:
            if (text::isAsciiLetter(c)) {
                startTag(false, c);
            } else if (c == '!') {
                m_state = State::MarkupOpen;
            } else if (c == '/') {
                m_state = State::EndTagOpen;
            } else if (c == '?') {
                m_state = State::BogusComment;
            } else {
                m_state = State::Text; // the '<' was text; c may open a tag
                continue;
            }
            return;
        case State::EndTagOpen:
            if (text::isAsciiLetter(c)) {
                startTag(true, c);
            } else if (c == '>') {
                m_state = State::Text;
            } else {
                m_state = State::BogusComment;
            }
            return;
        case State::MarkupOpen:
            if (c == '-') {
                m_state = State::MarkupDash;
                return;
            }
            m_state = State::BogusComment;
            continue;
        case State::MarkupDash:
            if (c == '-') {
                m_state = State::Comment;
                m_dashes = 0;
                m_bangAfterDashes = false;
                m_commentBytes = 0;
                return;
            }
            m_state = State::BogusComment;
            continue;
        case State::Comment:
            // Ends at "-->" or "--!>"; "<!-->" and "<!--->" end at once.
            if (c == '>'
                && (m_dashes >= 2 || m_bangAfterDashes
                    || (m_commentBytes == m_dashes && m_commentBytes <= 1))) {
                m_state = State::Text;
                return;
            }
            if (c == '-') {
                m_dashes = m_bangAfterDashes ? 1 : qMin(m_dashes + 1, 2);
                m_bangAfterDashes = false;
            } else {
                m_bangAfterDashes = c == '!' && m_dashes >= 2;
                m_dashes = 0;
            }
            m_commentBytes = qMin(m_commentBytes + 1, 2);
            return;
        case State::BogusComment:
            if (c == '>')
                m_state = State::Text;
            return;
        case State::TagName:
            if (isHtmlBlank(c)) {
                m_state = State::BeforeAttributeName;
            } else if (c == '/') {
                m_state = State::SelfClosing;
            } else if (c == '>') {
                tagEnded();
            } else {
                if (m_tagNameLength < kTagNameKept)
                    m_tagName[m_tagNameLength] = text::lowerAscii(c);
                m_tagNameLength = qMin(m_tagNameLength + 1, kTagNameKept + 1);
            }
            return;
        case State::BeforeAttributeName:
            if (c == '/')
                m_state = State::SelfClosing;
            else if (c == '>')
                tagEnded();
            else if (!isHtmlBlank(c))
                startAttribute(c);
            return;
        case State::AttributeName:
            if (isHtmlBlank(c)) {
                attributeNameEnded();
                m_state = State::AfterAttributeName;
            } else if (c == '/') {
                attributeNameEnded();
                m_state = State::SelfClosing;
            } else if (c == '>') {
                attributeNameEnded();
                tagEnded();
            } else if (c == '=') {
                attributeNameEnded();
                m_state = State::BeforeValue;
            } else {
                if (m_attributeNameLength < 4)
                    m_attributeName[m_attributeNameLength] = text::lowerAscii(c);
                m_attributeNameLength = qMin(m_attributeNameLength + 1, 5);
            }
            return;
        case State::AfterAttributeName:
            if (c == '/') {
                m_state = State::SelfClosing;
            } else if (c == '=') {
                m_state = State::BeforeValue;
            } else if (c == '>') {
                tagEnded();
            } else if (!isHtmlBlank(c)) {
                m_capture = Capture::None;
                startAttribute(c);
            }
            return;
        case State::BeforeValue:
            if (isHtmlBlank(c))
                return;
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::QuotedValue;
                return;
            }
            if (c == '>') {
                tagEnded();
                return;
            }
            m_state = State::UnquotedValue;
            continue;
        case State::QuotedValue:
            if (c == m_quote)
                m_state = State::AfterQuotedValue;
            else if (m_capture != Capture::None)
                keep(&c, 1);
            return;
        case State::UnquotedValue:
            if (isHtmlBlank(c)) {
                m_capture = Capture::None;
                m_state = State::BeforeAttributeName;
            } else if (c == '>') {
                tagEnded();
            } else if (m_capture != Capture::None) {
                keep(&c, 1);
            }
            return;
        case State::AfterQuotedValue:
            m_capture = Capture::None;
            if (isHtmlBlank(c)) {
                m_state = State::BeforeAttributeName;
                return;
            }
            if (c == '/') {
                m_state = State::SelfClosing;
                return;
            }
            if (c == '>') {
                tagEnded();
                return;
            }
            m_state = State::BeforeAttributeName;
            continue;
        case State::SelfClosing:
            if (c == '>') {
                tagEnded();
                return;
            }
            m_state = State::BeforeAttributeName;
            continue;
        case State::RawText:
            if (m_rawMatched == 0) {
                if (c == '<')
                    m_rawMatched = 1;
                return;
            }
            if (m_rawMatched == 1) {
                if (c == '/') {
                    m_rawMatched = 2;
                    return;
                }
            } else if (m_rawMatched < 2 + m_rawEndLength) {
                if (text::lowerAscii(c) == m_rawEnd[m_rawMatched - 2]) {
                    ++m_rawMatched;
                    return;
                }
            } else if (isHtmlBlank(c) || c == '/' || c == '>') {
                // The element's end tag: read as any end tag from here.
                startTag(true, 'x');
                m_rawMatched = 0;
                m_state = State::BeforeAttributeName;
                continue;
            }
            m_rawMatched = 0; // no end tag; c may begin one
            continue;
        }
    }
}

void AnchorReader::startTag(bool endTag, char first)
{
    m_endTag = endTag;
    m_tagName[0] = text::lowerAscii(first);
    m_tagNameLength = 1;
    m_capture = Capture::None;
    m_hasId = false;
    m_hasName = false;
    m_id.resize(0);
    m_name.resize(0);
    m_idTooLong = false;
    m_nameTooLong = false;
    m_state = State::TagName;
}

void AnchorReader::startAttribute(char first)
{
    m_attributeName[0] = text::lowerAscii(first);
    m_attributeNameLength = 1;
    m_capture = Capture::None;
    m_state = State::AttributeName;
}

void AnchorReader::attributeNameEnded()
{
    m_capture = Capture::None;
    if (m_endTag)
        return;
    const QByteArrayView name(m_attributeName, qMin(m_attributeNameLength, 4));
    const bool whole = m_attributeNameLength <= 4;
    m_reference = Reference::None;
    if (whole && name == "id" && !m_hasId) {
        m_hasId = true;
        m_capture = Capture::Id;
    } else if (whole && name == "name" && !m_hasName && m_tagNameLength == 1
               && m_tagName[0] == 'a') {
        m_hasName = true;
        m_capture = Capture::Name;
    }
}

void AnchorReader::keep(const char *bytes, qsizetype length)
{
    QByteArray &value = m_capture == Capture::Id ? m_id : m_name;
    bool &tooLong = m_capture == Capture::Id ? m_idTooLong : m_nameTooLong;
    if (tooLong || length == 0)
        return;
    const bool plain = std::memchr(bytes, '\0', size_t(length)) == nullptr
                       && std::memchr(bytes, '&', size_t(length)) == nullptr
                       && m_reference == Reference::None;
    if (plain) {
        if (value.size() + length > m_rawLimit) {
            tooLong = true;
            value = QByteArray();
            return;
        }
        value.append(bytes, length);
        return;
    }
    for (qsizetype k = 0; k < length; ++k) {
        if (keepsByte(bytes[k]))
            value.append(bytes[k] == '\0' ? QByteArrayView(kReplacement, 3)
                                          : QByteArrayView(bytes + k, 1));
        if (value.size() > m_rawLimit) {
            tooLong = true;
            value = QByteArray();
            return;
        }
    }
}

// A numeric reference may have any number of digits: its leading zeros past
// the first, and its digits past the eighth significant one (by then it is
// past U+10FFFF and reads as U+FFFD whatever follows), are dropped as they
// come, so that what is kept of a value stays within its bound and decodes
// as the whole would.
bool AnchorReader::keepsByte(char c)
{
    for (;;) {
        switch (m_reference) {
        case Reference::None:
            if (c == '&')
                m_reference = Reference::Ampersand;
            return true;
        case Reference::Ampersand:
            if (c != '#')
                break;
            m_reference = Reference::Hash;
            return true;
        case Reference::Hash:
            if (c == 'x' || c == 'X') {
                m_reference = Reference::HexMark;
                return true;
            }
            if (!text::isAsciiDigit(c))
                break;
            m_referenceHex = false;
            m_referenceDigits = 0;
            m_referenceZeroKept = false;
            m_reference = Reference::Digits;
            continue;
        case Reference::HexMark:
            if (text::hexDigitValue(c) < 0)
                break;
            m_referenceHex = true;
            m_referenceDigits = 0;
            m_referenceZeroKept = false;
            m_reference = Reference::Digits;
            continue;
        case Reference::Digits:
            if (m_referenceHex ? text::hexDigitValue(c) < 0 : !text::isAsciiDigit(c))
                break;
            if (m_referenceDigits == 0 && c == '0') {
                if (m_referenceZeroKept)
                    return false;
                m_referenceZeroKept = true;
                return true;
            }
            if (m_referenceDigits >= kMostReferenceDigits)
                return false;
            ++m_referenceDigits;
            return true;
        }
        // The reference, or what looked like one, ended before this byte.
        m_reference = Reference::None;
    }
}

void AnchorReader::tagEnded()
{
    m_capture = Capture::None;
    m_state = State::Text;
    if (m_endTag)
        return;
    if (m_hasId && !m_idTooLong)
        give(m_id);
    if (m_hasName && !m_nameTooLong)
        give(m_name);
    if (m_tagNameLength <= 8) {
        const QByteArrayView name(m_tagName, m_tagNameLength);
        for (const char *element : kRawTextElements) {
            if (name == QByteArrayView(element)) {
                m_state = State::RawText;
                m_rawEnd = element;
                m_rawEndLength = int(name.size());
                m_rawMatched = 0;
                break;
            }
        }
    }
}

void AnchorReader::give(const QByteArray &raw)
{
    // An empty id gives an element no name.
    if (raw.isEmpty())
        return;
    if (!raw.contains('&')) {
        if (raw.size() <= m_longest)
            m_found(raw);
        return;
    }
    const QByteArray decoded = decodeCharacterReferences(raw);
    if (!decoded.isEmpty() && decoded.size() <= m_longest)
        m_found(decoded);
}
