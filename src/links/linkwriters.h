#pragma once

#include "links/checkresult.h"
#include "links/linkrows.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The texts rows are written as, by every face: lines (the command line's
// formats and the window's copy), CSV and JSON (the command line's objects
// and the window's export). The bytes are the truth: a hyperlink or address
// is written as it was found, and a JSON string of valid UTF-8 is that UTF-8.
namespace links {

// A row with the columns later steps gave it.
struct OutputRow
{
    QByteArray hyperlink;
    QByteArray address;
    qsizetype repeats = 0;            // 0: the column is not shown
    std::optional<CheckResult> check; // none until checked
    bool resolved = true;             // false: no address, whatever `address` holds
};

OutputRow outputRow(const LinkRow &row, qsizetype repeats = 0,
                    std::optional<CheckResult> check = std::nullopt);

// What a line of the command line's links and absolute formats names.
enum class LineText {
    Hyperlink, // as found
    Address,   // the address it leads to; empty when not resolved
};

// Appends the row as one line, LF-ended: the text alone, or when withStatus
// the status of the final answer ("200", as statusText() says it), a tab,
// the text, a tab and the class's token ("ok", "broken": className()). A
// line break inside a hyperlink stays itself.
void appendLine(QByteArray &out, const OutputRow &row, LineText text, bool withStatus);

// The rows as tab-separated lines, hyperlink, address, status (text(): "301
// → 200" after a redirect), class (its word) and final address, each line
// ended by LF; the address of a row not resolved is empty, and so are the
// check's columns until it is checked. A tab or a line
// break within a hyperlink becomes a blank so that each row stays one line.
QByteArray copyText(const QList<OutputRow> &rows);

// RFC 4180: a header row (Hyperlink, Address, Repeats while withRepeats,
// Status, Class, Final address; the check's columns as copyText() has
// them), then one record per row; fields holding a comma,
// a double quote, CR or LF are quoted, their double quotes doubled; every
// record ends with CR LF; the address of a row not resolved is an empty
// field. The hyperlink is its bytes as found, whatever they are.
QByteArray csvText(const QList<OutputRow> &rows, bool withRepeats);

// The columns a JSON object of a row has besides "hyperlink" and "address".
struct JsonColumns
{
    bool repeats = false;
    // The check's: "status" (the final answer's code or the failure's words,
    // as statusText() says them), "class" (its token), "firstStatus" (the
    // first answer's code, a number, where a redirect was followed) and
    // "finalAddress" (where the redirects ended); each null where there is none.
    bool status = false;
};

// Appends the row as one JSON object: "hyperlink", "address" (null when not
// resolved), then "repeats" and the check's columns as asked. A text that is no UTF-8
// is given with each such byte as U+FFFD and, beside it, exactly in base64
// ("hyperlinkBase64", "addressBase64").
void appendJsonObject(QByteArray &json, const OutputRow &row, JsonColumns columns);

// A JSON array of the rows' objects, one to a line, with the check's columns
// and, while withRepeats, "repeats".
QByteArray jsonText(const QList<OutputRow> &rows, bool withRepeats);

} // namespace links
