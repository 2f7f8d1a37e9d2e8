#include "retrieval/folderlock.h"

#include "retrieval/folderfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FolderLock::FolderLock(const QString &folder)
    : m_path(folderfiles::lockFilePath(folder))
{
}

FolderLock::~FolderLock()
{
    // The lock file goes while still locked: a copy waiting on it then finds
    // that it no longer stands under its name, and takes the lock of the one
    // that stands there next (acquire() checks), so the folder keeps no file of it.
    if (m_fd.isOpen())
        ::unlink(QFile::encodeName(m_path).constData());
}

bool FolderLock::acquire(int waitMs)
{
    if (m_fd.isOpen())
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    QDeadlineTimer deadline(waitMs);
    for (int replaced = 0;; ++replaced) {
        files::Descriptor fd(
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.isOpen() && errno == EACCES) { // another user's lock file still locks
            fd.reset(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            // None there, and the folder takes none: its refusal is the cause.
            if (!fd.isOpen() && errno == ENOENT)
                errno = EACCES;
        }
        if (!fd.isOpen()) {
            m_error = qt_error_string(errno);
            return false;
        }
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                m_busy = errno == EWOULDBLOCK;
                m_error = qt_error_string(errno);
                return false;
            }
            QThread::msleep(2);
        }
        // A lock file removed or replaced meanwhile locks nothing: lock the
        // one that stands there now.
        struct stat held
        {
        }, named{};
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = std::move(fd);
            return true;
        }
        // The copy that held it has just let go: its successor is free, or
        // held by the next copy, whatever the time left.
        if (replaced >= 100) {
            m_error = QStringLiteral("the lock file keeps changing");
            return false;
        }
    }
}
