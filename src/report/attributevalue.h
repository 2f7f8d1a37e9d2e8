#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The blanks of HTML: tab, line feed, form feed, carriage return, space.
constexpr bool isHtmlBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The attribute's value as an HTML parser takes it from the text found after
// "href" and its one character: a leading single quote runs to the next
// single quote; otherwise the value runs to the end of the text, or to a
// blank followed by another attribute and its "=" (the text cannot tell an
// unquoted value from a double-quoted one, whose opening quote the scan
// drops); character references are decoded (an unknown one is kept as
// written), leading and trailing blanks and inner tabs and line breaks are
// dropped. Nothing when the text holds no value: blanks alone, or "=" and
// blanks (`href = "x"`, where the scan stopped at the quote); `href=""`
// holds the empty value.
std::optional<QByteArray> attributeValue(QByteArrayView found);

// An attribute's raw value as it stands between its quotes, its character
// references decoded and trimmed as an address (trimmedAddressText()).
QByteArray decodedAttributeValue(QByteArrayView raw);

// What an address parser drops of a text: leading and trailing controls and
// blanks, and every tab and line break.
QByteArray trimmedAddressText(QByteArrayView text);
