#pragma once

#include "links/keytable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QString>

// The rows of a stored find without the widgets: one hyperlink of its link
// file each, in page order, with the address it leads to (linksource.h reads
// them), and which of them a filter, Unique and Same host only leave shown.
// The Links window, the command line's formats and the export all take
// their rows and these rules from here.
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
LinkRow makeRow(QByteArray hyperlink, QByteArray address);
// The row for a hyperlink that holds no address (resolvedAddress() gave none).
LinkRow makeUnresolvedRow(QByteArray hyperlink);

// What the address column shows for a hyperlink that is not resolved.
QString notResolvedText();

// The host of an http or https address, in lower case; empty for any other.
QByteArray hostOf(QByteArrayView address);

// What Unique compares rows by.
enum class UniqueBy {
    Address,   // the address each leads to; every row not resolved counts as one
    Hyperlink, // the hyperlink as found
};

// What decides the rows shown.
struct ViewOptions
{
    QString filter;        // text in either column, letter case ignored; empty: every row
    bool unique = false;   // one row per address, the first, with the count of its repeats
    bool sameHost = false; // only addresses on the document's own host
    QByteArray host;       // the document's host, as hostOf() gives it
    UniqueBy uniqueBy = UniqueBy::Address;
};

// The one place that decides, for a set of options, which rows are shown:
// whether a row passes the filter and Same host only, and the key Unique
// folds it under.
class RowRules
{
public:
    explicit RowRules(const ViewOptions &options = {});

    const ViewOptions &options() const { return m_options; }

    // Whether the row passes the filter and Same host only.
    bool passes(const LinkRow &row) const;
    // The key Unique folds the row under: a 64-bit hash (keyOfBytes()) of
    // its address or of its hyperlink as found; folded by their address,
    // the rows not resolved share the one key kKeyOfNothing.
    quint64 uniqueKey(const LinkRow &row) const;

private:
    ViewOptions m_options;
    QByteArray m_foldedFilter; // the filter's bytes, ASCII letters in lower case
    bool m_asciiFilter = true;
};

// The rows a face writes as they are read, in page order, holding no more
// than a hash of each key seen: a row is written when it passes the rules
// and, while Unique is on, is the first of its key.
class RowFilter
{
public:
    // expectedRows: room for so many keys at once, so that the keys seen do
    // not grow a row at a time.
    explicit RowFilter(const ViewOptions &options, qsizetype expectedRows = 0);

    bool takes(const LinkRow &row);

private:
    RowRules m_rules;
    KeySet m_seen;
};

// A row shown: the row's index in page order and, while Unique is on, how
// many rows that passed the filter have its key (itself included).
struct ShownRow
{
    qsizetype row = 0;
    qsizetype repeats = 1;
};

// The rows shown, worked out a bounded number of rows at a time so that a
// window of 100,000 rows never waits for all of them at once; rows appended
// later (a link file still being read) are taken in by further steps. The
// filter is applied before Unique folds: a row's repeats are those of the
// rows that match.
class ShownRows
{
public:
    explicit ShownRows(const ViewOptions &options = {});

    const ViewOptions &options() const { return m_rules.options(); }

    // What a step changed: the index in shown() of the first entry it added,
    // and the span of earlier entries whose repeats grew (from..to,
    // inclusive; from > to when none did).
    struct Step
    {
        qsizetype firstAdded = 0;
        qsizetype repeatsFrom = 0;
        qsizetype repeatsTo = -1;
    };

    // Takes in up to `budget` more of rows (the same list each time, only
    // ever grown at its end).
    Step step(const QList<LinkRow> &rows, qsizetype budget);
    // Whether every row of a list this long has been taken in.
    bool caughtUp(qsizetype rowCount) const { return m_next >= rowCount; }

    const QList<ShownRow> &shown() const { return m_shown; }

private:
    RowRules m_rules;
    qsizetype m_next = 0; // the next row to take in
    QList<ShownRow> m_shown;
    KeyTable<qsizetype> m_firstOf; // Unique's key -> its entry in m_shown
};

// Which addresses a check asks (--include, --exclude): with includes, only
// those that one of them matches; never one that an exclude matches. The
// patterns are matched anywhere in the address as it is printed (its bytes
// as text::toDisplay() shows them). With none, every address.
class AddressChoice
{
public:
    AddressChoice() = default;
    AddressChoice(QList<QRegularExpression> includes, QList<QRegularExpression> excludes);

    bool takes(QByteArrayView address) const;
    bool takesEvery() const { return m_includes.isEmpty() && m_excludes.isEmpty(); }

private:
    QList<QRegularExpression> m_includes;
    QList<QRegularExpression> m_excludes;
};

// "12 of 3,450 hyperlinks shown", and how many a link file holds past the
// rows read when it was cut at MaxRows.
QString countLine(qsizetype shown, qsizetype rows, qint64 moreInFile);

} // namespace links
