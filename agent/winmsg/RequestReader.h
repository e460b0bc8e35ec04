#pragma once

#include "MessageFrame.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// Reads one request from an accepted connection without ever blocking: the
// socket is non-blocking, reads follow the socket notifier, and a timer ends a
// request that is not complete within the read limit.
class RequestReader : public QObject
{
    Q_OBJECT
public:
    RequestReader(UniqueFd connection, QObject* parent);

    const messageframe::RequestHeader& header() const { return m_header; }
    QByteArray& payload() { return m_payload; }

    // Best effort and without waiting: a sender that stopped listening loses it.
    void reply(qint64 value);

signals:
    void completed(RequestReader* reader);
    // why is empty for a connection closed before its first byte: a liveness probe.
    void refused(RequestReader* reader, const QString& why);

private:
    void readAvailable();
    bool readSome(char* into, int wanted, int* count);
    bool takeHeader();
    bool hasExtraBytes() const;
    void finish();
    void refuse(const QString& why);

    UniqueFd m_connection;
    QSocketNotifier* m_notifier;
    QTimer m_readLimit;
    char m_headerBytes[messageframe::kHeaderSize];
    int m_headerReceived = 0;
    bool m_headerTaken = false;
    messageframe::RequestHeader m_header;
    QByteArray m_payload;
    int m_payloadReceived = 0;
};
