#pragma once

#include "links/linkcheck.h"
#include "links/linkfile.h"
#include "links/linkrows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

// The one source of a stored find's rows: its link file read back in page
// order, each hyperlink with the address it leads to. Whatever shows or
// writes the rows (the Links window, the command line's formats, a check's
// addresses) reads them here, a row at a time, so that memory holds no more
// of a link file than the reader's buffer and what the face keeps of it.
namespace links {

// One stored retrieval.
struct LinkSource
{
    int number = 0;
    QString linkFilePath;
    QString finalAddress; // empty when unknown: the addresses are then the hyperlinks' values
    std::optional<QByteArray> baseHref;
};

// Reads a stored find's rows, one at a time in page order. Blocking reads:
// use it off the window's thread.
class LinkRowReader
{
public:
    enum Parts {
        WithAddresses,  // each hyperlink resolved against the document's base
        HyperlinksOnly, // the hyperlinks alone: address and host left empty
    };

    explicit LinkRowReader(const LinkSource &source, Parts parts = WithAddresses);

    // False with error() set when the link file cannot be opened.
    bool open();
    // The next row; nothing at the end of the file or on a read error
    // (error() tells which).
    std::optional<LinkRow> next();
    // Passes over the next row without working out its address; false at
    // the end of the file or on a read error.
    bool skip() { return m_file.next().has_value(); }
    // The next hyperlink as found, its address not worked out, so that a
    // reader that needs the address of a few rows only pays for those: a
    // view of the reader's buffer, valid until the next read.
    std::optional<QByteArrayView> nextHyperlink() { return m_file.nextView(); }
    // The row of a hyperlink of this source, as next() gives it.
    LinkRow rowOf(QByteArray hyperlink) const;
    // Where a hyperlink of this source leads, as next() works it out:
    // nothing when it is not resolved.
    std::optional<QByteArray> addressOf(QByteArrayView hyperlink) const;
    // Empty unless opening or reading failed.
    QString error() const { return m_file.error(); }

private:
    LinkFileReader m_file;
    QUrl m_base;
    bool m_resolve = true;
};

// The addresses of a stored find's rows, as a check reads them; a row that
// is not resolved has none and is passed over.
class SourceAddresses : public AddressSource
{
public:
    explicit SourceAddresses(const LinkSource &source);

    bool open() { return m_rows.open(); }
    std::optional<QByteArray> next() override;
    // Opens the link file again, from its first row.
    bool rewind() override { return m_rows.open(); }

private:
    LinkRowReader m_rows;
};

// What reading rows for a window came to.
struct RowsRead
{
    qint64 moreInFile = 0; // hyperlinks past the MaxRows read
    QString problem;       // empty unless the link file could not be read to its end
};

// Reads the source's rows for a window: at most MaxRows of them, handed to
// `batch` in page order a batch at a time (a small first one, so that
// something shows soon, then BatchRows each), and the hyperlinks past them
// counted. Ends early, without the rest, once `stopped` says so.
constexpr qsizetype FirstBatchRows = 200;
constexpr qsizetype BatchRows = 2000;

// Gathers rows and hands them to `batch` a batch at a time, the first one
// small (FirstBatchRows) and BatchRows each after it, as every reader for a
// window hands its rows on.
template<typename Row>
class RowBatches
{
public:
    explicit RowBatches(const std::function<void(QList<Row>)> &batch)
        : m_batch(batch)
    {
    }

    void add(Row row)
    {
        m_rows.append(std::move(row));
        if (m_rows.size() >= m_size) {
            m_batch(std::exchange(m_rows, {}));
            m_size = BatchRows;
        }
    }

    // Hands on what is left.
    void finish()
    {
        if (!m_rows.isEmpty())
            m_batch(std::exchange(m_rows, {}));
    }

private:
    const std::function<void(QList<Row>)> &m_batch;
    QList<Row> m_rows;
    qsizetype m_size = FirstBatchRows;
};

RowsRead readRows(const LinkSource &source, const std::function<void(QList<LinkRow>)> &batch,
                  const std::function<bool()> &stopped);

} // namespace links
