#pragma once

#include <QByteArrayView>
#include <QString>

namespace text {

// Whether the bytes are well-formed UTF-8: no surrogates, no overlong forms,
// nothing beyond U+10FFFF, no sequence cut short. A byte-order mark is a
// character like any other.
bool isUtf8(QByteArrayView bytes);

// The bytes as UTF-8 text, each byte that is no part of it as U+FFFD; a
// byte-order mark at the start is kept as U+FEFF, not dropped.
QString fromUtf8(QByteArrayView bytes);

} // namespace text
