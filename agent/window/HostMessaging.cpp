// The window's part in the conversation with the host application: the
// messages arrive at the window, as on Windows, and the window-message door
// takes them; notices go out through the door.
#include "USBHIDWidget.h"

#include "AgentMessages.h"
#include "HandWriteWidget.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QPixmap>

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

// What the panel shows once the signature is in: the picture itself, or the
// pad's screen as it is now.
void USBHIDWidget::onSignatureSaved(const QString& path)
{
    showSignature(QPixmap(path));
}

void USBHIDWidget::showSignature(const QPixmap& signature)
{
    const int screenType = m_session->screenType();
    if (!m_session->mirrorOn()) {
        ui->bgLabel->setPixmap(signature);
        m_handWrite->reDrawHandWrite();
    } else if (m_formShown || screenType == screens::NoScreen || screenType == screens::SigningFormScreen) {
        m_handWrite->reDrawHandWrite();
        ui->bgLabel->setPixmap(QPixmap(QStringLiteral(":/image/bg.jpg")));
        m_session->forgetScreen();
        m_handWrite->reDrawHandWrite();
    } else if (screenType == screens::FrenchScreen) {
        ui->bgLabel->setPixmap(QPixmap(m_picturePath));
        m_handWrite->reDrawHandWrite();
    } else {
        m_handWrite->reDrawHandWrite();
    }
}
