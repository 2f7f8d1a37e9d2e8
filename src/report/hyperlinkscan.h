#pragma once

#include <QByteArrayView>
#include <QtGlobal>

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
    // Hands the hyperlinks to sink, which must outlive the scan; without one
    // they are dropped. Set it before the first piece.
    void setSink(HyperlinkSink *sink) { m_sink = sink; }
    void feed(QByteArrayView piece);
    // Ends the document: closes a hyperlink left open.
    void finish();
    // Starts over for a new document; the sink stays.
    void reset();

    qint64 documentLength() const { return m_length; }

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
    HyperlinkSink *m_sink = nullptr;
};
