#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Finds a document's first <base href=...> while it is fed in pieces of any
// size, keeping no more of it than one tag's worth at a time. Comments are
// passed over; a <base> inside a script's text counts.
class BaseFinder
{
public:
    void feed(QByteArrayView piece);
    void finish();
    void reset();

    // The first <base> tag's href, as decodedAttributeValue() takes it;
    // nothing when the document has none (yet).
    const std::optional<QByteArray> &href() const { return m_href; }

private:
    qsizetype feedTag(const char *s, qsizetype i, qsizetype n);
    qsizetype feedComment(const char *s, qsizetype i, qsizetype n);
    void nameEnded();
    void tagEnded();

    std::optional<QByteArray> m_href;
    // The scan's state between two pieces.
    QByteArray m_value; // the raw href value of the <base> tag being read (bounded)
    int m_phase = 0;
    int m_openedBytes = 0;        // bytes after a '<' matched so far against "base" or "!--"
    bool m_openedComment = false; // the first of them was a '!'
    char m_quote = 0;             // the quote that ends the attribute value being read
    int m_nameLength = 0;         // of the attribute name being read
    bool m_nameMatches = false;   // its letters so far are those of "href"
    bool m_capturing = false;     // the value being read is the tag's first href
    bool m_tagHasHref = false;
    qsizetype m_tagBytes = 0;     // bytes of the current tag read so far
    qsizetype m_commentBytes = 0; // bytes of the current comment's body seen, counted up to 3
    char m_commentTail[3] = {};   // its last three bytes, the last one last
    bool m_done = false;
};
