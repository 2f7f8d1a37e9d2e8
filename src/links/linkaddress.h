#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>

// What a browser makes of a hyperlink the scan found: the link files keep
// each hyperlink as the page wrote it, these give the address it leads to.
namespace links {

// The attribute's value as an HTML parser takes it from the text found after
// "href" and its one character: a leading single quote runs to the next
// single quote; otherwise the value runs to the end of the text, or to a
// blank followed by another attribute and its "=" (the text cannot tell an
// unquoted value from a double-quoted one, whose opening quote the scan
// drops); character references are decoded (an unknown one is kept as
// written), leading and trailing blanks and inner tabs and line breaks are
// dropped. Nothing when the text holds no value: blanks alone, or "=" and
// blanks (`href = "x"`, where the scan stopped at the quote); `href=""`
// holds the empty value.
std::optional<QByteArray> attributeValue(QByteArrayView found);

// The base a document's hyperlinks resolve against: its first <base href>
// (attributeValue() of it) resolved against the document's final address,
// or the final address itself when there is none or it cannot be resolved.
QUrl documentBase(const QString &finalAddress, const std::optional<QByteArray> &baseHref);

// The address a browser would follow for the hyperlink found, in a document
// whose base is `base`: http and https addresses percent-encoded as a
// browser sends them (a byte that is no ASCII as its own %XX); mailto:,
// javascript:, data: and other schemes as written; a value that cannot be
// resolved comes back as attributeValue() gives it. Nothing (not resolved)
// when the hyperlink holds no value.
std::optional<QByteArray> resolvedAddress(QByteArrayView found, const QUrl &base);

// Finds a document's first <base href=...> while it is fed in pieces of any
// size, keeping no more of it than one tag's worth at a time.
class BaseFinder
{
public:
    void feed(QByteArrayView piece);
    void finish();
    void reset();

    // The first <base> tag's href, as attributeValue() takes it; nothing
    // when the document has none (yet).
    const std::optional<QByteArray> &href() const { return m_href; }

private:
    void feedTag(const char *s, qsizetype &i, qsizetype n);
    void feedComment(const char *s, qsizetype &i, qsizetype n);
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

} // namespace links
