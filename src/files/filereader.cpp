#include "files/filereader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// Where a chain of symbolic links ends: the first name that is no link.
QString linkEnd(const QString &path)
{
    QString end = path;
    for (int hop = 0; hop < 40 && QFileInfo(end).isSymLink(); ++hop)
        end = QFileInfo(end).symLinkTarget();
    return end;
}

ReadError systemError(const QString &path, int error)
{
    return error == ENOENT ? ReadError::missing(path)
                           : ReadError::of(ReadError::SystemError, path, error);
}

// The error for what a stat() found, when it is not to be opened.
std::optional<ReadError> refused(const struct stat &st, const QString &path, Opening opening)
{
    if (S_ISDIR(st.st_mode))
        return ReadError::of(ReadError::Folder, path);
    if (!S_ISREG(st.st_mode) && opening == Opening::PlainFile)
        return ReadError::of(ReadError::NotPlainFile, path);
    return std::nullopt;
}

// Reads into bytes from `filled` on until they are full or the file ends;
// the bytes filled.
ReadResult<qsizetype> fill(FileReader &file, QByteArray &bytes, qsizetype filled)
{
    while (filled < bytes.size()) {
        const ReadResult<qsizetype> got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (!got)
            return got.error();
        if (*got == 0)
            break;
        filled += *got;
    }
    return filled;
}

} // namespace

ReadError ReadError::of(Code code, const QString &path, int systemError)
{
    ReadError error;
    error.code = code;
    error.path = path;
    error.systemError = systemError;
    switch (code) {
    case NoSuchFile:
        error.reason = qt_error_string(ENOENT);
        break;
    case DanglingLink:
        // The file the link stands for is gone (a share not mounted, say).
        error.reason = QStringLiteral("it is a symbolic link to %1, which does not exist")
                           .arg(QDir::toNativeSeparators(linkEnd(path)));
        break;
    case Folder:
        error.reason = qt_error_string(EISDIR);
        break;
    case NotPlainFile:
        error.reason = QStringLiteral("it is not a plain file");
        break;
    case TooLarge:
        error.reason = QStringLiteral("it is larger than the program reads");
        break;
    case SystemError:
        error.reason = qt_error_string(systemError);
        break;
    }
    return error;
}

ReadError ReadError::missing(const QString &path)
{
    struct stat st
    {
    };
    const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    return of(link ? DanglingLink : NoSuchFile, path);
}

ReadError ReadError::tooLarge(const QString &path, qint64 largest)
{
    ReadError error = of(TooLarge, path);
    error.reason = QStringLiteral("it holds more than %1 bytes").arg(largest);
    return error;
}

bool ReadError::wouldWait() const
{
    return code == SystemError && (systemError == EAGAIN || systemError == EWOULDBLOCK);
}

FileReader::FileReader(Descriptor owned, int fd, const QString &path, qint64 size)
    : m_owned(std::move(owned))
    , m_fd(fd)
    , m_path(path)
    , m_size(size)
{
}

ReadResult<FileReader> FileReader::open(const QString &path, Opening opening, qint64 largest)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ReadError::of(ReadError::NoSuchFile, path);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) != 0)
        return systemError(path, errno);
    if (std::optional<ReadError> error = refused(st, path, opening))
        return *error;
    if (S_ISREG(st.st_mode) && st.st_size > largest)
        return ReadError::tooLarge(path, largest);
    // A stream is opened as it is: without O_NONBLOCK a pipe's reader sees
    // its end only when its writer has gone, not before one has come.
    const bool plain = S_ISREG(st.st_mode);
    Descriptor fd(
        ::open(name.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (plain ? O_NONBLOCK : 0)));
    if (!fd.isOpen())
        return systemError(path, errno);
    // Something else may have taken the name in between.
    if (::fstat(fd.get(), &st) != 0)
        return systemError(path, errno);
    if (std::optional<ReadError> error = refused(st, path, opening))
        return *error;
    const int raw = fd.get();
    return FileReader(std::move(fd), raw, path, S_ISREG(st.st_mode) ? qint64(st.st_size) : -1);
}

ReadResult<FileReader> FileReader::onDescriptor(int fd, const QString &path)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return systemError(path, errno);
    if (std::optional<ReadError> error = refused(st, path, Opening::AlsoStream))
        return *error;
    return FileReader(Descriptor(), fd, path, S_ISREG(st.st_mode) ? qint64(st.st_size) : -1);
}

ReadResult<qsizetype> FileReader::read(char *into, qsizetype most)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size_t(most));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            return ReadError::of(ReadError::SystemError, m_path, errno);
    }
}

bool FileReader::rewind()
{
    return ::lseek(m_fd, 0, SEEK_SET) == 0;
}

