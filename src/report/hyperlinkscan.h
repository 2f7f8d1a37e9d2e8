#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The hyperlinks found in one document, in the order found.
class HyperlinkList
{
public:
    qsizetype count() const;
    QByteArrayView at(qsizetype i) const;

    // CR LF and the hyperlink, for each hyperlink: the list the report shows.
    QByteArray reportLines() const;
    // CR LF, the hyperlink, CR LF, for each hyperlink: the link file's records.
    QByteArray linkFileRecords() const;

    // Room for hyperlinks of this many bytes in all and this many hyperlinks.
    void reserve(qsizetype bytes, qsizetype links);

    void append(QByteArrayView link);
    void appendToLast(QByteArrayView more); // grows the hyperlink added last
    void clear();

private:
    QByteArray lines(bool closeEach) const;

    // Plain vectors: the scan appends one hyperlink about every few hundred
    // bytes of a document, and their inline growth keeps that cheap.
    std::vector<char> m_bytes;     // the hyperlinks one after another
    std::vector<qsizetype> m_ends; // where each hyperlink ends in m_bytes
};

// Takes the hyperlinks of a scan as they are found, so that they need not be
// kept in memory: a hyperlink begins (empty), then its bytes follow in one or
// more pieces until the next one begins or the document ends.
class HyperlinkSink
{
public:
    virtual ~HyperlinkSink() = default;
    virtual void linkBegun() = 0;
    virtual void linkContinues(QByteArrayView more) = 0;
};

// Scans a document for hyperlinks: after each "href" (any letter case) and the
// one character that follows it, an opening double quote is skipped and the
// text up to the next double quote or ">" is a hyperlink. The characters of a
// hyperlink are never searched for a marker. A hyperlink still open when the
// document ends runs to its end; a marker too near the end to have anything to
// collect gives an empty hyperlink.
//
// The document may be fed in pieces of any size; the result is the same as for
// the whole document fed at once.
class HyperlinkScanner
{
public:
    // Makes room for the hyperlinks of a document of about this length, so that
    // the list need not grow and copy itself during the scan. Only a hint: a
    // document with more hyperlinks still gets them all, and any length (an
    // announced one that is negative or absurd) is safe.
    void reserve(qint64 documentLength);
    // Hands the hyperlinks to sink instead of keeping them in links(); the
    // sink must outlive the scan. Set it before the first piece.
    void setSink(HyperlinkSink *sink) { m_sink = sink; }
    void feed(QByteArrayView piece);
    // Ends the document: closes a hyperlink left open.
    void finish();
    // Starts over for a new document; the sink stays.
    void reset();

    qint64 documentLength() const { return m_length; }
    const HyperlinkList &links() const { return m_links; }
    // Hands the hyperlinks over without copying them; the scanner's list is empty afterwards.
    HyperlinkList takeLinks();

private:
    qsizetype search(const char *s, qsizetype i, qsizetype n);
    void beginLink();

    // Where the scan stands between two pieces.
    enum class Phase {
        Searching,   // looking for a marker
        SkippingOne, // the marker's letters are passed; the one character after them is next
        MaybeQuote,  // an opening double quote here is skipped
        Collecting,  // the hyperlink's characters, up to a double quote or ">"
    };
    Phase m_phase = Phase::Searching;
    int m_markerLettersSeen = 0; // letters of "href" that ended the last piece (Searching)
    qint64 m_length = 0;
    bool m_finished = false;
    HyperlinkList m_links;
    HyperlinkSink *m_sink = nullptr;
};

// Convenience: scans a whole document at once.
HyperlinkList scanHyperlinks(QByteArrayView document);
