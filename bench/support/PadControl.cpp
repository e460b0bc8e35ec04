#include "PadControl.h"

#include "ProcessStats.h"

#include <QFile>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool PadControl::connectTo(const QString& path, int timeoutMs)
{
    const qint64 deadline = steadyNanoseconds() + qint64(timeoutMs) * 1000000;
    while (steadyNanoseconds() < deadline) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        close();
        QThread::usleep(200);
    }
    return false;
}

QByteArray PadControl::ask(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    if (::write(m_fd, out.constData(), size_t(out.size())) != out.size())
        return QByteArray();
    QByteArray reply;
    char buffer[4096];
    while (!reply.endsWith('\n')) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        reply.append(buffer, int(length));
    }
    reply.chop(reply.endsWith('\n') ? 1 : 0);
    return reply;
}

QMap<QByteArray, qint64> PadControl::stamps()
{
    QMap<QByteArray, qint64> result;
    const QByteArrayList words = ask("stamps").split(' ');
    for (const QByteArray& word : words.mid(1)) {
        const int equals = word.indexOf('=');
        result.insert(word.left(equals), word.mid(equals + 1).toLongLong());
    }
    return result;
}

void PadControl::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
