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
// single quote, an unquoted value to the first blank; character references
// are decoded (an unknown one is kept as written), leading and trailing
// blanks and inner tabs and line breaks are dropped.
QByteArray attributeValue(QByteArrayView found);

// The base a document's hyperlinks resolve against: its first <base href>
// (attributeValue() of it) resolved against the document's final address,
// or the final address itself when there is none or it cannot be resolved.
QUrl documentBase(const QString &finalAddress, const std::optional<QByteArray> &baseHref);

// The address a browser would follow for the hyperlink found, in a document
// whose base is `base`: http and https addresses percent-encoded as a
// browser sends them (a byte that is no ASCII as its own %XX); mailto:,
// javascript:, data: and other schemes as written; a value that cannot be
// resolved comes back as attributeValue() gives it.
QByteArray resolvedAddress(QByteArrayView found, const QUrl &base);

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
    std::optional<QByteArray> m_href;
    // The scan's state between two pieces.
    QByteArray m_pending; // the part of a tag that may be a <base> (bounded)
    int m_phase = 0;
    bool m_done = false;
};

} // namespace links
