#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <optional>

// The fields of the program's own tab-separated files (the journal, the kept
// check results): bytes with a backslash, tab, LF and CR written as \\, \t,
// \n and \r, so that a field holds no tab and a line no line break, and times
// in ISO 8601 with their offset.
namespace text {

QByteArray escapedField(QByteArrayView bytes);
// Whether the field is one that escapedField() writes: no raw CR (only a
// torn line holds one) and a backslash only before one of the letters it uses.
bool isEscapedField(QByteArrayView field);
// The bytes of a field that isEscapedField().
QByteArray unescapedField(QByteArrayView field);

// 2026-12-20T18:30:50+01:00: local time with its offset, whole seconds, the
// clock shown at the whole minutes of the offset; empty for an invalid time.
QByteArray timeField(const QDateTime &time);
// The seconds since 1970-01-01T00:00:00Z of a field that is a time as
// timeField() writes it and Qt reads back as the same text: a real day of
// the Gregorian calendar from the year 1, no 24th hour or 60th second, an
// offset below 24 hours and never "-00:00". Read by hand, as QDateTime takes
// far longer over the lines of a long file. Nothing for any other field.
std::optional<qint64> timeFieldSeconds(QByteArrayView field);

} // namespace text
