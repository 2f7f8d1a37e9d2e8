/*
 * Writes and reads the fields of tab-separated lines: bytes with backslash escapes, and times in
 * one fixed form. unescapedField() reports no errors, so isEscapedField() has to be asked first
 * about a field of doubtful origin. timeFieldSeconds() checks the shape, then the ranges, and only
 * then does plain integer arithmetic.
 */
#include "text/tsv.h"

#include "text/ascii.h"

#include <QDate>
#include <QString>

namespace text {

QByteArray escapedField(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isEscapedField(QByteArrayView field)
{
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\r')
            return false;
        if (c != '\\')
            continue;
        // Steps onto the escaped character as well, so the second of two backslashes does not
        // start an escape of its own. A backslash at the very end has nothing after it and fails.
        if (++i == field.size())
            return false;
        const char next = field[i];
        if (next != '\\' && next != 't' && next != 'n' && next != 'r')
            return false;
    }
    return true;
}

QByteArray unescapedField(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        switch (field[++i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        // Meant for the doubled backslash. Any other character here would be lost, which is why
        // the field must have passed isEscapedField().
        default:
            out += '\\';
        }
    }
    return out;
}

QByteArray timeField(const QDateTime &time)
{
    if (!time.isValid())
        return QByteArray();
    // ISO 8601 has no seconds in an offset: the clock is shown at the whole
    // minutes of it.
    const int offsetMinutes = time.offsetFromUtc() / 60;
    // An offset of 1172 seconds counts as 19 minutes; moving the clock to +00:19 as well keeps the
    // written time at the same instant.
    const QDateTime at = time.toOffsetFromUtc(offsetMinutes * 60);
    // The sign is written separately, because / and % would each carry it: -90 minutes gives 1 and
    // 30, written as -01:30.
    const int shownOffset = qAbs(offsetMinutes);
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
           + (offsetMinutes < 0 ? '-' : '+')
           + QByteArray::number(shownOffset / 60).rightJustified(2, '0') + ':'
           + QByteArray::number(shownOffset % 60).rightJustified(2, '0');
}

namespace {

// The value of the digits at field[from, from + count), or -1 where one is no digit.
int digitsAt(QByteArrayView field, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = field[i];
        if (!isAsciiDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days from 1970-01-01 to the day of the proleptic Gregorian calendar.
qint64 daysSinceEpoch(int year, int month, int day)
{
    // Years are counted from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before.
    const int y = month <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of it 135080,
    // and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<qint64> timeFieldSeconds(QByteArrayView field)
{
    static constexpr QByteArrayView kForm = "0000-00-00T00:00:00+00:00";
    if (field.size() != kForm.size())
        return std::nullopt;
    for (qsizetype i = 0; i < kForm.size(); ++i) {
        const char c = field[i];
        const char form = kForm[i];
        // In the form, 0 stands for any digit and + for either sign; every other character must
        // match itself.
        const bool fits = form == '0'   ? isAsciiDigit(c)
                          : form == '+' ? c == '+' || c == '-'
                                        : c == form;
        if (!fits)
            return std::nullopt;
    }
    const int year = digitsAt(field, 0, 4);
    const int month = digitsAt(field, 5, 2);
    const int day = digitsAt(field, 8, 2);
    const int hour = digitsAt(field, 11, 2);
    const int minute = digitsAt(field, 14, 2);
    const int second = digitsAt(field, 17, 2);
    const int offsetHours = digitsAt(field, 20, 2);
    const int offsetMinutes = digitsAt(field, 23, 2);
    const bool behind = field[19] == '-';
    // The shape alone would let through 2026-02-30 or a minute of 75. QDate also refuses the year
    // 0.
    if (!QDate::isValid(year, month, day) || hour >= 24 || minute >= 60 || second >= 60
        || offsetHours >= 24 || offsetMinutes >= 60
        || (behind && offsetHours == 0 && offsetMinutes == 0))
        return std::nullopt;
    const qint64 offset = (offsetHours * 60 + offsetMinutes) * 60;
    // A clock ahead of UTC shows a later time, so its offset is taken off: 18:30:50+01:00 is 66650
    // - 3600 = 63050 seconds into the UTC day.
    return daysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
           - (behind ? -offset : offset);
}

} // namespace text
