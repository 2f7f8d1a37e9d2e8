#include "links/linkrows.h"

#include "text/displaytext.h"

#include <QLocale>

namespace links {
namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithLower(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Whether `needle` (ASCII letters already in lower case) stands in `text`,
// ASCII letters compared without their case.
bool containsFolded(QByteArrayView text, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    const qsizetype last = text.size() - needle.size();
    const char first = needle[0];
    for (qsizetype i = 0; i <= last; ++i) {
        if (asciiLower(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < needle.size() && asciiLower(text[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

LinkRow makeRow(QByteArray hyperlink, QByteArray address)
{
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
    qsizetype at = 0;
    if (startsWithLower(address, "http://"))
        at = 7;
    else if (startsWithLower(address, "https://"))
        at = 8;
    else
        return {};
    qsizetype end = at;
    while (end < address.size() && address[end] != '/' && address[end] != '?' && address[end] != '#'
           && address[end] != '\\')
        ++end;
    QByteArrayView authority = address.sliced(at, end - at);
    if (const qsizetype user = authority.lastIndexOf('@'); user >= 0)
        authority = authority.sliced(user + 1);
    // A port follows the last colon, unless that colon is inside an IPv6 address's brackets.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon >= 0 && authority.lastIndexOf(']') < colon)
        authority = authority.first(colon);
    QByteArray host = authority.toByteArray();
    for (char &c : host)
        c = asciiLower(c);
    return host;
}

RowRules::RowRules(const ViewOptions &options)
    : m_options(options)
{
    const QByteArray needle = options.filter.toUtf8();
    m_asciiFilter = isAscii(needle);
    m_foldedFilter = needle;
    for (char &c : m_foldedFilter)
        c = asciiLower(c);
}

bool RowRules::passes(const LinkRow &row) const
{
    if (m_options.sameHost && (row.host.isEmpty() || row.host != m_options.host))
        return false;
    if (m_options.filter.isEmpty())
        return true;
    // The common case, a filter of ASCII text, is matched on the bytes
    // without decoding each row.
    if (m_asciiFilter)
        return containsFolded(row.hyperlink, m_foldedFilter)
               || containsFolded(row.address, m_foldedFilter);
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
                if (*first < changed.firstAdded) {
                    changed.repeatsFrom = qMin(changed.repeatsFrom, *first);
                    changed.repeatsTo = qMax(changed.repeatsTo, *first);
                }
                continue;
            }
            m_firstOf.insert(key, m_shown.size());
        }
        m_shown.append(ShownRow{m_next, 1});
    }
    return changed;
}

QString countLine(qsizetype shown, qsizetype rows, qint64 moreInFile)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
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
