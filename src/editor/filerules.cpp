/*
 * Decides which names the editor may read or write and carries out the transfer, reporting failure
 * only as an empty optional or false. Reading and writing both refuse empty names and wildcards
 * before touching the disk, and both turn a failed allocation into an ordinary failure. Only the
 * listing check accepts wildcards, matching them against the entries of one folder.
 */
#include "editor/filerules.h"

#include "files/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <new>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace editor {

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

namespace {

#ifdef Q_OS_UNIX
std::optional<QByteArray> readRegularFile(const QByteArray &path, qsizetype longest)
{
    // Looked at before it is opened: opening a pipe, a device or a socket may
    // wait, or do something to it.
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > longest)
        return std::nullopt;
    // The name may have come to mean a pipe since the check above; O_NONBLOCK keeps this open from
    // waiting on it, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt; // replaced by something else in between

    // To the end, and one byte past the longest, to see a file that passes it.
    QByteArray bytes(qMin<qsizetype>(qMax<qsizetype>(info.st_size, 4096), longest) + 1,
                     Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // The buffer must have room before each read, since a read of zero bytes returns 0 and
        // would pass for the end of the file. A file reporting size 0 starts with 4097 bytes, then
        // 8194, and so on up to longest + 1; filling that last byte proves the file too long.
        if (filled == bytes.size()) {
            if (filled > longest)
                return std::nullopt;
            bytes.resize(qMin(bytes.size() * 2, longest + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt; // EAGAIN included: nothing here waits for more
        }
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}
#else
std::optional<QByteArray> readRegularFile(const QString &path, qsizetype longest)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte more than allowed tells a file of exactly the longest size from a longer
    // one.
    QByteArray bytes = file.read(longest + 1);
    if (bytes.size() > longest || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
#endif

} // namespace

std::optional<QByteArray> readWholeFile(const QString &name)
{
    if (name.isEmpty() || hasWildcard(name))
        return std::nullopt;
    try {
#ifdef Q_OS_UNIX
        return readRegularFile(QFile::encodeName(name), kLongestFile);
#else
        return readRegularFile(name, kLongestFile);
#endif
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

bool fileListed(const QString &name)
{
    const QFileInfo info(name);
    const QString pattern = info.fileName();
    // A name that is empty or ends in a slash has no file part to look for.
    if (pattern.isEmpty())
        return false;
    if (!hasWildcard(pattern))
        return info.exists() && !info.isDir();

    // Only "*" and "?" are wildcards here; everything else, "[" included, is itself.
    QString expression;
    // For example, "a*.t?t" becomes "a.*\.t.t": the dot is escaped and matches only itself.
    for (const QChar c : pattern) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Anchored so that the whole entry must match; otherwise "*.txt" would also find "a.txt.bak".
    const QRegularExpression match(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::CaseInsensitiveOption);
    const QDir folder(info.path());
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (match.match(entry).hasMatch())
            return true;
    }
    return false;
}

bool writeWholeFile(const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty() || hasWildcard(name))
        return false;
    try {
        // An empty string from saveFile means success; otherwise it holds the reason, which is
        // dropped here.
        return saveFile(name, bytes).isEmpty();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace editor
