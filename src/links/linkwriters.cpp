/*
 * Turns link rows into bytes for output, as tab-separated lines, CSV or JSON. outputRow() joins a
 * row with its repeat count and check result; the writers take the joined rows and either append
 * to the caller's buffer or build a whole text from a list. No state is kept between calls. Since
 * a row may be unresolved or unchecked, each writer tests for that itself and leaves an empty
 * field or a null, so that the columns or keys stay the same from row to row.
 */
#include "links/linkwriters.h"

#include "text/json.h"

namespace links {
namespace {

// Replaces byte for byte, so the length stays: "a\r\nb" comes out with two blanks between a and b.
QByteArray sanitisedForCopy(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    for (char &c : out) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Bytes without a comma, quote, CR or LF pass unchanged; otherwise a"b becomes "a""b".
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
    // Room for the two outer quotes only; each doubled quote inside goes beyond it, and the array
    // then grows by itself.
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

// What the status column shows: the result's text, "301 → 200" after a redirect.
QByteArray statusColumn(const OutputRow &row)
{
    return row.check ? row.check->text().toUtf8() : QByteArray();
}

QByteArray classColumn(const OutputRow &row)
{
    return row.check ? classWord(row.check->checkClass()).toUtf8() : QByteArray();
}

// Empty both for an unchecked row and for one checked without a redirect.
QByteArray finalAddressColumn(const OutputRow &row)
{
    return row.check && row.check->isRedirected() ? row.check->finalAddress : QByteArray();
}

} // namespace

// The address is copied even when the row is not resolved, so a writer has to go by `resolved`,
// not by whether the address is empty.
OutputRow outputRow(const LinkRow &row, qsizetype repeats, std::optional<CheckResult> check)
{
    return OutputRow{row.hyperlink, row.address, repeats, std::move(check), row.resolved};
}

void appendLine(QByteArray &out, const OutputRow &row, LineText text, bool withStatus)
{
    if (withStatus && row.check) {
        out += statusText(row.check->status, row.check->failure).toUtf8();
        out += '\t';
    } else if (withStatus) {
        // The tab stands even without a check, so the text remains the second field: an unchecked
        // row gives an empty field, the text, and another empty field.
        out += '\t';
    }
    if (text == LineText::Hyperlink)
        out += row.hyperlink;
    else if (row.resolved)
        out += row.address;
    // Last, where a script that takes the status and the address by their
    // places, as before the class was shown, still finds them.
    if (withStatus) {
        out += '\t';
        if (row.check)
            out += className(row.check->checkClass());
    }
    out += '\n';
}

QByteArray copyText(const QList<OutputRow> &rows)
{
    QByteArray out;
    for (const OutputRow &row : rows) {
        out.append(sanitisedForCopy(row.hyperlink));
        out.append('\t');
        // Only the address is left out here; the tab after it is written regardless, which keeps
        // the status in the third column.
        if (row.resolved)
            out.append(sanitisedForCopy(row.address));
        out.append('\t');
        out.append(statusColumn(row));
        out.append('\t');
        out.append(classColumn(row));
        out.append('\t');
        out.append(sanitisedForCopy(finalAddressColumn(row)));
        out.append('\n');
    }
    return out;
}

QByteArray csvText(const QList<OutputRow> &rows, bool withRepeats)
{
    QByteArray out =
        withRepeats ? QByteArrayLiteral("Hyperlink,Address,Repeats,Status,Class,Final address\r\n")
                    : QByteArrayLiteral("Hyperlink,Address,Status,Class,Final address\r\n");
    for (const OutputRow &row : rows) {
        out.append(csvField(row.hyperlink));
        out.append(',');
        if (row.resolved)
            out.append(csvField(row.address));
        out.append(',');
        // Has to follow the same flag as the header, or the later fields would shift by one
        // column. The number is digits alone and needs no quoting.
        if (withRepeats) {
            out.append(QByteArray::number(row.repeats));
            out.append(',');
        }
        out.append(csvField(statusColumn(row)));
        out.append(',');
        out.append(csvField(classColumn(row)));
        out.append(',');
        out.append(csvField(finalAddressColumn(row)));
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
    // The same four keys as the branch below writes, all null, so a reader finds them whether or
    // not the row was checked.
    if (columns.status && !row.check) {
        json += ",\"status\":null,\"class\":null,\"firstStatus\":null,\"finalAddress\":null";
    } else if (columns.status) {
        const CheckResult &check = *row.check;
        json += ",\"status\":";
        text::appendJsonText(json, statusText(check.status, check.failure));
        // The token goes between the quotes without escaping, so className() must return nothing
        // that JSON would need escaped.
        json += ",\"class\":\"" + className(check.checkClass()) + '"';
        json += ",\"firstStatus\":";
        json += check.isRedirected() ? QByteArray::number(check.firstStatus) : QByteArray("null");
        json += ',';
        if (check.isRedirected())
            text::appendJsonBytesField(json, "finalAddress", check.finalAddress);
        else
            json += "\"finalAddress\":null";
    }
    json += '}';
}

QByteArray jsonText(const QList<OutputRow> &rows, bool withRepeats)
{
    QByteArray out = QByteArrayLiteral("[\n");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The braces fill JsonColumns by position, repeats and then status; reordering its fields
        // would swap the two.
        appendJsonObject(out, rows.at(i), {withRepeats, true});
        // A comma follows each object but the last, as JSON allows no trailing one; an empty list
        // gives just the two brackets on their own lines.
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out.append("]\n");
    return out;
}

} // namespace links
