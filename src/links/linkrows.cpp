#include "links/linkrows.h"

#include "net/address.h"
#include "text/ascii.h"
#include "text/displaytext.h"

#include <QLocale>
#include <QStringDecoder>

namespace links {
namespace {

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

QByteArray sanitisedForCopy(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    for (char &c : out) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

QByteArray csvField(QByteArrayView bytes)
{
    bool quote = false;
    for (char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return bytes.toByteArray();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('"');
    for (char c : bytes) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
    return out;
}

// A JSON string of the text: UTF-8 passes, a byte that is no part of it
// becomes U+FFFD, control characters and the two that need it are escaped.
QByteArray jsonString(QByteArrayView bytes)
{
    const QByteArray utf8 = isUtf8(bytes) ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

void appendJsonText(QByteArray &out, const char *name, QByteArrayView bytes)
{
    out.append('"').append(name).append("\":").append(jsonString(bytes));
    if (!isUtf8(bytes))
        out.append(",\"")
            .append(name)
            .append("Base64\":\"")
            .append(bytes.toByteArray().toBase64())
            .append('"');
}

} // namespace

LinkRow makeRow(QByteArrayView hyperlink, QByteArrayView address)
{
    return LinkRow{hyperlink.toByteArray(), address.toByteArray(), hostOf(address)};
}

LinkRow makeUnresolvedRow(QByteArrayView hyperlink)
{
    return LinkRow{hyperlink.toByteArray(), QByteArray(), QByteArray(), false};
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

bool passes(const LinkRow &row, const ViewOptions &options)
{
    if (options.sameHost && (row.host.isEmpty() || row.host != options.host))
        return false;
    if (options.filter.isEmpty())
        return true;
    const QByteArray needle = options.filter.toUtf8();
    if (text::isAscii(needle)) {
        const QByteArray folded = text::lowerAscii(needle);
        return text::containsLowered(row.hyperlink, folded)
               || text::containsLowered(row.address, folded);
    }
    return text::toDisplay(row.hyperlink).contains(options.filter, Qt::CaseInsensitive)
           || text::toDisplay(row.address).contains(options.filter, Qt::CaseInsensitive);
}

ShownRows::ShownRows(const ViewOptions &options)
    : m_options(options)
{
    const QByteArray needle = options.filter.toUtf8();
    m_asciiFilter = text::isAscii(needle);
    m_foldedFilter = text::lowerAscii(needle);
}

qsizetype ShownRows::step(const QList<LinkRow> &rows, qsizetype budget, qsizetype *repeatsFrom,
                          qsizetype *repeatsTo)
{
    const qsizetype firstAdded = m_shown.size();
    qsizetype changedFrom = firstAdded;
    qsizetype changedTo = -1;
    const qsizetype end = qMin(rows.size(), m_next + qMax<qsizetype>(budget, 1));
    for (; m_next < end; ++m_next) {
        const LinkRow &row = rows.at(m_next);
        if (m_options.sameHost && (row.host.isEmpty() || row.host != m_options.host))
            continue;
        if (!m_options.filter.isEmpty()) {
            // The common case, a filter of ASCII text, is matched on the bytes
            // without decoding each row.
            const bool match = m_asciiFilter
                                   ? text::containsLowered(row.hyperlink, m_foldedFilter)
                                         || text::containsLowered(row.address, m_foldedFilter)
                                   : passes(row, m_options);
            if (!match)
                continue;
        }
        if (m_options.unique) {
            const auto found = m_firstOf.constFind(row.address);
            if (found != m_firstOf.constEnd()) {
                ++m_shown[*found].repeats;
                if (*found < firstAdded) {
                    changedFrom = qMin(changedFrom, *found);
                    changedTo = qMax(changedTo, *found);
                }
                continue;
            }
            m_firstOf.insert(row.address, m_shown.size());
        }
        m_shown.append(ShownRow{m_next, 1});
    }
    if (repeatsFrom)
        *repeatsFrom = changedFrom;
    if (repeatsTo)
        *repeatsTo = changedTo;
    return firstAdded;
}

QByteArray copyText(const QList<OutputRow> &rows)
{
    QByteArray out;
    for (const OutputRow &row : rows) {
        out.append(sanitisedForCopy(row.hyperlink));
        out.append('\t');
        if (row.resolved)
            out.append(sanitisedForCopy(row.address));
        out.append('\t');
        out.append(row.status.toUtf8());
        out.append('\n');
    }
    return out;
}

QByteArray csvText(const QList<OutputRow> &rows, bool withRepeats)
{
    QByteArray out = withRepeats ? QByteArrayLiteral("Hyperlink,Address,Repeats,Status\r\n")
                                 : QByteArrayLiteral("Hyperlink,Address,Status\r\n");
    for (const OutputRow &row : rows) {
        out.append(csvField(row.hyperlink));
        out.append(',');
        if (row.resolved)
            out.append(csvField(row.address));
        out.append(',');
        if (withRepeats) {
            out.append(QByteArray::number(row.repeats));
            out.append(',');
        }
        out.append(csvField(row.status.toUtf8()));
        out.append("\r\n");
    }
    return out;
}

QByteArray jsonText(const QList<OutputRow> &rows, bool withRepeats)
{
    QByteArray out = QByteArrayLiteral("[\n");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const OutputRow &row = rows.at(i);
        out.append('{');
        appendJsonText(out, "hyperlink", row.hyperlink);
        out.append(',');
        if (row.resolved)
            appendJsonText(out, "address", row.address);
        else
            out.append("\"address\":null");
        if (withRepeats)
            out.append(",\"repeats\":").append(QByteArray::number(row.repeats));
        out.append(",\"status\":");
        out.append(row.status.isEmpty() ? QByteArrayLiteral("null")
                                        : jsonString(row.status.toUtf8()));
        out.append(i + 1 < rows.size() ? "},\n" : "}\n");
    }
    out.append("]\n");
    return out;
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
