#include "support/hangingconnectlistener.h"

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#endif

HangingConnectListener::~HangingConnectListener()
{
#ifdef Q_OS_LINUX
    for (const int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
#endif
}

QString HangingConnectListener::url(const QByteArray &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
}

#ifdef Q_OS_LINUX

bool HangingConnectListener::listen()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);

    // Connect until the kernel counts the accept queue as full. Each filler's
    // handshake is done by the kernel alone; a filler that finds the queue
    // full already just hangs like the clients after it.
    for (int i = 0; i < 8 && !isQueueFull(); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            && errno != EINPROGRESS)
            return false;
        pollfd connected{fd, POLLOUT, 0};
        ::poll(&connected, 1, 1000);
        // The listener side takes the final ACK a moment after the client has sent it.
        for (int wait = 0; wait < 100 && !isQueueFull(); ++wait)
            ::usleep(1000);
    }
    return isQueueFull();
}

bool HangingConnectListener::isQueueFull() const
{
    // For a listening socket TCP_INFO gives the accept queue's length and its limit.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_unacked > info.tcpi_sacked;
}

#else

bool HangingConnectListener::listen()
{
    return false;
}

bool HangingConnectListener::isQueueFull() const
{
    return false;
}

#endif
