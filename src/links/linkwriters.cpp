#include "links/linkwriters.h"

#include "text/json.h"

namespace links {
namespace {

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

} // namespace

OutputRow outputRow(const LinkRow &row, qsizetype repeats, const QString &status)
{
    return OutputRow{row.hyperlink, row.address, repeats, status, row.resolved};
}

void appendLine(QByteArray &out, const OutputRow &row, LineText text, bool withStatus)
{
    if (withStatus) {
        out += row.status.toUtf8();
        out += '\t';
    }
    if (text == LineText::Hyperlink)
        out += row.hyperlink;
    else if (row.resolved)
        out += row.address;
    out += '\n';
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

void appendJsonObject(QByteArray &json, const OutputRow &row, JsonColumns columns)
{
    json += '{';
    text::appendJsonBytesField(json, "hyperlink", row.hyperlink);
    json += ',';
    if (row.resolved)
        text::appendJsonBytesField(json, "address", row.address);
    else
        json += "\"address\":null";
    if (columns.repeats)
        json += ",\"repeats\":" + QByteArray::number(row.repeats);
    if (columns.status) {
        json += ",\"status\":";
        if (row.status.isEmpty())
            json += "null";
        else
            text::appendJsonText(json, row.status);
    }
    json += '}';
}

QByteArray jsonText(const QList<OutputRow> &rows, bool withRepeats)
{
    QByteArray out = QByteArrayLiteral("[\n");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        appendJsonObject(out, rows.at(i), {withRepeats, true});
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out.append("]\n");
    return out;
}

} // namespace links
