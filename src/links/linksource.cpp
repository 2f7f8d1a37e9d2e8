/*
 * Turns a stored find's link file into rows: LinkRowReader takes hyperlinks from the file one by
 * one and resolves each against a base worked out once. SourceAddresses narrows that to the
 * resolved addresses, and readRows() drives a reader through RowBatches up to MaxRows. open() has
 * to succeed before next() can give a row.
 */
#include "links/linksource.h"

#include "links/linkaddress.h"

namespace links {

LinkRowReader::LinkRowReader(const LinkSource &source, Parts parts)
    : m_file(source.linkFilePath)
    , m_resolve(parts == WithAddresses)
{
    if (m_resolve && !source.finalAddress.isEmpty())
        m_base = documentBase(source.finalAddress, source.baseHref);
}

bool LinkRowReader::open()
{
    return m_file.open();
}

std::optional<LinkRow> LinkRowReader::next()
{
    std::optional<QByteArray> hyperlink = m_file.next();
    if (!hyperlink)
        return std::nullopt;
    return rowOf(std::move(*hyperlink));
}

LinkRow LinkRowReader::rowOf(QByteArray hyperlink) const
{
    // resolved stays true because no address was tried for; false is kept for hyperlinks that were
    // tried and gave none.
    if (!m_resolve)
        return LinkRow{std::move(hyperlink), QByteArray(), QByteArray(), true};
    std::optional<QByteArray> address = addressOf(hyperlink);
    if (!address)
        return makeUnresolvedRow(std::move(hyperlink));
    return makeRow(std::move(hyperlink), std::move(*address));
}

std::optional<QByteArray> LinkRowReader::addressOf(QByteArrayView hyperlink) const
{
    return resolvedAddress(hyperlink, m_base);
}

SourceAddresses::SourceAddresses(const LinkSource &source)
    : m_rows(source)
{
}

std::optional<QByteArray> SourceAddresses::next()
{
    // Loops past unresolved rows, so that an empty result means the end of the file or a read
    // error, not a row without an address.
    while (std::optional<LinkRow> row = m_rows.next()) {
        if (row->resolved)
            return std::move(row->address);
    }
    return std::nullopt;
}

RowsRead readRows(const LinkSource &source, const std::function<void(QList<LinkRow>)> &batch,
                  const std::function<bool()> &stopped)
{
    LinkRowReader reader(source);
    if (!reader.open())
        return {0, reader.error()};
    RowsRead read;
    RowBatches<LinkRow> rows(batch);
    qsizetype taken = 0;
    while (!stopped()) {
        // Past the rows a window holds, the rest are only counted.
        if (taken >= MaxRows) {
            if (!reader.skip())
                break;
            ++read.moreInFile;
            continue;
        }
        std::optional<LinkRow> row = reader.next();
        if (!row)
            break;
        rows.add(std::move(*row));
        ++taken;
    }
    rows.finish();
    // Asked after the loop, since next() and skip() give the same answer at the end of the file
    // and on a read error.
    read.problem = reader.error();
    return read;
}

} // namespace links
