#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The clock's text: the short date, a blank and the time with seconds as the
// locale writes them; at exactly midnight the date alone.
QString clockText(const QDateTime &moment, const QLocale &locale = QLocale::system());
