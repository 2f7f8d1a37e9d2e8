/*
 * Builds JSON by appending to the caller's buffer. Each string value goes through appendEscaped(),
 * which copies bytes from 0x80 up as they are and so relies on its callers for valid UTF-8; other
 * bytes are decoded with replacement characters first.
 */
#include "text/json.h"

#include "text/utf8.h"

namespace text {
namespace {

void appendEscaped(QByteArray &json, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    json += '"';
    for (const char c : utf8) {
        // As a signed char, a byte such as 0xC3 would be negative and pass for a control character
        // below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (u < 0x20) {
                json += "\\u00";
                json += hex[u >> 4];
                json += hex[u & 15];
            } else {
                json += c;
            }
        }
    }
    json += '"';
}

} // namespace

void appendJsonString(QByteArray &json, QByteArrayView bytes)
{
    if (isUtf8(bytes))
        appendEscaped(json, bytes);
    else
        appendEscaped(json, fromUtf8(bytes).toUtf8());
}

void appendJsonText(QByteArray &json, const QString &text)
{
    appendEscaped(json, text.toUtf8());
}

void appendJsonBytesField(QByteArray &json, QByteArrayView name, QByteArrayView bytes)
{
    appendEscaped(json, name);
    json += ':';
    if (isUtf8(bytes)) {
        appendEscaped(json, bytes);
        return;
    }
    appendEscaped(json, fromUtf8(bytes).toUtf8());
    json += ',';
    appendEscaped(json, name.toByteArray() + "Base64");
    // The Base64 alphabet holds no quote, backslash or control character, so this value needs no
    // escaping.
    json += ":\"" + bytes.toByteArray().toBase64() + '"';
}

} // namespace text
