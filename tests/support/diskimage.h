#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small ext2 file system of its own: made by mke2fs in an image file,
// attached to a free loop device and mounted on a folder, for what tmpfs does
// not do (inode flags, no reserving of room by fallocate). Unmounted when it
// goes, and the loop device let go with it. Needs root, loop devices and
// mke2fs; whyNot() says which was missing. Mount it inside the test's own
// mount namespace (enterOwnMountNamespace(), readonlymount.h).
class DiskImage
{
public:
    DiskImage(const QString &image, const QString &folder, int kilobytes)
        : m_folder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting a disk image needs root");
            return;
        }
        QString mke2fs = QStandardPaths::findExecutable(QStringLiteral("mke2fs"));
        if (mke2fs.isEmpty())
            mke2fs = QStandardPaths::findExecutable(
                QStringLiteral("mke2fs"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (mke2fs.isEmpty()) {
            m_whyNot = QStringLiteral("mke2fs (e2fsprogs) is not installed");
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kilobytes) * 1024)) {
            m_whyNot = QStringLiteral("cannot make the image file ") + image;
            return;
        }
        file.close();
        // 1 KiB blocks, none kept back for root: "full" means full for the test too.
        QProcess make;
        make.start(mke2fs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"),
                            QStringLiteral("ext2"), QStringLiteral("-b"), QStringLiteral("1024"),
                            QStringLiteral("-m"), QStringLiteral("0"), image});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit
            || make.exitCode() != 0) {
            m_whyNot = QStringLiteral("mke2fs failed: ")
                       + QString::fromLocal8Bit(make.readAllStandardError());
            return;
        }
        if (!attach(QFile::encodeName(image)))
            return;
        // The ext2 driver, or ext4's, which mounts ext2 too where it is built so.
        int error = 0;
        for (const char *type : {"ext2", "ext4"}) {
            if (::mount(m_device.constData(), m_folder.constData(), type, 0, nullptr) == 0) {
                m_mounted = true;
                break;
            }
            error = errno;
        }
        ::close(m_loop); // the mount holds the device now; without it, it goes
        m_loop = -1;
        if (!m_mounted)
            m_whyNot = QStringLiteral("cannot mount ") + QFile::decodeName(m_device)
                       + QStringLiteral(" as ext2: ")
                       + QString::fromLocal8Bit(std::strerror(error));
    }
    ~DiskImage()
    {
        if (m_mounted && ::umount2(m_folder.constData(), 0) != 0)
            ::umount2(m_folder.constData(), MNT_DETACH);
        if (m_loop >= 0)
            ::close(m_loop);
    }
    DiskImage(const DiskImage &) = delete;
    DiskImage &operator=(const DiskImage &) = delete;

    bool isActive() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }

private:
    // A free loop device that shows the image and lets go of it once unused.
    bool attach(const QByteArray &image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            m_whyNot = QStringLiteral("no loop devices here (/dev/loop-control)");
            return false;
        }
        const int backing = ::open(image.constData(), O_RDWR | O_CLOEXEC);
        // Another test may take the same free device first: then the next one.
        for (int attempt = 0; attempt < 20 && backing >= 0 && m_loop < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            m_device = "/dev/loop" + QByteArray::number(number);
            const int loop = ::open(m_device.constData(), O_RDWR | O_CLOEXEC);
            if (loop < 0)
                break;
            loop_config config;
            std::memset(&config, 0, sizeof config);
            config.fd = unsigned(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0)
                m_loop = loop;
            else
                ::close(loop);
        }
        const int error = errno;
        if (backing >= 0)
            ::close(backing);
        ::close(control);
        if (m_loop < 0)
            m_whyNot = QStringLiteral("cannot attach a loop device: ")
                       + QString::fromLocal8Bit(std::strerror(error));
        return m_loop >= 0;
    }

    QByteArray m_folder;
    QByteArray m_device;
    int m_loop = -1;
    bool m_mounted = false;
    QString m_whyNot;
};
#endif
