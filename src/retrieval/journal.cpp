#include "retrieval/journal.h"

#include "files/descriptor.h"
#include "files/filereader.h"
#include "retrieval/counterfile.h"
#include "retrieval/folderfiles.h"
#include "text/ascii.h"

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

QByteArray escaped(QByteArrayView bytes)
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

// Whether the field is one that escaped() writes: no raw CR (only a torn
// line holds one) and a backslash only before one of the letters it uses.
bool isEscaped(QByteArrayView field)
{
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\r')
            return false;
        if (c != '\\')
            continue;
        if (++i == field.size())
            return false;
        const char next = field[i];
        if (next != '\\' && next != 't' && next != 'n' && next != 'r')
            return false;
    }
    return true;
}

// The bytes of a field that isEscaped().
QByteArray unescaped(QByteArrayView field)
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
        default:
            out += '\\';
        }
    }
    return out;
}

QByteArray timeText(const QDateTime &time)
{
    if (!time.isValid())
        return QByteArray();
    // ISO 8601 has no seconds in an offset: the clock is shown at the whole
    // minutes of it.
    const int offsetMinutes = time.offsetFromUtc() / 60;
    const QDateTime at = time.toOffsetFromUtc(offsetMinutes * 60);
    const int shownOffset = qAbs(offsetMinutes);
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
           + (offsetMinutes < 0 ? '-' : '+')
           + QByteArray::number(shownOffset / 60).rightJustified(2, '0') + ':'
           + QByteArray::number(shownOffset % 60).rightJustified(2, '0');
}

// The value of the digits at field[from, from + count), or -1 where one is no digit.
int digitsAt(QByteArrayView field, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = field[i];
        if (!text::isAsciiDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Whether the field is a time as timeText() writes it, 2026-12-20T18:30:50+01:00:
// one that Qt reads back as the same text. Checked by hand, as Qt reads it
// (a real day of the Gregorian calendar from the year 1, no 24th hour or
// 60th second, an offset below 24 hours and never "-00:00"), since parsing
// every line of a long journal with QDateTime would take a minute.
bool isTime(QByteArrayView field)
{
    static constexpr QByteArrayView kForm = "0000-00-00T00:00:00+00:00";
    if (field.size() != kForm.size())
        return false;
    for (qsizetype i = 0; i < kForm.size(); ++i) {
        const char c = field[i];
        const char form = kForm[i];
        const bool fits = form == '0'   ? text::isAsciiDigit(c)
                          : form == '+' ? c == '+' || c == '-'
                                        : c == form;
        if (!fits)
            return false;
    }
    const int hours = digitsAt(field, 20, 2);
    const int minutes = digitsAt(field, 23, 2);
    return QDate::isValid(digitsAt(field, 0, 4), digitsAt(field, 5, 2), digitsAt(field, 8, 2))
           && digitsAt(field, 11, 2) < 24 && digitsAt(field, 14, 2) < 60
           && digitsAt(field, 17, 2) < 60 && hours < 24 && minutes < 60
           && !(field[19] == '-' && hours == 0 && minutes == 0);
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
    out += timeText(entry.time);
    out += kSeparator;
    out += escaped(entry.typed);
    out += kSeparator;
    out += escaped(entry.finalAddress.toUtf8());
    out += kSeparator;
    out += QByteArray::number(entry.status);
    out += kSeparator;
    out += QByteArray::number(entry.bytes);
    out += kSeparator;
    out += QByteArray::number(entry.hyperlinks);
    out += kSeparator;
    if (entry.baseHref)
        out += '=' + escaped(*entry.baseHref);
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
    if (!isTime(f[1]) || !isEscaped(f[2]) || !isEscaped(f[3]) || !isUtf8Text(f[3])
        || !parsedNumber<int>(f[4]) || !parsedNumber<qint64>(f[5]) || !parsedNumber<qint64>(f[6]))
        return std::nullopt;
    if (!f[7].isEmpty() && (f[7].front() != '=' || !isEscaped(f[7].sliced(1))))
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
    entry.typed = unescaped(f[2]);
    entry.finalAddress = QString::fromUtf8(unescaped(f[3]));
    entry.status = *parsedNumber<int>(f[4]);
    entry.bytes = *parsedNumber<qint64>(f[5]);
    entry.hyperlinks = *parsedNumber<qint64>(f[6]);
    if (!f[7].isEmpty())
        entry.baseHref = unescaped(f[7].sliced(1));
    return entry;
}

// The journal opened for appending, or why it could not be.
struct AppendTarget
{
    files::Descriptor fd;
    QString reason; // when fd is none
};

// Opens the journal for appending, made when missing.
AppendTarget openForAppend(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Read too, to see whether the last line was torn; a pipe or a device
    // under the name must not block the find.
    constexpr int kFlags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    AppendTarget target;
    for (int attempt = 0; attempt < 10; ++attempt) {
        target.fd.reset(::open(name.constData(), O_RDWR | kFlags));
        if (!target.fd.isOpen() && errno == EACCES)
            target.fd.reset(::open(name.constData(), O_WRONLY | kFlags));
        if (target.fd.isOpen())
            return target;
        if (errno != ENOENT) {
            target.reason = qt_error_string(errno);
            return target;
        }
        const files::ReadError missing = files::ReadError::missing(path);
        if (missing.code == files::ReadError::DanglingLink) {
            // A new journal in place of the one the link stands for would
            // split the history.
            target.reason = missing.reason;
            return target;
        }
        target.fd.reset(
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kFlags, 0666));
        if (target.fd.isOpen())
            return target;
        if (errno != EEXIST) {
            target.reason = qt_error_string(errno);
            return target;
        }
        // Made by someone else meanwhile: open that one.
    }
    target.reason = qt_error_string(EEXIST);
    return target;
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
    const QString path = folderfiles::journalFilePath(programFolder);
    const AppendTarget target = openForAppend(path);
    const files::Descriptor &fd = target.fd;
    if (!fd.isOpen())
        return writeProblem(path, target.reason);

    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0)
        return writeProblem(path, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return writeProblem(path,
                            files::ReadError::of(files::ReadError::NotPlainFile, path).reason);

    QByteArray bytes;
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) != 1)
        last = '\n'; // opened for writing only: taken to be whole
    // The raw CR marks the torn line as such for the reader: no whole line
    // holds one.
    if (last != '\n')
        bytes = "\r\n";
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

    // One write, so that the lines go in whole; the rest follows only where
    // the system took part of it (a disk filling up).
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // What went in of the lines is cut off again, leaving the journal
            // as it was; no other copy appends meanwhile, under the lock. Where
            // that fails, the next append marks the torn line as such.
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd.get(), st.st_size);
            }
            return writeProblem(path, qt_error_string(error));
        }
        done += n;
    }
    return QString();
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
                if (!wanted(number, unescaped(f[2]), unescaped(f[3])))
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
