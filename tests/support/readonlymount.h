#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>

// Whether enterOwnMountNamespace() has given this process a namespace of its own.
inline bool g_inOwnMountNamespace = false;

// Gives the test process a mount namespace of its own, so that nothing outside
// it ever sees its mounts. Call it from the test's initMain(), before any
// thread starts, so that every thread shares the namespace. Needs root or user
// namespaces; false when it cannot be had.
inline bool enterOwnMountNamespace()
{
    g_inOwnMountNamespace = ::unshare(CLONE_NEWNS) == 0
                            && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return g_inOwnMountNamespace;
}

// A folder mounted read-only over itself, as a read-only medium is: it takes
// no file, for root neither. Lifted when it goes. Only inside the namespace of
// enterOwnMountNamespace(), so that the machine's own mounts never change;
// inactive elsewhere.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &folder)
        : m_path(QFile::encodeName(folder))
    {
        const char *path = m_path.constData();
        if (!g_inOwnMountNamespace || ::mount(path, path, nullptr, MS_BIND, nullptr) != 0)
            return;
        m_mounted = true;
        m_active = ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;

    bool isActive() const { return m_active; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_active = false;
};
#endif
