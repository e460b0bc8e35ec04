#include "RequestService.h"

#include <utility>

namespace requests {

bool isSignatureKind(int kind)
{
    return kind == contract::SignFirst || kind == contract::SignSecond;
}

bool isRequestKind(int kind)
{
    return isSignatureKind(kind) || kind == contract::Fingerprint;
}

RequestService::RequestService(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<requests::Ticket>();
    qRegisterMetaType<requests::Result>();
    qRegisterMetaType<contract::Failure>();
}

Ticket RequestService::submit(const Request& request)
{
    if (!isRequestKind(request.kind))
        return Ticket{0, request.kind};
    supersede();
    const bool signature = isSignatureKind(request.kind);
    m_current = Ticket{++m_lastId, request.kind, request.live && signature, request.ink && signature, request.target};
    if (m_current.target.handBack)
        m_current.target.request = m_current.id;
    const Ticket taken = m_current;
    emit workRequested(taken);
    return taken;
}

void RequestService::supersede()
{
    if (busy())
        emit requestSuperseded(std::exchange(m_current, Ticket{}));
}

bool RequestService::cancel(quint64 id)
{
    if (!busy() || m_current.id != id)
        return false;
    fail(contract::Failure::Cancelled);
    return true;
}

contract::PadStatusReply RequestService::padStatus() const
{
    if (!m_padConnected)
        return contract::PadAbsent;
    return busy() ? contract::PadBusy : contract::PadConnected;
}

// The link thread and the fingerprint module's thread report here too: the
// outcome is handled where the service lives (at once when that is here,
// queued otherwise), in the order reported.
void RequestService::reportSignature(const Result& result)
{
    QMetaObject::invokeMethod(
        this, [this, result] { finishSignature(result); }, Qt::AutoConnection);
}

void RequestService::reportFingerprint(const Result& result)
{
    QMetaObject::invokeMethod(
        this, [this, result] { finishFingerprint(result); }, Qt::AutoConnection);
}

void RequestService::reportSignatureOfNoRequest(const Result& result)
{
    QMetaObject::invokeMethod(
        this, [this, result] { emit signatureSaved(Ticket{}, result); }, Qt::AutoConnection);
}

void RequestService::reportFingerprintOfNoRequest(const Result& result)
{
    QMetaObject::invokeMethod(
        this, [this, result] { emit fingerprintWritten(Ticket{}, result); }, Qt::AutoConnection);
}

void RequestService::reportFailure(contract::Failure reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { fail(reason); }, Qt::AutoConnection);
}

void RequestService::reportPen(int x, int y, int pressure)
{
    if (m_current.live)
        emit penMoved(m_current, x, y, pressure);
}

// Handled where the service lives, as the outcomes are: it keeps its place
// among them, before the picture's.
void RequestService::reportConfirmed()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // No request running is no signature request running either.
            if (isSignatureKind(m_current.kind))
                emit signatureConfirmed(m_current);
        },
        Qt::AutoConnection);
}

Ticket RequestService::takeCurrentIf(bool wanted)
{
    if (!busy() || !wanted)
        return Ticket{};
    return std::exchange(m_current, Ticket{});
}

void RequestService::finishSignature(const Result& result)
{
    emit signatureSaved(takeCurrentIf(isSignatureKind(m_current.kind)), result);
}

void RequestService::finishFingerprint(const Result& result)
{
    emit fingerprintWritten(takeCurrentIf(m_current.kind == contract::Fingerprint), result);
}

void RequestService::fail(contract::Failure reason)
{
    if (busy())
        emit requestFailed(std::exchange(m_current, Ticket{}), reason);
}

} // namespace requests
