#pragma once

// Files that are no regular files, for tests of the editor's open and save:
// a named pipe with or without a writer holding it, a socket, a device node. A pipe comes
// with a rescue: should the code under test wait on it, the rescue frees it
// after a while, so that the test goes on and fails instead of hanging.
// And WaitingFiles: a pipe and a regular file on which an open waits, freed
// and noted the moment anything waits on them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#endif

namespace unusualfiles {

#ifdef Q_OS_UNIX
// While it lives, waits for the test to be done; if that takes longer than
// `patience`, runs the rescue, which must free whatever waits on the pipe.
class Rescue
{
public:
    explicit Rescue(std::function<void()> rescue,
                    std::chrono::milliseconds patience = std::chrono::seconds(5))
    {
        m_thread = std::thread([this, rescue = std::move(rescue), patience] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, patience, [this] { return m_done; }))
                return;
            lock.unlock();
            m_rescued = true;
            rescue();
        });
    }
    ~Rescue() { finish(); }
    Rescue(const Rescue &) = delete;
    Rescue &operator=(const Rescue &) = delete;

    // The test is done with the pipe; true when the rescue had to step in.
    bool finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_rescued;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_rescued = false;
    std::thread m_thread;
};

// Opens the pipe's other end for a moment: an open waiting for it returns.
// The reading end is drained until the writer closes its own.
inline void openOtherEnd(const QString &pipe, bool reading)
{
    const int fd = ::open(QFile::encodeName(pipe).constData(),
                          (reading ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (reading) {
        ::fcntl(fd, F_SETFL, 0);
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) { }
    }
    ::close(fd);
}

inline bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
}

// A listening socket bound to the path; its descriptor, or -1.
inline int makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One file that is no regular file, made in the folder for the test's time,
// with what frees whatever would wait on it.
class UnusualFile
{
public:
    UnusualFile(const QString &kind, const QString &folder)
    {
        if (kind == QLatin1String("named pipe")) {
            path = folder + QStringLiteral("/pipe");
            made = makePipe(path);
            rescue = [pipe = path] { openOtherEnd(pipe, false); };
        } else if (kind == QLatin1String("named pipe held open by a writer")) {
            path = folder + QStringLiteral("/pipe");
            made = makePipe(path);
            // Read and write, so that opening it waits for no other end.
            m_held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            made = made && m_held >= 0;
            rescue = [this] { closeHeld(); };
        } else if (kind == QLatin1String("device node")) {
            // A null device of the test's own: whatever goes wrong, the
            // system's devices are never written or replaced.
            path = folder + QStringLiteral("/null");
            made = ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        } else if (kind == QLatin1String("socket")) {
            path = folder + QStringLiteral("/socket");
            m_socket = makeSocket(path);
            made = m_socket >= 0;
        } else {
            path = kind; // a device or a file of /proc
            struct stat info
            {
            };
            made = ::stat(QFile::encodeName(path).constData(), &info) == 0;
        }
    }
    ~UnusualFile()
    {
        closeHeld();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    UnusualFile(const UnusualFile &) = delete;
    UnusualFile &operator=(const UnusualFile &) = delete;

    QString path;
    bool made = false;
    std::function<void()> rescue = [] {};

private:
    void closeHeld()
    {
        const int fd = m_held.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::atomic<int> m_held = -1;
    int m_socket = -1;
};

#ifdef Q_OS_LINUX
// Two files in a folder on which an open waits, as it does on the files of
// /proc and a pipe in a home folder: `pipe`, a named pipe no one writes, and
// `leased`, a regular file (no extension, as kmsg) under a write lease, whose
// opening waits until the lease is given up, as reading /proc/kmsg waits for
// the kernel. A thread of their own looks every few milliseconds: whatever
// waits on one is freed at once (the lease given up, the pipe's other end
// opened and closed) and its name noted, so a test fails without hanging.
class WaitingFiles
{
public:
    explicit WaitingFiles(const QString &folder)
        : pipe(folder + QStringLiteral("/pipe"))
        , leased(folder + QStringLiteral("/kmsg"))
    {
        // Whoever breaks the lease sends its holder SIGIO, which would end the test.
        m_previousHandler = std::signal(SIGIO, SIG_IGN);
        QFile file(leased);
        const bool written = file.open(QIODevice::WriteOnly) && file.write("<6>kernel\n") > 0;
        file.close();
        m_leaseFd = written ? ::open(QFile::encodeName(leased).constData(), O_RDONLY | O_CLOEXEC)
                            : -1;
        const bool leaseTaken = m_leaseFd >= 0 && ::fcntl(m_leaseFd, F_SETLEASE, F_WRLCK) == 0;
        made = makePipe(pipe) && leaseTaken;
        if (made)
            m_thread = std::thread([this] { watch(); });
    }
    ~WaitingFiles() { finish(); }
    WaitingFiles(const WaitingFiles &) = delete;
    WaitingFiles &operator=(const WaitingFiles &) = delete;

    // Stops watching; the file names something waited on, sorted.
    QStringList finish()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_leaseFd >= 0) {
            ::close(m_leaseFd);
            m_leaseFd = -1;
        }
        if (m_previousHandler != SIG_ERR) {
            std::signal(SIGIO, m_previousHandler);
            m_previousHandler = SIG_ERR;
        }
        const std::lock_guard lock(m_mutex);
        QStringList names = m_waitedOn;
        names.sort();
        return names;
    }

    const QString pipe;
    const QString leased;
    bool made = false;

private:
    void watch()
    {
        bool leaseHeld = true;
        while (!m_done) {
            // A lease being broken reads as the type it is to be broken to.
            if (leaseHeld && ::fcntl(m_leaseFd, F_GETLEASE) != F_WRLCK) {
                ::fcntl(m_leaseFd, F_SETLEASE, F_UNLCK);
                leaseHeld = false;
                note(QStringLiteral("kmsg"));
            }
            // Opening the writing end without waiting works only while a
            // reader has the pipe open, or waits to.
            const int writer =
                ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
                note(QStringLiteral("pipe"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void note(const QString &name)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_waitedOn.contains(name))
            m_waitedOn << name;
    }

    int m_leaseFd = -1;
    void (*m_previousHandler)(int) = SIG_ERR;
    std::atomic<bool> m_done = false;
    std::mutex m_mutex;
    QStringList m_waitedOn;
    std::thread m_thread;
};
#endif

// The kinds UnusualFile makes: those no editor should open or write.
inline QStringList unusualKinds()
{
    return {QStringLiteral("named pipe"),    QStringLiteral("named pipe held open by a writer"),
            QStringLiteral("socket"),        QStringLiteral("device node"),
            QStringLiteral("/dev/zero"),     QStringLiteral("/dev/urandom"),
            QStringLiteral("/proc/self/mem")};
}

// A "kind" column with a row for each of them.
inline void addKindRows()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : unusualKinds())
        QTest::newRow(qPrintable(kind)) << kind;
}
#endif

} // namespace unusualfiles
