#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A loopback port nobody listens on now; free again once this returns, 0
// when none could be had.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
