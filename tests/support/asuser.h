#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>

// The file system identity of this thread set to an unprivileged user until
// lift(): files are made with its owner and group, and the permissions of
// every file and folder hold for it as for that user (root's supplementary
// groups stay, so tests give no group write to root's group). Needs root;
// inactive otherwise.
class AsUser
{
public:
    explicit AsUser(int id)
    {
        if (::geteuid() != 0)
            return;
        ::syscall(SYS_setfsgid, id);
        ::syscall(SYS_setfsuid, id);
        m_active = ::syscall(SYS_setfsuid, -1) == id && ::syscall(SYS_setfsgid, -1) == id;
    }
    ~AsUser() { lift(); }
    AsUser(const AsUser &) = delete;
    AsUser &operator=(const AsUser &) = delete;

    bool isActive() const { return m_active; }
    void lift()
    {
        if (::geteuid() != 0)
            return;
        ::syscall(SYS_setfsuid, 0);
        ::syscall(SYS_setfsgid, 0);
        m_active = false;
    }

private:
    bool m_active = false;
};
#endif
