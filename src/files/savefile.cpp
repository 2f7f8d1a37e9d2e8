#include "files/savefile.h"

#ifndef Q_OS_UNIX

#include <QSaveFile>

// Without the Unix calls that keep a file's owner and names, a save replaces
// the file whole through QSaveFile.
QString saveFile(const QString &path, QByteArrayView bytes)
{
    // Unbuffered, so that a write cut short (a full disk) shows in write()
    // itself: QSaveFile of Qt 6.4 commits a file whose buffered tail failed to
    // reach the disk, which would replace a good file with a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        bytes = bytes.sliced(written);
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

#else

#include "files/descriptor.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace {

using files::Descriptor;

QString reason(int error)
{
    return qt_error_string(error);
}

// Writes every byte at the descriptor's position, or from offset when given.
bool writeAll(int fd, QByteArrayView bytes, qint64 offset = -1)
{
    while (!bytes.isEmpty()) {
        const ssize_t written =
            offset < 0 ? ::write(fd, bytes.data(), size_t(bytes.size()))
                       : ::pwrite(fd, bytes.data(), size_t(bytes.size()), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.sliced(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.first(slash);
}

struct NewFile
{
    Descriptor fd; // none, with errno set, when it could not be made
    QByteArray name;
};

// A new file in the folder, under a short name of its own (never longer than
// a name may be, whatever the name of the file it stands in for).
NewFile createBeside(const QByteArray &folder, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        NewFile created;
        created.name = folder + "/.quorvane-"
                       + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        created.fd.reset(::open(created.name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (created.fd.isOpen() || errno != EEXIST)
            return created;
    }
    errno = EEXIST;
    return {};
}

void syncFolder(const QByteArray &folder)
{
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get());
}

bool sameOwner(const struct stat &a, const struct stat &b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

#ifdef Q_OS_LINUX
// The names of the file's extended attributes (its access lists among them),
// sorted; nothing when they cannot be listed.
std::optional<QByteArrayList> attributeNames(int fd)
{
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP) // a file system without them
            return QByteArrayList();
        return std::nullopt;
    }
    QByteArray list(size, Qt::Uninitialized);
    const ssize_t got = ::flistxattr(fd, list.data(), size_t(list.size()));
    if (got < 0)
        return std::nullopt;
    list.truncate(got);
    QByteArrayList names;
    for (const QByteArray &name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool copyAttributes(int from, int to)
{
    const std::optional<QByteArrayList> names = attributeNames(from);
    if (!names)
        return false;
    for (const QByteArray &name : *names) {
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::fgetxattr(from, name.constData(), value.data(), size_t(size));
        if (got < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0)
            return false;
    }
    // Nothing more either, such as an access list the folder hands down.
    return attributeNames(to) == names;
}

// The inode flags a user sets with chattr and that a new file can be given
// again. Immutable and append-only are left out: such a file is never opened
// for writing.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL
                             | FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL
                             | FS_PROJINHERIT_FL | FS_NOCOMP_FL | FS_DAX_FL;

bool unsupported(int error)
{
    return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Gives the new file the old one's flags (no dump, no access times, ...) and
// none it took from its folder that the old one lacks. Done before anything
// is written, as some flags only hold for a file still empty.
bool copyFlags(int from, int to)
{
    int old = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return unsupported(errno); // a file system without them
    const int wanted = old & kCopiedFlags;
    int now = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return wanted == 0 && unsupported(errno);
    if ((now & kCopiedFlags) == wanted)
        return true;
    int flags = (now & ~kCopiedFlags) | wanted;
    return ::ioctl(to, FS_IOC_SETFLAGS, &flags) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &now) == 0
           && (now & kCopiedFlags) == wanted;
}
#else
bool copyAttributes(int, int)
{
    return true;
}

bool copyFlags(int, int)
{
    return true;
}
#endif

// Makes the new file what the old one is: owner and group first (a change of
// owner clears the set-id bits), then its attributes, then its mode.
bool makeLike(int fd, int oldFd, const struct stat &old)
{
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0)
        return false;
    if (!sameOwner(now, old)
        && (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fstat(fd, &now) != 0
            || !sameOwner(now, old)))
        return false;
    if (!copyAttributes(oldFd, fd))
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &now) == 0
           && (now.st_mode & 07777) == (old.st_mode & 07777);
}

struct Replaced
{
    enum Outcome { Saved, Failed, NotThisWay };
    Outcome outcome = Saved;
    QString why; // the system's reason, when it failed
};

Replaced failedWith(Replaced::Outcome outcome, int error)
{
    return Replaced{outcome, reason(error)};
}

// The bytes in a finished new file in the folder, which then takes the name.
// With old (the file saved over), the new file is made like it; where that
// cannot be, the new file is dropped and the old one left to be written in
// place.
Replaced replaceWithNewFile(const QByteArray &folder, const QByteArray &name,
                            const struct stat *old, int oldFd, QByteArrayView bytes)
{
    NewFile created = createBeside(folder, old ? 0600 : 0666);
    Descriptor &fd = created.fd;
    if (!fd.isOpen())
        return failedWith(old ? Replaced::NotThisWay : Replaced::Failed, errno);
    auto removeTemporary = qScopeGuard([&] { ::unlink(created.name.constData()); });
    if (old && !copyFlags(oldFd, fd.get()))
        return {Replaced::NotThisWay, {}};
    if (!writeAll(fd.get(), bytes))
        return failedWith(Replaced::Failed, errno);
    // Made like the old file once written: a write by anyone but root clears
    // the set-id bits.
    if (old && !makeLike(fd.get(), oldFd, *old))
        return {Replaced::NotThisWay, {}};
    if (::fsync(fd.get()) != 0 || !fd.close())
        return failedWith(Replaced::Failed, errno);
    if (::rename(created.name.constData(), name.constData()) != 0)
        return failedWith(old ? Replaced::NotThisWay : Replaced::Failed, errno);
    removeTemporary.dismiss();
    syncFolder(folder);
    return {Replaced::Saved, {}};
}

// Written so that a failure leaves the old text whole wherever the file
// system allows: room is taken before the old text is touched, by fallocate
// where the file system can reserve it, and always by writing the part beyond
// the old end first (cut back to the old length when that fails). Only then
// is the start overwritten; a shorter text needs no room.
QString writeInPlace(Descriptor &fd, QByteArrayView bytes)
{
    struct stat now
    {
    };
    if (::fstat(fd.get(), &now) != 0)
        return reason(errno);
    const qint64 oldSize = now.st_size;
#ifdef Q_OS_LINUX
    if (!bytes.isEmpty() && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return reason(errno);
#endif
    if (bytes.size() > oldSize && !writeAll(fd.get(), bytes.sliced(oldSize), oldSize)) {
        const int error = errno;
        [[maybe_unused]] const int cutBack = ::ftruncate(fd.get(), off_t(oldSize));
        return reason(error);
    }
    if (!writeAll(fd.get(), bytes.first(qMin(oldSize, qint64(bytes.size()))), 0)
        || (bytes.size() < oldSize && ::ftruncate(fd.get(), off_t(bytes.size())) != 0)
        || ::fsync(fd.get()) != 0 || !fd.close())
        return reason(errno);
    return {};
}

} // namespace

QString saveFile(const QString &path, QByteArrayView bytes)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return reason(ENOENT);

    // What the name stands for is looked at before anything is opened:
    // opening a pipe or a device may wait, or do something to it.
    struct stat old
    {
    };
    if (::stat(name.constData(), &old) == 0 && !S_ISREG(old.st_mode))
        return reason(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

    // Opening it for writing asks what a plain write would: a read-only file
    // is never replaced behind its back.
    int opened = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        const int error = errno;
        struct stat link
        {
        };
        if (error != ENOENT)
            return reason(error);
        if (::lstat(name.constData(), &link) != 0) {
            const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
            return replaceWithNewFile(folder, name, nullptr, -1, bytes).why;
        }
        // A symbolic link to a file yet to be made: made through the link.
        opened =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (opened < 0)
            return reason(errno);
    }
    Descriptor fd(opened);
    if (::fstat(fd.get(), &old) != 0)
        return reason(errno);
    if (!S_ISREG(old.st_mode))
        return reason(EINVAL);

    if (old.st_nlink == 1) {
        char resolved[PATH_MAX];
        if (::realpath(name.constData(), resolved)) {
            const Replaced replaced =
                replaceWithNewFile(folderOf(resolved), resolved, &old, fd.get(), bytes);
            switch (replaced.outcome) {
            case Replaced::Saved:
                return {};
            case Replaced::Failed:
                return replaced.why;
            case Replaced::NotThisWay:
                break;
            }
        }
    }
    return writeInPlace(fd, bytes);
}

#endif
