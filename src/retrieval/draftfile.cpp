#include "retrieval/draftfile.h"

#include "retrieval/folderfiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString systemReason(int error)
{
    return qt_error_string(error);
}

// A name that now stands in the folder survives a crash of the system only
// once the folder itself is on disk.
void syncFolder(const QString &folder)
{
    const files::Descriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get());
}

} // namespace

DraftFile::DraftFile(const QString &folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path =
            folderfiles::inFolder(folder,
                                  folderfiles::draftName(QRandomGenerator::system()->generate64()));
        files::Descriptor fd(::open(QFile::encodeName(path).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            m_error = systemReason(errno);
            return;
        }
        // Held until the draft is placed or removed. A cleaner in another copy
        // may have taken the fresh file for a stale one before the lock was
        // on it; once locked, a draft that still has its name is safe.
        ::flock(fd.get(), LOCK_EX);
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) == 0 && st.st_nlink == 0)
            continue;
        m_fd = std::move(fd);
        m_path = path;
        return;
    }
    m_error = systemReason(EEXIST);
}

void DraftFile::syncFolderOf(const QString &path)
{
    syncFolder(folderOf(path));
}

DraftFile::~DraftFile()
{
    discard();
}

void DraftFile::discard()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
    m_fd.reset();
}

void DraftFile::fail()
{
    if (m_error.isEmpty())
        m_error = systemReason(errno);
    // A failed draft is never placed. Its blocks go at once: on a full disk
    // they are the room the counter needs to take the number.
    discard();
}

bool DraftFile::write(QByteArrayView bytes)
{
    if (!m_fd.isOpen() || !m_error.isEmpty())
        return false;
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd.get(), p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
            return false;
        }
        p += n;
        left -= n;
        m_written += n;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts writing out each stretch as it is complete, so that the final
    // finish() of a big file has little left to wait for.
    constexpr qint64 kStretch = qint64(8) << 20;
    if (m_written - m_flushedUpTo >= kStretch) {
        ::sync_file_range(m_fd.get(), m_flushedUpTo, m_written - m_flushedUpTo,
                          SYNC_FILE_RANGE_WRITE);
        m_flushedUpTo = m_written;
    }
#endif
    return true;
}

bool DraftFile::finish()
{
    if (!m_fd.isOpen() || !m_error.isEmpty())
        return false;
    if (::fdatasync(m_fd.get()) != 0) {
        fail();
        return false;
    }
    return true;
}

void DraftFile::startWritingOut()
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (m_fd.isOpen() && m_error.isEmpty() && m_written > m_flushedUpTo) {
        ::sync_file_range(m_fd.get(), m_flushedUpTo, m_written - m_flushedUpTo,
                          SYNC_FILE_RANGE_WRITE);
        m_flushedUpTo = m_written;
    }
#endif
}

DraftFile::Placed DraftFile::placeAs(const QString &path, bool durableName)
{
    if (!m_fd.isOpen() || !m_error.isEmpty())
        return Placed::Failed;
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return Placed::Exists;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            fail();
            return Placed::Failed;
        }
        // A file system without the no-replace rename: a second hard link
        // fails the same way on an existing name, a link among them.
        if (::link(from.constData(), to.constData()) != 0) {
            if (errno == EEXIST)
                return Placed::Exists;
            fail();
            return Placed::Failed;
        }
        ::unlink(from.constData());
    }
    m_path.clear();
    if (durableName)
        syncFolderOf(path);
    discard();
    return Placed::Done;
}
