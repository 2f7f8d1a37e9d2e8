/*
 * Builds rows from hyperlinks and their addresses and decides which of them are shown. RowRules
 * holds the two tests, filter and host, and the key for folding repeats; RowFilter applies them to
 * a stream of rows and ShownRows to a growing list, a step at a time. In both, the tests come
 * before the fold, so a row that fails them never claims a key. AddressChoice picks addresses by
 * patterns, and countLine() words the totals.
 */
#include "links/linkrows.h"

#include "net/address.h"
#include "text/ascii.h"
#include "text/displaytext.h"

#include <QLocale>

#include <algorithm>

namespace links {

LinkRow makeRow(QByteArray hyperlink, QByteArray address)
{
    // Worked out before the address is moved from.
    QByteArray host = hostOf(address);
    return LinkRow{std::move(hyperlink), std::move(address), std::move(host)};
}

LinkRow makeUnresolvedRow(QByteArray hyperlink)
{
    return LinkRow{std::move(hyperlink), QByteArray(), QByteArray(), false};
}

QString notResolvedText()
{
    return QStringLiteral("Not resolved");
}

QByteArray hostOf(QByteArrayView address)
{
    // Only http and https addresses have an authority as a browser reads them.
    return text::lowerAscii(splitAddress(address, AddressReading::Browser).host);
}

RowRules::RowRules(const ViewOptions &options)
    : m_options(options)
{
    const QByteArray needle = options.filter.toUtf8();
    m_asciiFilter = text::isAscii(needle);
    m_foldedFilter = text::lowerAscii(needle);
}

bool RowRules::passes(const LinkRow &row) const
{
    // A row without a host fails even when the document's host is empty too.
    if (m_options.sameHost && (row.host.isEmpty() || row.host != m_options.host))
        return false;
    if (m_options.filter.isEmpty())
        return true;
    // The common case, a filter of ASCII text, is matched on the bytes
    // without decoding each row.
    if (m_asciiFilter)
        return text::containsLowered(row.hyperlink, m_foldedFilter)
               || text::containsLowered(row.address, m_foldedFilter);
    // Letters beyond ASCII, such as Ä and ä, differ in bytes that ASCII lowering leaves alone, so
    // both texts are decoded before they are compared.
    return text::toDisplay(row.hyperlink).contains(m_options.filter, Qt::CaseInsensitive)
           || text::toDisplay(row.address).contains(m_options.filter, Qt::CaseInsensitive);
}

quint64 RowRules::uniqueKey(const LinkRow &row) const
{
    if (m_options.uniqueBy == UniqueBy::Hyperlink)
        return keyOfBytes(row.hyperlink);
    return row.resolved ? keyOfBytes(row.address) : kKeyOfNothing;
}

RowFilter::RowFilter(const ViewOptions &options, qsizetype expectedRows)
    : m_rules(options)
{
    if (options.unique)
        m_seen.reserve(expectedRows);
}

bool RowFilter::takes(const LinkRow &row)
{
    if (!m_rules.passes(row))
        return false;
    return !m_rules.options().unique || m_seen.insert(m_rules.uniqueKey(row));
}

ShownRows::ShownRows(const ViewOptions &options)
    : m_rules(options)
{
}

ShownRows::Step ShownRows::step(const QList<LinkRow> &rows, qsizetype budget)
{
    // Take rows with the keys A, B, A and a budget of 2, Unique on: the first step adds entries 0
    // and 1; the second adds none, raises entry 0 to 2 repeats and returns the span 0 to 0. A
    // budget below 1 counts as 1, so each step gets on while rows are left.
    Step changed;
    changed.firstAdded = m_shown.size();
    changed.repeatsFrom = changed.firstAdded;
    const bool unique = options().unique;
    const qsizetype end = qMin(rows.size(), m_next + qMax<qsizetype>(budget, 1));
    for (; m_next < end; ++m_next) {
        const LinkRow &row = rows.at(m_next);
        if (!m_rules.passes(row))
            continue;
        if (unique) {
            const quint64 key = m_rules.uniqueKey(row);
            if (const qsizetype *first = m_firstOf.find(key)) {
                ++m_shown[*first].repeats;
                // Entries added in this same step stay out of the span, as the caller gets them as
                // new anyway.
                if (*first < changed.firstAdded) {
                    changed.repeatsFrom = qMin(changed.repeatsFrom, *first);
                    changed.repeatsTo = qMax(changed.repeatsTo, *first);
                }
                continue;
            }
            // The size before the append below is the index the new entry gets.
            m_firstOf.insert(key, m_shown.size());
        }
        m_shown.append(ShownRow{m_next, 1});
    }
    return changed;
}

AddressChoice::AddressChoice(QList<QRegularExpression> includes, QList<QRegularExpression> excludes)
    : m_includes(std::move(includes))
    , m_excludes(std::move(excludes))
{
}

bool AddressChoice::takes(QByteArrayView address) const
{
    if (takesEvery())
        return true;
    const QString shown = text::toDisplay(address);
    auto matches = [&shown](const QRegularExpression &pattern) {
        return pattern.match(shown).hasMatch();
    };
    // Excludes go first: an address matched by both an include and an exclude is refused.
    if (std::any_of(m_excludes.cbegin(), m_excludes.cend(), matches))
        return false;
    return m_includes.isEmpty() || std::any_of(m_includes.cbegin(), m_includes.cend(), matches);
}

QString countLine(qsizetype shown, qsizetype rows, qint64 moreInFile)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The noun follows the rows held, not the rows shown: "0 of 1 hyperlink shown".
    QString line = QStringLiteral("%1 of %2 %3 shown")
                       .arg(english.toString(shown), english.toString(rows),
                            rows == 1 ? QStringLiteral("hyperlink") : QStringLiteral("hyperlinks"));
    if (moreInFile > 0) {
        line += QStringLiteral("; the link file has %1 more than the %2 shown")
                    .arg(english.toString(moreInFile), english.toString(MaxRows));
    }
    return line;
}

} // namespace links
