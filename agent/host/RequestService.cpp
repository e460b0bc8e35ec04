#include "RequestService.h"

#include <QFileInfo>
#include <QSaveFile>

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
    if (busy()) {
        m_ink.clear();
        emit requestSuperseded(std::exchange(m_current, Ticket{}));
    }
    setHostRequest(HostRequest{request.drive, request.baseName, request.kind, request.folder});
    const bool signature = isSignatureKind(request.kind);
    m_current = Ticket{++m_lastId, request.door, request.kind, request.live && signature, request.ink && signature};
    if (m_current.ink)
        m_ink.start();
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
    if (busy() && m_current.door != Door::WindowMessage) {
        m_ink.clear();
        emit requestSuperseded(std::exchange(m_current, Ticket{}));
    }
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

void RequestService::reportPen(int x, int y, int pressure, int sequence)
{
    if (m_current.live)
        emit penMoved(m_current, x, y, pressure);
    if (m_current.ink)
        m_ink.addPoint(x, y, pressure, sequence);
}

void RequestService::reportPenRead(int sequence, qint64 readAtMs)
{
    if (m_current.ink)
        m_ink.reportRead(sequence, readAtMs);
}

Ticket RequestService::takeCurrentIf(bool wanted)
{
    if (!busy() || !wanted)
        return Ticket{};
    return std::exchange(m_current, Ticket{});
}

void RequestService::finishSignature(const QString& path)
{
    const Ticket ticket = takeCurrentIf(isSignatureKind(m_current.kind));
    if (ticket.ink)
        finishInk(ticket, path);
    emit signatureSaved(ticket, path);
}

// Beside the picture for a host that named it, in the event for a page; a
// file that cannot be written costs the host nothing but the ink.
void RequestService::finishInk(const Ticket& ticket, const QString& picturePath)
{
    const QString inkml = m_ink.toInkML(signingPad());
    m_ink.clear();
    if (ticket.door == Door::Web) {
        emit inkRecorded(ticket, inkml);
        return;
    }
    const QFileInfo picture(picturePath);
    const QString path = picture.path() + QLatin1Char('/') + picture.completeBaseName() + QStringLiteral(".inkml");
    QSaveFile file(path);
    const QByteArray bytes = inkml.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        emit logLine(QStringLiteral("InkML not written: %1: %2").arg(path, file.errorString()));
    else
        emit inkRecorded(ticket, inkml);
}

void RequestService::finishFingerprint(const QString& path)
{
    emit fingerprintWritten(takeCurrentIf(m_current.kind == Fingerprint), path);
}

void RequestService::fail(const QString& reason)
{
    if (!busy())
        return;
    m_ink.clear();
    emit requestFailed(std::exchange(m_current, Ticket{}), reason);
}

} // namespace host
