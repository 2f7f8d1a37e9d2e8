#include "retrieval/journal.h"

#include "files/appendfile.h"
#include "files/filereader.h"
#include "retrieval/counterfile.h"
#include "retrieval/folderfiles.h"
#include "text/ascii.h"
#include "text/tsv.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {
namespace {

constexpr char kSeparator = '\t';
constexpr int kFields = 8;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Plain decimal, as QByteArray::number() writes it: no sign but a minus, no
// leading zero, no "-0".
template<typename Number>
std::optional<Number> parsedNumber(QByteArrayView field)
{
    const bool negative = field.startsWith('-');
    const QByteArrayView digits = negative ? field.sliced(1) : field;
    if (digits.isEmpty() || digits.size() > 19 || (digits.front() == '0' && digits.size() > 1)
        || (negative && digits == "0"))
        return std::nullopt;
    quint64 magnitude = 0;
    for (const char c : digits) {
        if (!text::isAsciiDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + quint64(c - '0');
    }
    // Nineteen digits stay below 2^64; the bounds are those of Number.
    const quint64 highest = negative ? quint64(-(std::numeric_limits<Number>::min() + 1)) + 1
                                     : quint64(std::numeric_limits<Number>::max());
    if (magnitude > highest)
        return std::nullopt;
    return negative ? Number(-qint64(magnitude - 1) - 1) : Number(magnitude);
}

// Text that QString::fromUtf8() gives back byte for byte: UTF-8 without the
// byte order mark that it drops at the start.
bool isUtf8Text(QByteArrayView bytes)
{
    return bytes.isValidUtf8() && !bytes.startsWith("\xef\xbb\xbf");
}

QByteArray line(const JournalEntry &entry)
{
    QByteArray out = QByteArray::number(entry.number);
    out += kSeparator;
    out += text::timeField(entry.time);
    out += kSeparator;
    out += text::escapedField(entry.typed);
    out += kSeparator;
    out += text::escapedField(entry.finalAddress.toUtf8());
    out += kSeparator;
    out += QByteArray::number(entry.status);
    out += kSeparator;
    out += QByteArray::number(entry.bytes);
    out += kSeparator;
    out += QByteArray::number(entry.hyperlinks);
    out += kSeparator;
    if (entry.baseHref)
        out += '=' + text::escapedField(*entry.baseHref);
    return out;
}

// The line's eight fields, when it has eight.
std::optional<std::array<QByteArrayView, kFields>> fieldsOf(QByteArrayView text)
{
    std::array<QByteArrayView, kFields> fields;
    qsizetype from = 0;
    for (int k = 0; k < kFields; ++k) {
        const qsizetype end = k + 1 < kFields ? text.indexOf(kSeparator, from) : text.size();
        if (end < 0)
            return std::nullopt;
        fields[size_t(k)] = text.sliced(from, end - from);
        from = end + 1;
    }
    if (fields[kFields - 1].contains(kSeparator))
        return std::nullopt;
    return fields;
}

// The number of a line that is whole and in the form line() writes, so that
// it reads back as the very same bytes; empty for any other line.
std::optional<int> wholeLineNumber(QByteArrayView text)
{
    const auto fields = fieldsOf(text);
    if (!fields)
        return std::nullopt;
    const auto &f = *fields;
    const std::optional<int> number = parsedNumber<int>(f[0]);
    if (!number || *number < counterfile::kMinimum || *number > counterfile::kMaximum)
        return std::nullopt; // no number the counter gives
    // The final address was written from text: bytes that are no UTF-8 were
    // not written by this program.
    if (!text::timeFieldSeconds(f[1]) || !text::isEscapedField(f[2]) || !text::isEscapedField(f[3])
        || !isUtf8Text(f[3]) || !parsedNumber<int>(f[4]) || !parsedNumber<qint64>(f[5])
        || !parsedNumber<qint64>(f[6]))
        return std::nullopt;
    if (!f[7].isEmpty() && (f[7].front() != '=' || !text::isEscapedField(f[7].sliced(1))))
        return std::nullopt;
    return number;
}

std::optional<JournalEntry> parsedLine(QByteArrayView text)
{
    const std::optional<int> number = wholeLineNumber(text);
    if (!number)
        return std::nullopt;
    const auto f = *fieldsOf(text);
    JournalEntry entry;
    entry.number = *number;
    entry.time = QDateTime::fromString(QString::fromLatin1(f[1]), Qt::ISODate);
    entry.typed = text::unescapedField(f[2]);
    entry.finalAddress = QString::fromUtf8(text::unescapedField(f[3]));
    entry.status = *parsedNumber<int>(f[4]);
    entry.bytes = *parsedNumber<qint64>(f[5]);
    entry.hyperlinks = *parsedNumber<qint64>(f[6]);
    if (!f[7].isEmpty())
        entry.baseHref = text::unescapedField(f[7].sliced(1));
    return entry;
}

QString writeProblem(const QString &path, const QString &reason)
{
    return QStringLiteral("The journal file %1 cannot be written: %2").arg(shown(path), reason);
}

} // namespace

QString appendAll(const QString &programFolder, const QList<JournalEntry> &entries)
{
    if (entries.isEmpty())
        return QString();
    QByteArray bytes;
    for (const JournalEntry &entry : entries) {
        if (entry.time.isValid()) {
            bytes += line(entry);
        } else {
            // A line without its time would be no line to the reader.
            JournalEntry timed = entry;
            timed.time = QDateTime::currentDateTime();
            bytes += line(timed);
        }
        bytes += '\n';
    }
    const QString path = folderfiles::journalFilePath(programFolder);
    const QString reason = files::appendLines(path, bytes);
    return reason.isEmpty() ? QString() : writeProblem(path, reason);
}

QString append(const QString &programFolder, const JournalEntry &entry)
{
    return appendAll(programFolder, {entry});
}

namespace {

QString readProblem(const QString &path, const QString &reason)
{
    return QStringLiteral("The journal file %1 cannot be read: %2").arg(shown(path), reason);
}

// The journal, opened for reading; problem says why it could not be, when
// it is there and cannot be (a missing journal is an empty one).
struct OpenJournal
{
    QString path;
    std::optional<files::FileReader> file; // none when missing or not readable
    QString problem;
};

OpenJournal openForReading(const QString &programFolder)
{
    OpenJournal journal;
    journal.path = folderfiles::journalFilePath(programFolder);
    files::ReadResult<files::FileReader> file = files::FileReader::open(journal.path);
    if (file)
        journal.file = std::move(*file);
    else if (file.error().code != files::ReadError::NoSuchFile)
        journal.problem = readProblem(journal.path, file.error().reason);
    return journal;
}

// Hands each whole line of the journal to take, without its LF, as it is
// read in pieces, so that memory holds no more of the file than a piece and
// one line. A line longer than any the program writes is damage, passed over
// up to its end; what follows the last LF is a line a crash cut short, never
// whole. take returns false to stop. Returns the reason a read failed; empty else.
QString forEachLine(files::FileReader file, const std::function<bool(QByteArrayView)> &take)
{
    constexpr qsizetype kLongestLine = 4 << 20;
    files::LineReader lines(std::move(file), files::LineReader::LineEnd::Lf, kLongestLine);
    for (;;) {
        const files::ReadResult<files::LineReader::Line> line = lines.next();
        if (!line)
            return line.error().reason;
        if (line->kind == files::LineReader::Line::End)
            return QString();
        if (line->kind == files::LineReader::Line::Whole && !take(line->text))
            return QString();
    }
}

// The numbers of the program's link files in the folder, from lowest to highest.
std::vector<int> linkFileNumbers(const QString &programFolder)
{
    std::vector<int> numbers;
    QDirIterator names(programFolder, {QStringLiteral("*qvn.htm")},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    while (names.hasNext()) {
        names.next();
        const std::optional<int> number = folderfiles::linkFileNumber(names.fileName());
        if (!number)
            continue;
        // A link or a folder under the name is none of the program's link
        // files: it never writes through one.
        struct stat file
        {
        };
        const QString linkFile = folderfiles::linkFilePath(programFolder, *number);
        if (::lstat(QFile::encodeName(linkFile).constData(), &file) == 0 && S_ISREG(file.st_mode))
            numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

JournalEntry unknownEntry(int number)
{
    JournalEntry unknown;
    unknown.number = number;
    unknown.known = false;
    return unknown;
}

} // namespace

History read(const QString &programFolder)
{
    History history;
    OpenJournal journal = openForReading(programFolder);
    history.problem = journal.problem;
    QSet<int> named;
    if (journal.file) {
        const QString reason = forEachLine(std::move(*journal.file), [&](QByteArrayView text) {
            if (std::optional<JournalEntry> entry = parsedLine(text)) {
                named.insert(entry->number);
                history.entries.append(std::move(*entry));
            }
            return true;
        });
        if (!reason.isEmpty())
            history.problem = readProblem(journal.path, reason);
    }
    for (const int number : linkFileNumbers(programFolder)) {
        if (!named.contains(number)) {
            history.entries.append(unknownEntry(number));
            named.insert(number);
        }
    }
    std::stable_sort(history.entries.begin(), history.entries.end(),
                     [](const JournalEntry &a, const JournalEntry &b) {
                         return a.number < b.number;
                     });
    return history;
}

namespace {

// The walk readHistory() and readEntries() share: each whole line of the
// journal to line(), with its number, in the order the journal holds them,
// and each link file that no line before has named to unknown(), just
// before the first line with a higher number, or at the end. Either returns
// false to stop. Returns the problem, naming the journal, when it cannot be
// read; empty otherwise.
QString walkHistory(const QString &programFolder,
                    const std::function<bool(QByteArrayView text, int number)> &line,
                    const std::function<bool(int number)> &unknown)
{
    OpenJournal journal = openForReading(programFolder);
    if (!journal.problem.isEmpty())
        return journal.problem;
    const std::vector<int> linkFiles = linkFileNumbers(programFolder);
    // Which numbers a line has named so far: one bit for each the counter gives.
    std::vector<bool> named(size_t(counterfile::kMaximum - counterfile::kMinimum + 1));
    auto isNamed = [&](int number) {
        return number >= counterfile::kMinimum && number <= counterfile::kMaximum
               && named[size_t(number - counterfile::kMinimum)];
    };
    size_t nextLinkFile = 0;
    bool going = true;
    // The link files below limit that no line has named, by number alone.
    auto takeUnnamedBelow = [&](qint64 limit) {
        for (; going && nextLinkFile < linkFiles.size() && linkFiles[nextLinkFile] < limit;
             ++nextLinkFile) {
            const int number = linkFiles[nextLinkFile];
            if (!isNamed(number))
                going = unknown(number);
        }
        return going;
    };

    QString reason;
    if (journal.file) {
        reason = forEachLine(std::move(*journal.file), [&](QByteArrayView text) {
            const std::optional<int> number = wholeLineNumber(text);
            if (!number)
                return true;
            named[size_t(*number - counterfile::kMinimum)] = true;
            going = takeUnnamedBelow(*number) && line(text, *number);
            return going;
        });
    }
    if (!reason.isEmpty())
        return readProblem(journal.path, reason);
    takeUnnamedBelow(std::numeric_limits<qint64>::max());
    return QString();
}

} // namespace

QString readHistory(const QString &programFolder,
                    const std::function<bool(QByteArrayView line)> &take)
{
    // A whole line is the line historyLine() makes of its entry.
    return walkHistory(
        programFolder, [&](QByteArrayView text, int) { return take(text); },
        [&](int number) { return take(historyLine(unknownEntry(number))); });
}

QString readEntries(const QString &programFolder,
                    const std::function<bool(const JournalEntry &entry)> &take,
                    const std::function<bool(int number, QByteArrayView typed,
                                             QByteArrayView finalAddress)> &wanted)
{
    return walkHistory(
        programFolder,
        [&](QByteArrayView text, int number) {
            if (wanted) {
                const auto f = *fieldsOf(text);
                if (!wanted(number, text::unescapedField(f[2]), text::unescapedField(f[3])))
                    return true;
            }
            return take(*parsedLine(text));
        },
        [&](int number) { return take(unknownEntry(number)); });
}

QByteArray historyLine(const JournalEntry &entry)
{
    if (!entry.known)
        return QByteArray::number(entry.number) + QByteArray(kFields - 1, kSeparator);
    return line(entry);
}

} // namespace journal
