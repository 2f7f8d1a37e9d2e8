#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Decodes the character references of an attribute value as an HTML parser
// does (&amp;, &#38;, &#x26;, the Latin-1 names without ";" where a browser
// takes them so, about 200 names in all, the numbers 0x80 to 0x9F as the
// windows-1252 characters old pages meant by them, a NUL as U+FFFD);
// whatever is not a reference, an unknown one among them, stays byte for byte.
QByteArray decodeCharacterReferences(QByteArrayView raw);
