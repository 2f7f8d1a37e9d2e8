#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The pieces of what the command line's finds print that are plain text
// rules: JSON strings that keep every byte, and the name of a find on a line.
namespace findoutput {

// Whether the bytes are UTF-8 as a JSON reader takes it (no surrogates, no
// overlong forms).
bool isUtf8(QByteArrayView bytes);

// Appends the bytes as a JSON string: valid UTF-8 as it is, with quotes,
// backslashes and control characters escaped; a byte that is no UTF-8 as U+FFFD.
void appendString(QByteArray &json, QByteArrayView bytes);
void appendText(QByteArray &json, const QString &text);

// Appends "name":"value" and, when the value's bytes are not UTF-8 (so the
// string cannot give them back), ,"nameBase64":"..." with the bytes exactly,
// in standard Base64 with padding.
void appendBytesField(QByteArray &json, QByteArrayView name, QByteArrayView bytes);

// Each line of text (LF-ended; a last line without one gets it), with prefix
// before it.
QByteArray prefixLines(QByteArrayView prefix, QByteArrayView text);

} // namespace findoutput
