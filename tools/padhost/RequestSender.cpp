/*
 * Delivers a request as WM_COPYDATA to a window found by its title and blocks until the reply.
 * RequestSender makes the same call on a worker thread. The outcome is posted back to the sender's
 * own thread, which must run an event loop for finished to be emitted.
 */
#include "RequestSender.h"

#include "WinMsg.h"

#include <QThread>

#include <string>

SendReply sendForReply(const QString& window, quint64 kind, const QByteArray& payload)
{
    const std::wstring name = window.toStdWString();
    const HWND target = FindWindowW(nullptr, name.c_str());
    if (target == nullptr)
        return SendReply{SendOutcome::NoWindow, 0};
    COPYDATASTRUCT data{};
    data.dwData = ULONG_PTR(kind);
    data.cbData = DWORD(payload.size());
    // The pointer need only last until SendMessageW returns, and the caller's payload does.
    data.lpData = payload.isEmpty() ? nullptr : const_cast<char*>(payload.constData());
    const LRESULT reply = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return SendReply{reply != 0 ? SendOutcome::Handled : SendOutcome::NotHandled, reply};
}

SendOutcome sendRequest(const QString& window, quint64 kind, const QByteArray& payload)
{
    return sendForReply(window, kind, payload).outcome;
}

RequestSender::RequestSender(QObject* parent)
    : QObject(parent)
{
}

RequestSender::~RequestSender()
{
    if (m_thread)
        m_thread->wait();
}

void RequestSender::send(const QString& window, quint64 kind, const QByteArray& payload)
{
    // Captures copies, since the caller's arguments may be gone before the thread reads them.
    m_thread = QThread::create([this, window, kind, payload] {
        const SendOutcome outcome = sendRequest(window, kind, payload);
        QMetaObject::invokeMethod(
            this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
    });
    m_thread->setParent(this);
    m_thread->start();
}
