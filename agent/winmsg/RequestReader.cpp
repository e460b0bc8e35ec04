#include "RequestReader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

RequestReader::RequestReader(UniqueFd connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_notifier(new QSocketNotifier(m_connection.get(), QSocketNotifier::Read, this))
    , m_readLimit(this)
{
    connect(m_notifier, &QSocketNotifier::activated, this, &RequestReader::readAvailable);
    m_readLimit.setSingleShot(true);
    connect(&m_readLimit, &QTimer::timeout, this,
            [this] { refuse(QStringLiteral("no complete request within %1 ms").arg(messageframe::kReadLimitMs)); });
    m_readLimit.start(messageframe::kReadLimitMs);
}

void RequestReader::reply(qint64 value)
{
    const QByteArray bytes = messageframe::encodeReply(value);
    ::send(m_connection.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void RequestReader::readAvailable()
{
    for (;;) {
        int count = 0;
        const bool open =
            m_headerTaken
                ? readSome(m_payload.data() + m_payloadReceived, m_payload.size() - m_payloadReceived, &count)
                : readSome(m_headerBytes + m_headerReceived, messageframe::kHeaderSize - m_headerReceived, &count);
        if (!open)
            return;
        if (count == 0)
            return; // nothing more for now
        if (m_headerTaken) {
            m_payloadReceived += count;
        } else {
            m_headerReceived += count;
            if (m_headerReceived == messageframe::kHeaderSize && !takeHeader())
                return;
        }
        if (m_headerTaken && m_payloadReceived == m_payload.size()) {
            finish();
            return;
        }
    }
}

// False when the connection ended (and was refused); *count 0 when nothing waits.
bool RequestReader::readSome(char* into, int wanted, int* count)
{
    for (;;) {
        const ssize_t result = ::recv(m_connection.get(), into, size_t(wanted), 0);
        if (result > 0) {
            *count = int(result);
            return true;
        }
        if (result == 0) {
            const bool untouched = m_headerReceived == 0;
            refuse(untouched ? QString() : QStringLiteral("the connection closed before the announced bytes"));
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            *count = 0;
            return true;
        }
        refuse(QStringLiteral("read failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
}

bool RequestReader::takeHeader()
{
    const messageframe::HeaderError error = messageframe::decodeHeader(m_headerBytes, &m_header);
    if (error != messageframe::HeaderError::None) {
        refuse(QString::fromLatin1(messageframe::describe(error)));
        return false;
    }
    m_headerTaken = true;
    m_payload.resize(int(m_header.cbData));
    return true;
}

bool RequestReader::hasExtraBytes() const
{
    char byte;
    return ::recv(m_connection.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void RequestReader::finish()
{
    if (hasExtraBytes()) {
        refuse(QStringLiteral("bytes after the announced ones"));
        return;
    }
    m_readLimit.stop();
    m_notifier->setEnabled(false);
    emit completed(this);
}

void RequestReader::refuse(const QString& why)
{
    m_readLimit.stop();
    m_notifier->setEnabled(false);
    emit refused(this, why);
}
