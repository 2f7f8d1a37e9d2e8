#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A port on 127.0.0.1 where a connect hangs: the SYN goes unanswered, so the
// client waits out its own connect timeout instead of being refused or let in.
// The socket listens with a backlog of 0 and never accepts; connections of its
// own fill that backlog, and the kernel drops the SYNs that come after them.
// Linux only (it reads the queue's length with TCP_INFO); needs no event loop.
class HangingConnectListener
{
public:
    HangingConnectListener() = default;
    ~HangingConnectListener();
    HangingConnectListener(const HangingConnectListener &) = delete;
    HangingConnectListener &operator=(const HangingConnectListener &) = delete;

    // Binds a free port and fills its backlog. False when it cannot.
    bool listen();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:port" followed by path.
    QString url(const QByteArray &path = "/") const;

private:
    bool isQueueFull() const;

    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};
