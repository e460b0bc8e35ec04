/*
 * Turns each WM_COPYDATA message that reaches the published window into a noticeReceived signal,
 * through a callback whose result says whether the message was handled.
 */
#include "NoticeWindow.h"

#include "WinMsg.h"

NoticeWindow::NoticeWindow(QObject* parent)
    : QObject(parent)
    , m_receiver(new WindowMessageReceiver(this))
{
}

bool NoticeWindow::publish(const QString& name)
{
    return m_receiver->publish(
        name, [this](const QByteArray& eventType, void* message, long*) { return handle(eventType, message); });
}

bool NoticeWindow::handle(const QByteArray& eventType, void* message)
{
    const auto* msg = static_cast<const MSG*>(message);
    if (eventType != "windows_generic_MSG" || msg->message != WM_COPYDATA)
        return false;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
    // Copies the bytes, so the payload does not depend on the sender's buffer; a null pointer
    // gives an empty payload whatever cbData says.
    const QByteArray payload =
        data->lpData ? QByteArray(static_cast<const char*>(data->lpData), int(data->cbData)) : QByteArray();
    emit noticeReceived(quint64(data->dwData), quint64(msg->wParam), payload);
    return true;
}
