#include "RequestService.h"

#include <utility>

namespace host {

bool isSignatureKind(int kind)
{
    return kind == SignFirst || kind == SignSecond;
}

bool isRequestKind(int kind)
{
    return isSignatureKind(kind) || kind == Fingerprint;
}

RequestService::RequestService(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<host::Ticket>();
}

Ticket RequestService::submit(const DoorRequest& request)
{
    if (!isRequestKind(request.kind))
        return Ticket{0, request.door, request.kind};
    if (busy())
        emit requestSuperseded(std::exchange(m_current, Ticket{}));
    setHostRequest(HostRequest{request.drive, request.baseName, request.kind, request.folder});
    m_current = Ticket{++m_lastId, request.door, request.kind, request.live && isSignatureKind(request.kind)};
    const Ticket taken = m_current;
    emit workRequested(taken);
    return taken;
}

PadStatusReply RequestService::padStatus() const
{
    if (!m_padConnected)
        return PadAbsent;
    return busy() ? PadBusy : PadConnected;
}

void RequestService::takeOverNames(const QString& drive, const QString& baseName)
{
    setHostNames(drive, baseName);
    if (busy() && m_current.door != Door::WindowMessage)
        emit requestSuperseded(std::exchange(m_current, Ticket{}));
}

// The link thread and the fingerprint module's thread report here too: the
// outcome is handled where the service lives (at once when that is here,
// queued otherwise), in the order reported.
void RequestService::reportSignatureSaved(const QString& path)
{
    QMetaObject::invokeMethod(
        this, [this, path] { finishSignature(path); }, Qt::AutoConnection);
}

void RequestService::reportFingerprintWritten(const QString& path)
{
    QMetaObject::invokeMethod(
        this, [this, path] { finishFingerprint(path); }, Qt::AutoConnection);
}

void RequestService::reportFailure(const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { fail(reason); }, Qt::AutoConnection);
}

void RequestService::reportPen(int x, int y, int pressure)
{
    if (m_current.live)
        emit penMoved(m_current, x, y, pressure);
}

Ticket RequestService::takeCurrentIf(bool wanted)
{
    if (!busy() || !wanted)
        return Ticket{};
    return std::exchange(m_current, Ticket{});
}

void RequestService::finishSignature(const QString& path)
{
    emit signatureSaved(takeCurrentIf(isSignatureKind(m_current.kind)), path);
}

void RequestService::finishFingerprint(const QString& path)
{
    emit fingerprintWritten(takeCurrentIf(m_current.kind == Fingerprint), path);
}

void RequestService::fail(const QString& reason)
{
    if (busy())
        emit requestFailed(std::exchange(m_current, Ticket{}), reason);
}

} // namespace host
