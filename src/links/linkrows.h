#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

// The rows of the Links window without the widgets: one hyperlink of a link
// file each, in page order, with the address it leads to; which of them a
// filter, Unique and Same host only leave shown; and the text the rows shown
// are copied and exported as.
namespace links {

// The most rows a window holds; a link file with more is read this far.
constexpr qsizetype MaxRows = 100'000;

struct LinkRow
{
    QByteArray hyperlink; // as found, the link file's bytes
    QByteArray address;   // where it leads: resolvedAddress() of it; empty when not resolved
    QByteArray host;      // the address's host in lower case; empty unless http or https
    bool resolved = true; // false: the hyperlink holds no value a browser would follow
};

// The row for a hyperlink found and the address it leads to.
LinkRow makeRow(QByteArrayView hyperlink, QByteArrayView address);
// The row for a hyperlink that holds no address (resolvedAddress() gave none).
LinkRow makeUnresolvedRow(QByteArrayView hyperlink);

// What the address column shows for a hyperlink that is not resolved.
QString notResolvedText();

// The host of an http or https address, in lower case; empty for any other.
QByteArray hostOf(QByteArrayView address);

// What decides the rows shown.
struct ViewOptions
{
    QString filter;        // text in either column, letter case ignored; empty: every row
    bool unique = false;   // one row per address, the first, with the count of its repeats
    bool sameHost = false; // only addresses on the document's own host
    QByteArray host;       // the document's host, as hostOf() gives it
};

// A row shown: the row's index in page order and, while Unique is on, how
// many rows that passed the filter have its address (itself included).
struct ShownRow
{
    qsizetype row = 0;
    qsizetype repeats = 1;
};

// Whether the row passes the filter and Same host only.
bool passes(const LinkRow &row, const ViewOptions &options);

// The rows shown, worked out a bounded number of rows at a time so that a
// window of 100,000 rows never waits for all of them at once; rows appended
// later (a link file still being read) are taken in by further steps. The
// filter is applied before Unique folds: a row's repeats are those of the
// rows that match.
class ShownRows
{
public:
    explicit ShownRows(const ViewOptions &options = {});

    const ViewOptions &options() const { return m_options; }

    // Takes in up to `budget` more of rows (the same list each time, only
    // ever grown at its end). Returns the index in shown() of the first
    // entry added, and sets *repeatsFrom..*repeatsTo (inclusive; from > to
    // when none) to the span of earlier entries whose repeats changed.
    qsizetype step(const QList<LinkRow> &rows, qsizetype budget, qsizetype *repeatsFrom = nullptr,
                   qsizetype *repeatsTo = nullptr);
    // Whether every row of a list this long has been taken in.
    bool caughtUp(qsizetype rowCount) const { return m_next >= rowCount; }

    const QList<ShownRow> &shown() const { return m_shown; }

private:
    ViewOptions m_options;
    QByteArray m_foldedFilter; // the filter's bytes, ASCII letters in lower case
    bool m_asciiFilter = true;
    qsizetype m_next = 0; // the next row to take in
    QList<ShownRow> m_shown;
    QHash<QByteArray, qsizetype> m_firstOf; // address -> its entry in m_shown, while unique
};

// The columns the rows shown are written with: Repeats only while Unique is on.
struct OutputRow
{
    QByteArray hyperlink;
    QByteArray address;
    qsizetype repeats = 0; // 0: the column is not shown
    QString status;        // empty until checked
    bool resolved = true;  // false: no address, whatever `address` holds
};

// The rows as tab-separated lines, hyperlink, address and status, each line
// ended by LF; the address of a row not resolved is empty. A tab or a line
// break within a hyperlink becomes a blank so that each row stays one line.
QByteArray copyText(const QList<OutputRow> &rows);

// RFC 4180: a header row, then one record per row; fields holding a comma,
// a double quote, CR or LF are quoted, their double quotes doubled; every
// record ends with CR LF; the address of a row not resolved is an empty
// field. The hyperlink is its bytes as found, whatever they are.
QByteArray csvText(const QList<OutputRow> &rows, bool withRepeats);

// A JSON array of one object per row, one to a line: "hyperlink", "address"
// (null when not resolved), "repeats" (while Unique is on) and "status"
// (null until checked). A text that is no UTF-8 is given with each such byte
// as U+FFFD and, beside it, exactly in base64 ("hyperlinkBase64", "addressBase64").
QByteArray jsonText(const QList<OutputRow> &rows, bool withRepeats);

// "12 of 3,450 hyperlinks shown", and how many a link file holds past the
// rows read when it was cut at MaxRows.
QString countLine(qsizetype shown, qsizetype rows, qint64 moreInFile);

} // namespace links
