#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Reads the anchors of a document, the names a #fragment can lead to, while
// it is fed in pieces of any size: the id of every element and the name of
// every <a>, as an HTML parser reads tags and their attributes (the first of
// two attributes of one name counts, character references are decoded, a
// NUL reads as U+FFFD). Comments, end tags, and the text of script, style,
// textarea, title, noscript and the like are passed over; a tag the document
// ends in is no element.
//
// Memory holds no more of a document than the anchors being read, and only
// so much of those as can decode to `longest` bytes: a longer anchor can
// match no fragment compared, and is passed over unkept.
class AnchorReader
{
public:
    // Each anchor goes to found, its bytes valid until it returns.
    AnchorReader(qsizetype longest, std::function<void(QByteArrayView)> found);

    void feed(QByteArrayView piece);

private:
    enum class State : quint8 {
        Text,
        TagOpen,    // after '<'
        EndTagOpen, // after "</"
        MarkupOpen, // after "<!"
        MarkupDash, // after "<!-"
        Comment,
        BogusComment, // "<?...>", "<!DOCTYPE ...>" and the like, up to '>'
        TagName,
        BeforeAttributeName,
        AttributeName,
        AfterAttributeName,
        BeforeValue,
        QuotedValue,
        UnquotedValue,
        AfterQuotedValue,
        SelfClosing,
        RawText, // inside a script, style, ...: up to its end tag
    };
    enum class Capture : quint8 { None, Id, Name };

    qsizetype feedText(const char *s, qsizetype i, qsizetype n);
    qsizetype feedQuoted(const char *s, qsizetype i, qsizetype n);
    qsizetype feedRawText(const char *s, qsizetype i, qsizetype n);
    void step(char c);
    void startTag(bool endTag, char first);
    void startAttribute(char first);
    void attributeNameEnded();
    void keep(const char *bytes, qsizetype length);
    bool keepsByte(char c);
    void tagEnded();
    void give(const QByteArray &raw);

    std::function<void(QByteArrayView)> m_found;
    qsizetype m_longest;
    qsizetype m_rawLimit; // the most bytes kept of a value
    State m_state = State::Text;

    // The tag being read.
    bool m_endTag = false;
    char m_tagName[10] = {}; // in lower case, as far as the longest name compared
    int m_tagNameLength = 0;
    char m_attributeName[5] = {};
    int m_attributeNameLength = 0;
    Capture m_capture = Capture::None;
    char m_quote = 0;
    bool m_hasId = false;
    bool m_hasName = false;
    QByteArray m_id; // raw, as written between its quotes
    QByteArray m_name;
    bool m_idTooLong = false;
    bool m_nameTooLong = false;
    // Where the value being kept stands in a character reference.
    enum class Reference : quint8 { None, Ampersand, Hash, HexMark, Digits };
    Reference m_reference = Reference::None;
    bool m_referenceHex = false;
    bool m_referenceZeroKept = false;
    int m_referenceDigits = 0; // significant ones kept

    // A comment: its dashes just before, whether "--!" stands just before,
    // and its bytes so far (counted up to 2, for "<!-->" and "<!--->").
    int m_dashes = 0;
    bool m_bangAfterDashes = false;
    int m_commentBytes = 0;

    // Raw text: the element whose end tag ends it, and how much of "</name" is matched.
    const char *m_rawEnd = nullptr;
    int m_rawEndLength = 0;
    int m_rawMatched = 0;
};
