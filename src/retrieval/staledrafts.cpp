/*
 * Sweeps a folder for drafts that no process holds locked and unlinks them. An exclusive lock,
 * asked for without waiting, is the test of whether a draft's writer is gone.
 */
#include "retrieval/staledrafts.h"

#include "retrieval/folderfiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

void removeStaleDrafts(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({folderfiles::draftPattern()}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!folderfiles::isDraftName(name))
            continue;
        const QByteArray path = QFile::encodeName(folderfiles::inFolder(folder, name));
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // While another process holds the lock, flock() fails at once and the draft stays. The
        // unlink comes before close() gives the lock up.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}
