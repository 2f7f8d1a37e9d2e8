#include "retrieval/staledrafts.h"

#include "files/descriptor.h"
#include "retrieval/folderfiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

void removeStaleDrafts(const QString &folder)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return;
    // Every start lists the folder, which holds every link file ever stored:
    // each name is looked at as bytes, and only a draft's becomes a string.
    QStringList names;
    while (const dirent *entry = ::readdir(listing)) {
        if (folderfiles::mayBeDraftName(entry->d_name))
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(listing);
    for (const QString &name : names) {
        if (!folderfiles::isDraftName(name))
            continue;
        const QByteArray path = QFile::encodeName(folderfiles::inFolder(folder, name));
        const files::Descriptor fd(
            ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.isOpen())
            continue;
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)
            && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
    }
}
