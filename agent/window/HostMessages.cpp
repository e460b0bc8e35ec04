// The window's part in the conversation with the host application: the
// messages arrive at the window, as on Windows, and the window-message door
// takes them; notices go out through the door.
#include "USBHIDWidget.h"

#include "AgentMessages.h"

bool USBHIDWidget::handleNativeMessage(const QByteArray& eventType, void* message, long* result)
{
    return nativeEvent(eventType, message, result);
}

bool USBHIDWidget::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Not a host request: a second padagent passes on a technician's wish.
    if (eventType == "windows_generic_MSG" && static_cast<MSG*>(message)->message == showConsoleMessage()) {
        showConsole();
        return true;
    }
    // Qt hands the platform's own events through here as well.
    if (eventType != "windows_generic_MSG" || static_cast<MSG*>(message)->message != WM_COPYDATA)
        return QWidget::nativeEvent(eventType, message, result);

    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<MSG*>(message)->lParam);
    // Without its structure the message carries nothing to act on.
    if (!data)
        return false;
    appendLog(QStringLiteral("收到COPYDATA1！\n"));
    if (!m_hostMessages)
        return true;
    if (const std::optional<long> reply = m_hostMessages(*data))
        *result = *reply;
    return true;
}

void USBHIDWidget::notifyHost(int notice)
{
    emit hostNoticeRequested(notice);
}
