#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own (tmpfs) mounted over a folder, hiding what
// the folder held until it goes: a real full disk, on which a write fails
// with "No space left on device" and a file keeps its blocks until it is
// removed. Needs the test's own mount namespace (enterOwnMountNamespace()).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder, int kilobytes = 256)
        : m_path(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_active = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_active)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isActive() const { return m_active; }

    // Fills it up with the file "filler" but for `bytes` (whole pages).
    bool fillLeaving(qint64 bytes)
    {
        const QByteArray filler = m_path + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        qint64 size = 0;
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0)
            size += n;
        const bool full = n < 0 && errno == ENOSPC && size >= bytes;
        const bool cut = full && ::ftruncate(fd, off_t(size - bytes)) == 0;
        return ::close(fd) == 0 && cut;
    }

    // Room again: the filler goes.
    bool empty() { return ::unlink((m_path + "/filler").constData()) == 0; }

private:
    QByteArray m_path;
    bool m_active = false;
};
#endif
