#include "retrieval/journal.h"

#include "retrieval/counterfile.h"
#include "retrieval/folderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <limits>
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

// Empty when the field holds an escape that escaped() never writes.
std::optional<QByteArray> unescaped(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\r')
            return std::nullopt; // only a torn line holds a raw CR
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
            out += '\\';
            break;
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
            return std::nullopt;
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

std::optional<QDateTime> parsedTime(QByteArrayView field)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$"));
    const QString text = QString::fromLatin1(field);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // A time that does not come back as written (a 25th hour, a 31st of
    // June) is no time this program wrote.
    if (!time.isValid() || timeText(time) != field)
        return std::nullopt;
    return time;
}

// Plain decimal, as QByteArray::number() writes it.
template<typename Number>
std::optional<Number> parsedNumber(QByteArrayView field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    if (!ok || QByteArray::number(value) != field || value < std::numeric_limits<Number>::min()
        || value > std::numeric_limits<Number>::max())
        return std::nullopt;
    return Number(value);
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

std::optional<JournalEntry> parsedLine(QByteArrayView text)
{
    QList<QByteArrayView> fields;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == kSeparator) {
            fields.append(text.sliced(from, i - from));
            from = i + 1;
        }
    }
    if (fields.size() != kFields)
        return std::nullopt;

    JournalEntry entry;
    const std::optional<int> number = parsedNumber<int>(fields[0]);
    const std::optional<QDateTime> time = parsedTime(fields[1]);
    const std::optional<QByteArray> typed = unescaped(fields[2]);
    const std::optional<QByteArray> finalAddress = unescaped(fields[3]);
    const std::optional<int> status = parsedNumber<int>(fields[4]);
    const std::optional<qint64> bytes = parsedNumber<qint64>(fields[5]);
    const std::optional<qint64> hyperlinks = parsedNumber<qint64>(fields[6]);
    if (!number || !time || !typed || !finalAddress || !status || !bytes || !hyperlinks)
        return std::nullopt;
    if (*number < counterfile::kMinimum || *number > counterfile::kMaximum)
        return std::nullopt; // no number the counter gives
    entry.number = *number;
    entry.time = *time;
    entry.typed = *typed;
    entry.finalAddress = QString::fromUtf8(*finalAddress);
    // The final address was written from text: bytes that are no UTF-8 were
    // not written by this program.
    if (entry.finalAddress.toUtf8() != *finalAddress)
        return std::nullopt;
    entry.status = *status;
    entry.bytes = *bytes;
    entry.hyperlinks = *hyperlinks;
    if (!fields[7].isEmpty()) {
        if (fields[7].front() != '=')
            return std::nullopt;
        entry.baseHref = unescaped(fields[7].sliced(1));
        if (!entry.baseHref)
            return std::nullopt;
    }
    return entry;
}

// Where a chain of symbolic links ends: the first name that is no link.
QString linkEnd(const QString &path)
{
    QString end = path;
    for (int hop = 0; hop < 40 && QFileInfo(end).isSymLink(); ++hop)
        end = QFileInfo(end).symLinkTarget();
    return end;
}

bool isDanglingLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() && !info.exists();
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens the journal for appending, made when missing. Sets reason on failure.
int openForAppend(const QString &path, QString &reason)
{
    const QByteArray name = QFile::encodeName(path);
    // Read too, to see whether the last line was torn; a pipe or a device
    // under the name must not block the find.
    constexpr int kFlags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(name.constData(), O_RDWR | kFlags);
        if (fd < 0 && errno == EACCES)
            fd = ::open(name.constData(), O_WRONLY | kFlags);
        if (fd >= 0 || errno != ENOENT)
            return fd < 0 ? (reason = qt_error_string(errno), -1) : fd;
        if (isDanglingLink(path)) {
            // The journal the link stands for is gone (a share not mounted,
            // say); a new one in its place would split the history.
            reason = QStringLiteral("it is a symbolic link to %1, which does not exist")
                         .arg(shown(linkEnd(path)));
            return -1;
        }
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kFlags, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            reason = qt_error_string(errno);
            return -1;
        }
        // Made by someone else meanwhile: open that one.
    }
    reason = qt_error_string(EEXIST);
    return -1;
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
    QString reason;
    const Descriptor fd(openForAppend(path, reason));
    if (fd.get() < 0)
        return writeProblem(path, reason);

    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0)
        return writeProblem(path, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return writeProblem(path, QStringLiteral("it is not a plain file"));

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
        if (n <= 0)
            return writeProblem(path, qt_error_string(n < 0 ? errno : ENOSPC));
        done += n;
    }
    return QString();
}

