#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Every text the program keeps is a byte string. On screen it is shown decoded
// as UTF-8; a byte that is not part of valid UTF-8 is shown as a private-use
// character (U+10FF80..U+10FFFF) so that encoding the shown text again gives
// back exactly the bytes it came from.
namespace text {

QString toDisplay(QByteArrayView bytes);
QByteArray fromDisplay(QStringView text);

// The same for a multi-line text view, which would take U+2028, U+2029, U+FDD0 and U+FDD1
// for breaks of its own: it is shown those as private-use stand-ins (U+10FF01..U+10FF04),
// and any character of U+10FF00..U+10FFFF spelt out in the bytes byte by byte, so that
// stand-ins and escapes alike give back the bytes they came from. CR and LF pass as they are.
void appendViewText(QString &text, QByteArrayView bytes);
void appendViewBytes(QByteArray &bytes, QStringView text);

// Text the user typed into such a view, in which a character of U+10FF00..U+10FFFF is
// itself and no stand-in or escape: plain UTF-8.
void appendTypedBytes(QByteArray &bytes, QStringView text);

// Whether c lies in U+10FF00..U+10FFFF, the range of the stand-ins and escapes.
bool isReserved(char32_t c);

// The stand-in the view shows for one of those four characters, else the character itself.
char32_t viewCharacter(char32_t c);

// Lower-cases letters the way the screen shows them; undecodable bytes pass unchanged.
QByteArray lower(QByteArrayView bytes);

// Appends the UTF-8 bytes of the character.
void appendUtf8(QByteArray &bytes, char32_t cp);

} // namespace text
