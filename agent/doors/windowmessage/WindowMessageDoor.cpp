#include "WindowMessageDoor.h"

#include "HostContract.h"
#include "HostNoticeSender.h"
#include "HostRequest.h"
#include "ResultPath.h"

#include <QFileInfo>
#include <QSaveFile>

#include <climits>

namespace windowmessage {

WindowMessageDoor::WindowMessageDoor(requests::RequestService* service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_notices(new HostNoticeSender(this))
{
    connect(m_service, &requests::RequestService::signatureSaved, this, &WindowMessageDoor::onSignature);
    connect(m_service, &requests::RequestService::fingerprintWritten, this, &WindowMessageDoor::onFingerprint);
    connect(m_service, &requests::RequestService::requestFailed, this,
            [this](const requests::Ticket& ticket, contract::Failure reason) {
                onEndedWithout(ticket, contract::failureText(reason));
            });
    connect(m_service, &requests::RequestService::requestSuperseded, this,
            [this](const requests::Ticket& ticket) { onEndedWithout(ticket, QStringLiteral("superseded")); });
}

void WindowMessageDoor::publish(WindowMessageReceiver* claimed, WindowMessageReceiver::Handler windowHandler)
{
    claimed->setParent(this);
    claimed->serve(std::move(windowHandler));
}

std::optional<long> WindowMessageDoor::take(const COPYDATASTRUCT& data)
{
    return passHostMessage(readHostMessage(data));
}

std::optional<long> WindowMessageDoor::passHostMessage(const HostMessage& message)
{
    const int kind = message.kind <= ULONG_PTR(INT_MAX) ? int(message.kind) : 0;
    if (kind == contract::PadStatusQuery)
        return m_service->padStatus();
    if (kind == contract::CancelRequest)
        return cancelRunning();
    if (namesRefused(message, kind))
        return 0;
    if (!requests::isRequestKind(kind)) {
        setHostNames(message.drive, message.baseName);
        // A running request of another door would save under names no longer the host's.
        if (m_service->busy() && !isOurs(m_service->current()))
            m_service->supersede();
        return std::nullopt;
    }
    const HostRequest names{message.drive, message.baseName, kind};
    setHostRequest(names);
    requests::Request request;
    request.kind = kind;
    request.ink = message.ink;
    const quint64 id = m_service->submit(request).id;
    m_tickets.insert(id);
    if (message.failures)
        m_toldOfFailures.insert(id);
    return std::nullopt;
}

// Judged before anything starts: the pad never shows its signing screen for
// a result that could not be saved.
bool WindowMessageDoor::namesRefused(const HostMessage& message, int kind)
{
    const QString suffix = kind == contract::Fingerprint ? QStringLiteral("_fig.png") : signatureSuffix(kind);
    const ResultPath path = resultFilePath(HostRequest{message.drive, message.baseName, kind}, suffix);
    if (path.ok())
        return false;
    emit logLine(path.refusal);
    return true;
}

std::optional<long> WindowMessageDoor::cancelRunning()
{
    const requests::Ticket running = m_service->current();
    const bool ours = m_service->busy() && isOurs(running);
    return ours && m_service->cancel(running.id) ? 1 : 0;
}

void WindowMessageDoor::notifyHost(int notice)
{
    emit hostNotified(notice);
    m_notices->post(notice);
}

// Results that belong to no request (id 0) are the host's too: they were saved
// under its last names.
bool WindowMessageDoor::isOurs(const requests::Ticket& ticket) const
{
    return ticket.id == 0 || m_tickets.contains(ticket.id);
}

void WindowMessageDoor::forget(const requests::Ticket& ticket)
{
    m_tickets.remove(ticket.id);
    m_toldOfFailures.remove(ticket.id);
}

void WindowMessageDoor::onEndedWithout(const requests::Ticket& ticket, const QString& reason)
{
    if (m_toldOfFailures.contains(ticket.id))
        m_notices->post(contract::RequestFailed, reason.toUtf8());
    forget(ticket);
}

// The ink is written whole beside the picture before the host hears of it; a
// file that cannot be written costs the host nothing but the ink.
void WindowMessageDoor::onSignature(const requests::Ticket& ticket, const requests::Result& result)
{
    if (!isOurs(ticket))
        return;
    forget(ticket);
    if (!result.inkml.isEmpty())
        writeInkBeside(result.path, result.inkml);
    notifyHost(contract::SignatureSaved);
}

void WindowMessageDoor::onFingerprint(const requests::Ticket& ticket, const requests::Result&)
{
    if (!isOurs(ticket))
        return;
    forget(ticket);
    notifyHost(contract::FingerprintWritten);
}

void WindowMessageDoor::writeInkBeside(const QString& picturePath, const QString& inkml)
{
    const QFileInfo picture(picturePath);
    const QString path = picture.path() + QLatin1Char('/') + picture.completeBaseName() + QStringLiteral(".inkml");
    QSaveFile file(path);
    const QByteArray bytes = inkml.toUtf8();
    // The pen is biometric: the owner's alone, whatever the picture's mode.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        emit logLine(QStringLiteral("InkML not written: %1: %2").arg(path, file.errorString()));
}

} // namespace windowmessage
