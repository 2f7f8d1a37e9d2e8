#include "files/appendfile.h"

#include "files/descriptor.h"
#include "files/filereader.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// The file opened for appending, or why it could not be.
struct AppendTarget
{
    Descriptor fd;
    QString reason; // when fd is none
};

AppendTarget openForAppend(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Read too, to see whether the last line was torn; a pipe or a device
    // under the name must not block the caller.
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
        const ReadError missing = ReadError::missing(path);
        if (missing.code == ReadError::DanglingLink) {
            // A new file in place of the one the link stands for would split
            // what it holds.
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

} // namespace

QString appendLines(const QString &path, QByteArrayView lines)
{
    const AppendTarget target = openForAppend(path);
    const Descriptor &fd = target.fd;
    if (!fd.isOpen())
        return target.reason;

    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0)
        return qt_error_string(errno);
    if (!S_ISREG(st.st_mode))
        return ReadError::of(ReadError::NotPlainFile, path).reason;

    QByteArray bytes;
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) != 1)
        last = '\n'; // opened for writing only: taken to be whole
    // The raw CR marks the torn line as such for the reader: no whole line
    // holds one.
    if (last != '\n')
        bytes = "\r\n";
    bytes += lines;

    // One write, so that the lines go in whole; the rest follows only where
    // the system took part of it (a disk filling up).
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // What went in of the lines is cut off again, leaving the file as
            // it was; no other copy appends meanwhile, under the lock. Where
            // that fails, the next append marks the torn line as such.
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd.get(), st.st_size);
            }
            return qt_error_string(error);
        }
        done += n;
    }
    return QString();
}

} // namespace files
