#include "cli/findoutput.h"

#include <QString>

namespace findoutput {

bool isUtf8(QByteArrayView bytes)
{
    // Qt's decoder takes exactly the well-formed sequences; anything else
    // comes back as U+FFFD, so only valid UTF-8 survives the round trip.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

namespace {

void appendEscaped(QByteArray &json, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    json += '"';
    for (const char c : utf8) {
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

void appendString(QByteArray &json, QByteArrayView bytes)
{
    if (isUtf8(bytes))
        appendEscaped(json, bytes);
    else
        appendEscaped(json, QString::fromUtf8(bytes).toUtf8());
}

void appendText(QByteArray &json, const QString &text)
{
    appendEscaped(json, text.toUtf8());
}

void appendBytesField(QByteArray &json, QByteArrayView name, QByteArrayView bytes)
{
    appendEscaped(json, name);
    json += ':';
    appendString(json, bytes);
    if (!isUtf8(bytes)) {
        json += ',';
        appendEscaped(json, name.toByteArray() + "Base64");
        json += ":\"" + bytes.toByteArray().toBase64() + '"';
    }
}

QByteArray prefixLines(QByteArrayView prefix, QByteArrayView text)
{
    QByteArray lines;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        lines += prefix;
        lines += text.sliced(at, end - at);
        lines += '\n';
        at = end + 1;
    }
    return lines;
}

} // namespace findoutput
