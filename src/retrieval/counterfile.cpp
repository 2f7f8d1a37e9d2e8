#include "retrieval/counterfile.h"

#include "files/filereader.h"
#include "files/savefile.h"
#include "retrieval/folderfiles.h"
#include "text/ascii.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace counterfile {
namespace {

// Ignored wherever they stand in the number, not only in front of it, as the
// classic reader of printed numbers does: " 4 1" reads as 41.
bool isIgnored(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Whether anything at all stands under the name, a link to nowhere included.
bool nameTaken(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The counter file's text; a missing file reads as empty, but a symbolic
// link to one does not: the counter it stands for is gone (a share not
// mounted, say), and starting again from 0 would hand out its numbers a
// second time. Read only as far as any number can reach.
files::ReadResult<QByteArray> readCounterText(const QString &path)
{
    constexpr qsizetype kEnough = 1 << 20;
    files::ReadResult<QByteArray> text = files::readFileStart(path, kEnough);
    if (!text && text.error().code == files::ReadError::NoSuchFile)
        return QByteArray();
    return text;
}

// Written as the editor saves a file, so that the counter stays the file it
// was: its mode, owner and every name, a symbolic link kept and its target
// written; one this process may not write is refused. Wherever a new file can
// take its place with all of that, it is written whole and synced first (an
// empty or cut counter would count as 0 and hand out numbers already used).
QString writeValue(const QString &path, int value)
{
    return saveFile(path, formatValue(value));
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
    while (text::isAsciiDigit(next())) {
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
        if (text::isAsciiDigit(next())) {
            const char first = text[i++];
            bool restNonZero = false;
            while (text::isAsciiDigit(next())) {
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

QString writeProblem(const QString &path, const QString &reason)
{
    return QStringLiteral("The counter file %1 cannot be written: %2").arg(shown(path), reason);
}

AdvanceMany advanceMany(const QString &programFolder, int count)
{
    AdvanceMany result;
    const QString path = folderfiles::counterFilePath(programFolder);

    const files::ReadResult<QByteArray> content = readCounterText(path);
    if (!content) {
        result.error = QStringLiteral("The counter file %1 cannot be read: %2")
                           .arg(shown(path), content.error().reason);
        return result;
    }
    const std::optional<int> parsed = parseValue(*content);
    if (!parsed) {
        result.error = QStringLiteral("The counter file %1 holds a number outside the range "
                                      "%2 to %3, so no retrieval number can be given.")
                           .arg(shown(path))
                           .arg(kMinimum)
                           .arg(kMaximum);
        return result;
    }
    const int value = *parsed;

    if (value == kMaximum) {
        result.error = QStringLiteral("The counter file %1 stands at %2, the highest retrieval "
                                      "number there is, so no further number can be given.")
                           .arg(shown(path))
                           .arg(kMaximum);
        return result;
    }

    int number = value + 1;
    while (result.numbers.size() < count) {
        if (!nameTaken(folderfiles::linkFilePath(programFolder, number)))
            result.numbers.append(number);
        if (number == kMaximum)
            break;
        ++number;
    }
    if (result.numbers.isEmpty()) {
        result.error = QStringLiteral("The link files numbered %1 to %2 exist already, so no "
                                      "further retrieval number can be given.")
                           .arg(value + 1)
                           .arg(kMaximum);
        return result;
    }
    if (const QString reason = writeValue(path, result.numbers.constLast()); !reason.isEmpty()) {
        result.error = writeProblem(path, reason);
        result.numbers.clear();
        return result;
    }
    result.ok = true;
    return result;
}

Advance advance(const QString &programFolder)
{
    AdvanceMany many = advanceMany(programFolder, 1);
    Advance result;
    result.ok = many.ok;
    result.number = many.ok ? many.numbers.constFirst() : 0;
    result.error = std::move(many.error);
    return result;
}

} // namespace counterfile
