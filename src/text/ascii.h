#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The ASCII rules that addresses, markup and the program's own files are
// written in: letters, digits and letter case of the bytes 0x00 to 0x7F only,
// every other byte itself, whatever it may mean in some encoding.
namespace text {

constexpr bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiAlphanumeric(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// The value of a hexadecimal digit in either letter case; -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The bytes with their ASCII capitals in lower case.
QByteArray lowerAscii(QByteArrayView bytes);

// Whether every byte is ASCII.
bool isAscii(QByteArrayView bytes);

// Whether text begins with prefix, ASCII letters compared without their case;
// prefix is written in lower case.
bool startsWithLowered(QByteArrayView text, QByteArrayView prefix);

// Whether needle stands anywhere in text, ASCII letters compared without their
// case; needle is written in lower case (lowerAscii()). An empty one stands everywhere.
bool containsLowered(QByteArrayView text, QByteArrayView needle);

// Appends the byte as "%" and two hexadecimal digits in capitals.
void appendPercentEncoded(QByteArray &out, char byte);

} // namespace text
