#include "files/filerules.h"

#include "files/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <new>

#ifdef Q_OS_UNIX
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

FileRead failed(ReadFailure failure, const QString &systemWords = QString())
{
    FileRead read;
    read.failure = failure;
    read.systemWords = systemWords;
    return read;
}

#ifdef Q_OS_UNIX
FileRead failedWithErrno(int error)
{
    if (error == ENOENT)
        return failed(ReadFailure::NoSuchFile);
    return failed(ReadFailure::SystemError, qt_error_string(error));
}

FileRead readRegularFile(const QByteArray &path, qsizetype longest)
{
    // Looked at before it is opened: opening a pipe, a device or a socket may
    // wait, or do something to it.
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0)
        return failedWithErrno(errno);
    if (!S_ISREG(info.st_mode))
        return failed(ReadFailure::NotRegularFile);
    if (info.st_size > longest)
        return failed(ReadFailure::LongerThanLongest);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failedWithErrno(errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        return failedWithErrno(errno);
    if (!S_ISREG(info.st_mode))
        return failed(ReadFailure::NotRegularFile); // replaced by something else in between

    // To the end, and one byte past the longest, to see a file that passes it.
    FileRead read;
    QByteArray &bytes = read.bytes;
    bytes.resize(qMin<qsizetype>(qMax<qsizetype>(info.st_size, 4096), longest) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > longest)
                return failed(ReadFailure::LongerThanLongest);
            bytes.resize(qMin(bytes.size() * 2, longest + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failedWithErrno(errno); // EAGAIN included: nothing here waits for more
        }
        filled += got;
    }
    bytes.truncate(filled);
    return read;
}
#else
FileRead readRegularFile(const QString &path, qsizetype longest)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failed(ReadFailure::NoSuchFile);
    if (!info.isFile())
        return failed(ReadFailure::NotRegularFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(ReadFailure::SystemError, file.errorString());
    FileRead read;
    read.bytes = file.read(longest + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(ReadFailure::SystemError, file.errorString());
    if (read.bytes.size() > longest)
        return failed(ReadFailure::LongerThanLongest);
    return read;
}
#endif

} // namespace

FileRead readWholeFile(const QString &name)
{
    if (hasWildcard(name))
        return failed(ReadFailure::NameHasWildcard);
    if (name.isEmpty())
        return failed(ReadFailure::NoSuchFile);
    try {
#ifdef Q_OS_UNIX
        return readRegularFile(QFile::encodeName(name), kLongestFile);
#else
        return readRegularFile(name, kLongestFile);
#endif
    } catch (const std::bad_alloc &) {
        return failed(ReadFailure::SystemError, qt_error_string(ENOMEM));
    }
}

QString notOpenedText(const FileRead &read)
{
    QString why;
    switch (read.failure) {
    case ReadFailure::None:
        return QString();
    case ReadFailure::NameHasWildcard:
        why = QStringLiteral("* and ? are wildcards");
        break;
    case ReadFailure::NoSuchFile:
        why = QStringLiteral("no such file");
        break;
    case ReadFailure::NotRegularFile:
        why = QStringLiteral("not a regular file");
        break;
    case ReadFailure::LongerThanLongest:
        why = QStringLiteral("larger than %1 MB").arg(double(kLongestFile) / (1 << 20));
        break;
    case ReadFailure::SystemError:
        why = read.systemWords;
        break;
    }
    return QStringLiteral("Not opened: ") + why;
}

bool fileListed(const QString &name)
{
    const QFileInfo info(name);
    const QString pattern = info.fileName();
    if (pattern.isEmpty())
        return false;
    if (!hasWildcard(pattern))
        return info.exists() && !info.isDir();

    // Only "*" and "?" are wildcards here; everything else, "[" included, is itself.
    QString expression;
    for (const QChar c : pattern) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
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
        return saveFile(name, bytes).isEmpty();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace editor
