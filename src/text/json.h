#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// JSON strings that keep every byte: what every JSON the program writes is
// made of.
namespace text {

// Appends the bytes as a JSON string: UTF-8 (isUtf8()) as it is, quotes,
// backslashes and control characters escaped; bytes that are not UTF-8 as
// fromUtf8() reads them, each byte that is no part of UTF-8 as U+FFFD.
void appendJsonString(QByteArray &json, QByteArrayView bytes);
void appendJsonText(QByteArray &json, const QString &text);

// Appends "name":"value" and, when the value's bytes are not UTF-8 (so that
// the string cannot give them back), ,"nameBase64":"..." with the bytes
// exactly, in standard Base64 with padding.
void appendJsonBytesField(QByteArray &json, QByteArrayView name, QByteArrayView bytes);

} // namespace text
