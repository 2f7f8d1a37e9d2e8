#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Turns the text typed in the address box into the address to fetch: the text
// lower-cased, "http://" put in front unless it starts with "http://" or
// "https://", and "/" appended when no "/" follows the scheme.
QByteArray normaliseAddress(QByteArrayView typed);
