#pragma once
// A page on a plain blocking socket: usable from a thread of its own while the
// door's thread is busy, and able to leave everything it is sent unread.

#include <QByteArray>

#include <arpa/inet.h>
#include <sys/time.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class RawWebPage
{
public:
    // receiveBuffer > 0 shrinks the socket's buffer before it connects, so
    // little of what the door sends fits in the kernel.
    explicit RawWebPage(quint16 port, int receiveBuffer = 0)
        : m_fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in door{};
        door.sin_family = AF_INET;
        door.sin_port = htons(port);
        door.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&door), sizeof door) == 0;
    }
    ~RawWebPage() { close(m_fd); }
    RawWebPage(const RawWebPage&) = delete;
    RawWebPage& operator=(const RawWebPage&) = delete;

    // The upgrade; true once the door answered 101.
    bool handshake(quint16 port, const QByteArray& origin)
    {
        const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                  "Origin: "
                                + origin + "\r\n\r\n";
        if (!m_connected || !sendAll(head))
            return false;
        QByteArray answer;
        char byte;
        while (!answer.endsWith("\r\n\r\n") && recv(m_fd, &byte, 1, 0) == 1)
            answer += byte;
        return answer.startsWith("HTTP/1.1 101");
    }

    // One masked frame, as a browser sends it (0x1 text, 0x9 ping).
    bool sendFrame(quint8 opcode, const QByteArray& payload)
    {
        QByteArray frame;
        frame += char(0x80 | opcode);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (int i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        return sendAll(frame);
    }

    // Whether the door has closed the connection, or sent its close frame,
    // within the time given; whatever else arrives meanwhile is dropped.
    bool closedWithin(int ms)
    {
        const timeval limit{ms / 1000, (ms % 1000) * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        for (;;) {
            if (closeFrameIn(m_received))
                return true;
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
            if (got < 0)
                return false;
            m_received.append(buffer, int(got));
        }
    }

private:
    // The door's frames are unmasked; whole frames are dropped as they are looked at.
    static bool closeFrameIn(QByteArray& received)
    {
        while (received.size() >= 2) {
            const quint8 opcode = quint8(received[0]) & 0x0f;
            qint64 length = quint8(received[1]) & 0x7f;
            int header = 2;
            if (length == 126) {
                if (received.size() < 4)
                    return false;
                length = (quint8(received[2]) << 8) | quint8(received[3]);
                header = 4;
            } else if (length == 127) {
                if (received.size() < 10)
                    return false;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | quint8(received[i]);
                header = 10;
            }
            if (opcode == 0x8)
                return true;
            if (received.size() < header + length)
                return false;
            received.remove(0, int(header + length));
        }
        return false;
    }

    bool sendAll(const QByteArray& bytes)
    {
        return send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    int m_fd;
    bool m_connected = false;
    QByteArray m_received;
};
