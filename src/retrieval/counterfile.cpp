#include "retrieval/counterfile.h"

#include "platform/wholefile.h"

#include "retrieval/linkstore.h"

#include <QDir>
#include <QFile>

namespace counterfile {
namespace {

// Ignored wherever they stand in the number, not only in front of it, as the
// classic reader of printed numbers does: " 4 1" reads as 41.
bool isIgnored(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

std::optional<int> parseValue(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto next = [&]() {
        while (i < n && isIgnored(text[i]))
            ++i;
        return i < n ? text[i] : '\0';
    };

    bool negative = false;
    if (const char c = next(); c == '+' || c == '-') {
        negative = c == '-';
        ++i;
    }

    // The whole part, kept exactly while it can still round into range; any
    // whole part of six or more significant digits is out of range whatever follows.
    qint64 whole = 0;
    bool tooLarge = false;
    while (isDigit(next())) {
        if (!tooLarge) {
            whole = whole * 10 + (text[i] - '0');
            tooLarge = whole > 99999;
        }
        ++i;
    }

    // The fraction is compared with one half exactly, digit by digit.
    enum { Below, Half, Above } fraction = Below;
    if (next() == '.') {
        ++i;
        if (isDigit(next())) {
            const char first = text[i++];
            bool restNonZero = false;
            while (isDigit(next())) {
                restNonZero = restNonZero || text[i] != '0';
                ++i;
            }
            if (first > '5' || (first == '5' && restNonZero))
                fraction = Above;
            else if (first == '5')
                fraction = Half;
        }
    }

    if (tooLarge)
        return std::nullopt;
    if (fraction == Above || (fraction == Half && whole % 2 == 1))
        ++whole;
    const qint64 value = negative ? -whole : whole;
    if (value < kMinimum || value > kMaximum)
        return std::nullopt;
    return int(value);
}

QByteArray formatValue(int value)
{
    QByteArray line(value < 0 ? "-" : " ");
    line.append(QByteArray::number(qAbs(qint64(value))));
    line.append(" \r\n");
    return line;
}

Advance advance(const QString &path)
{
    Advance result;

    int value = 0;
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("The counter file %1 cannot be read: %2")
                               .arg(shown(path), file.errorString());
            return result;
        }
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.error = QStringLiteral("The counter file %1 cannot be read: %2")
                               .arg(shown(path), file.errorString());
            return result;
        }
        const std::optional<int> parsed = parseValue(content);
        if (!parsed) {
            result.error = QStringLiteral("The counter file %1 holds a number outside the range "
                                          "%2 to %3, so no retrieval number can be given.")
                               .arg(shown(path))
                               .arg(kMinimum)
                               .arg(kMaximum);
            return result;
        }
        value = *parsed;
    }

    if (value == kMaximum) {
        result.error = QStringLiteral("The counter file %1 stands at %2, the highest retrieval "
                                      "number there is, so no further number can be given.")
                           .arg(shown(path))
                           .arg(kMaximum);
        return result;
    }

    // Never rewritten in place: an empty or cut counter file would count as 0
    // (or less) and hand out numbers already used.
    const int number = value + 1;
    if (const QString reason = replaceWholeFile(path, formatValue(number));
        !reason.isEmpty()) {
        result.error = QStringLiteral("The counter file %1 cannot be written: %2")
                           .arg(shown(path), reason);
        return result;
    }

    result.ok = true;
    result.number = number;
    return result;
}

} // namespace counterfile