QString append(const QString &programFolder, const JournalEntry &entry)
{
    return appendAll(programFolder, {entry});
}

History read(const QString &programFolder)
{
    History history;
    const QString path = folderfiles::journalFilePath(programFolder);
    auto cannotRead = [&](const QString &reason) {
        history.problem =
            QStringLiteral("The journal file %1 cannot be read: %2").arg(shown(path), reason);
    };

    QSet<int> named;
    // Lines are taken as they come, so that memory holds no more of the file
    // than one line; a line longer than any the program writes is damage,
    // passed over up to its end.
    constexpr qsizetype kLongestLine = 4 << 20;
    QByteArray pending;
    bool overlong = false;
    auto takeLines = [&](QByteArrayView piece) {
        while (!piece.isEmpty()) {
            const qsizetype end = piece.indexOf('\n');
            const QByteArrayView part = end < 0 ? piece : piece.first(end);
            if (!overlong && pending.size() + part.size() <= kLongestLine)
                pending += part;
            else
                overlong = true;
            if (end < 0)
                return;
            if (!overlong) {
                if (std::optional<JournalEntry> entry = parsedLine(pending)) {
                    named.insert(entry->number);
                    history.entries.append(std::move(*entry));
                }
            }
            pending.clear();
            overlong = false;
            piece = piece.sliced(end + 1);
        }
    };

    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st
    {
    };
    if (fd.get() < 0) {
        if (errno != ENOENT)
            cannotRead(qt_error_string(errno));
        else if (isDanglingLink(path))
            cannotRead(QStringLiteral("it is a symbolic link to %1, which does not exist")
                           .arg(shown(linkEnd(path))));
    } else if (::fstat(fd.get(), &st) != 0) {
        cannotRead(qt_error_string(errno));
    } else if (!S_ISREG(st.st_mode)) {
        cannotRead(S_ISDIR(st.st_mode) ? qt_error_string(EISDIR)
                                       : QStringLiteral("it is not a plain file"));
    } else {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                cannotRead(qt_error_string(errno));
            if (n <= 0)
                break;
            takeLines(QByteArrayView(buffer.constData(), n));
        }
    }
    // What follows the last LF is a line a crash cut short: never whole.

    const QStringList names = QDir(programFolder)
                                  .entryList({QStringLiteral("*qvn.htm")},
                                             QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const std::optional<int> number = folderfiles::linkFileNumber(name);
        if (!number || named.contains(*number))
            continue;
        // A link or a folder under the name is none of the program's link
        // files: it never writes through one.
        struct stat file
        {
        };
        const QString linkFile = folderfiles::linkFilePath(programFolder, *number);
        if (::lstat(QFile::encodeName(linkFile).constData(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        JournalEntry unknown;
        unknown.number = *number;
        unknown.known = false;
        history.entries.append(unknown);
        named.insert(*number);
    }
    std::stable_sort(history.entries.begin(), history.entries.end(),
                     [](const JournalEntry &a, const JournalEntry &b) {
                         return a.number < b.number;
                     });
    return history;
}

QByteArray historyLine(const JournalEntry &entry)
{
    if (!entry.known)
        return QByteArray::number(entry.number) + QByteArray(kFields - 1, kSeparator);
    return line(entry);
}

} // namespace journal
