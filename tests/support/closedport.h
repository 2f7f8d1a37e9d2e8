#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A port on 127.0.0.1 with nothing listening: a connection there is refused.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