ReadResult<QByteArray> readFile(const QString &path, qsizetype longest)
{
    try {
        ReadResult<FileReader> file = FileReader::open(path, Opening::PlainFile, longest);
        if (!file)
            return file.error();
        // To the end, and one byte past the longest, to see a file that passes it.
        QByteArray bytes(qMin<qint64>(qMax<qint64>(file->size(), 4096), longest) + 1,
                         Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            const ReadResult<qsizetype> got = fill(*file, bytes, filled);
            if (!got)
                return got.error();
            if (*got > longest)
                return ReadError::tooLarge(path, longest);
            if (*got < bytes.size()) {
                bytes.truncate(*got);
                return bytes;
            }
            filled = *got;
            bytes.resize(qMin(bytes.size() * 2, longest + 1));
        }
    } catch (const std::bad_alloc &) {
        return ReadError::of(ReadError::SystemError, path, ENOMEM);
    }
}

ReadResult<QByteArray> readFileStart(const QString &path, qsizetype most)
{
    try {
        ReadResult<FileReader> file = FileReader::open(path);
        if (!file)
            return file.error();
        QByteArray bytes(qMin<qint64>(qMax<qint64>(file->size(), 0), most), Qt::Uninitialized);
        // A file of /proc reports no size: it is read up to the most, in any case.
        if (bytes.isEmpty())
            bytes.resize(qMin<qsizetype>(4096, most));
        qsizetype filled = 0;
        for (;;) {
            const ReadResult<qsizetype> got = fill(*file, bytes, filled);
            if (!got)
                return got.error();
            if (*got < bytes.size() || bytes.size() == most) {
                bytes.truncate(*got);
                return bytes;
            }
            filled = *got;
            bytes.resize(qMin(bytes.size() * 2, most));
        }
    } catch (const std::bad_alloc &) {
        return ReadError::of(ReadError::SystemError, path, ENOMEM);
    }
}

LineReader::LineReader(FileReader file, LineEnd end, qsizetype longest, qsizetype pieceSize)
    : m_file(std::move(file))
    , m_crLf(end == LineEnd::CrLf)
    , m_longest(longest)
    , m_piece(pieceSize, Qt::Uninitialized)
{
}

// Whether the LF at lineFeed in the piece ends the line: with CR LF line
// ends, when a CR stands before it, here or at the end of what is held.
bool LineReader::endsLine(qsizetype lineFeed) const
{
    if (!m_crLf)
        return true;
    if (lineFeed > m_at)
        return m_piece[lineFeed - 1] == '\r';
    return (!m_held.isEmpty() || m_overlong) && m_lastHeld == '\r';
}

// Keeps part of the line being read for the next piece; false once the line
// is longer than the longest (and its CR, for a CR LF to come).
bool LineReader::hold(QByteArrayView part)
{
    if (part.isEmpty())
        return !m_overlong;
    m_lastHeld = part.back();
    if (!m_overlong && m_held.size() + part.size() <= m_longest + (m_crLf ? 1 : 0)) {
        m_held += part;
        return true;
    }
    m_overlong = true;
    m_held.clear();
    return false;
}

ReadResult<LineReader::Line> LineReader::next()
{
    if (m_heldTaken) {
        m_held.clear();
        m_heldTaken = false;
    }
    const qsizetype endLength = m_crLf ? 2 : 1;
    for (;;) {
        // The next line end in the piece.
        const char *s = m_piece.constData();
        qsizetype from = m_at;
        while (from < m_end) {
            const void *found = std::memchr(s + from, '\n', size_t(m_end - from));
            if (!found)
                break;
            const qsizetype lineFeed = static_cast<const char *>(found) - s;
            if (!endsLine(lineFeed)) {
                from = lineFeed + 1;
                continue;
            }
            const qsizetype at = std::exchange(m_at, lineFeed + 1);
            if (m_held.isEmpty() && !m_overlong) {
                // Whole in this piece, as most lines are: handed over where it lies.
                const qsizetype length = lineFeed + 1 - endLength - at;
                if (length > m_longest)
                    return Line{Line::TooLong, {}};
                return Line{Line::Whole, QByteArrayView(s + at, length)};
            }
            const bool fits = hold(QByteArrayView(s + at, lineFeed - at));
            m_overlong = false;
            if (!fits)
                return Line{Line::TooLong, {}};
            m_held.chop(endLength - 1); // the CR of a CR LF
            m_heldTaken = true;
            return Line{Line::Whole, m_held};
        }

        // The rest of the piece begins a line that the next one goes on with.
        hold(QByteArrayView(s + m_at, m_end - m_at));
        m_at = m_end = 0;
        if (m_ended) {
            const bool overlong = std::exchange(m_overlong, false);
            if (overlong || m_held.size() > m_longest)
                return Line{Line::TooLong, {}};
            if (m_held.isEmpty())
                return Line{Line::End, {}};
            m_heldTaken = true;
            return Line{Line::Unended, m_held};
        }
        const ReadResult<qsizetype> got = m_file.read(m_piece.data(), m_piece.size());
        if (!got)
            return got.error();
        m_end = *got;
        m_ended = *got == 0;
    }
}

} // namespace files
