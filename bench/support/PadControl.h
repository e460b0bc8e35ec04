#pragma once
// One connection to the virtual pad's control channel, as the benchmarks that
// drive the shipped padagent from outside use it: one reply line per command.

#include <QByteArray>
#include <QMap>
#include <QString>

class PadControl
{
public:
    ~PadControl() { close(); }

    // Keeps trying until the preloaded pad has opened its socket.
    bool connectTo(const QString& path, int timeoutMs);
    QByteArray ask(const QByteArray& line);
    // The pad's time of each command and of the last image packet read.
    QMap<QByteArray, qint64> stamps();
    void close();

private:
    int m_fd = -1;
};
