/*
 * Applies the header's one-byte ASCII rules to whole byte strings. The two matching functions fold
 * only the text, byte by byte and without copying it, so a capital letter in the prefix or needle
 * makes the match fail.
 */
#include "text/ascii.h"

namespace text {

QByteArray lowerAscii(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // Where char is signed, the bytes 0x80 to 0xFF are negative and would pass as ASCII
        // without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool startsWithLowered(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != prefix[i])
            return false;
    }
    return true;
}

bool containsLowered(QByteArrayView text, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    // Negative when the needle is longer than the text; the loop then does not run and the answer
    // is false.
    const qsizetype last = text.size() - needle.size();
    const char first = needle[0];
    for (qsizetype i = 0; i <= last; ++i) {
        if (lowerAscii(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < needle.size() && lowerAscii(text[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

void appendPercentEncoded(QByteArray &out, char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(byte);
    out.append('%');
    out.append(kHex[b >> 4]);
    out.append(kHex[b & 0xF]);
}

} // namespace text
