#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Every text the program keeps is a byte string. On screen it is shown decoded
// as UTF-8; a byte that is not part of valid UTF-8 is shown as a private-use
// character (U+10FF80..U+10FFFF) so that encoding the shown text again gives
// back exactly the bytes it came from.
namespace ansi {

QString toDisplay(QByteArrayView bytes);
QByteArray fromDisplay(QStringView text);

// Lower-cases letters the way the screen shows them; undecodable bytes pass unchanged.
QByteArray lower(QByteArrayView bytes);

} // namespace ansi
