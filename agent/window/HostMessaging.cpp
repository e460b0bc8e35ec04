// The window's conversation with the host application: requests arrive as
// WM_COPYDATA messages, notices go to the host's "PrintDlg" window.
#include "USBHIDWidget.h"

#include "AgentMessages.h"
#include "HandWriteWidget.h"
#include "HostContract.h"
#include "HostMessage.h"
#include "HostNoticeSender.h"
#include "RequestService.h"
#include "WebDoor.h"
#include "WebDoorSettings.h"
#include "WinMsg.h"
#include "WindowMessageReceiver.h"
#include "ui_USBHIDWidget.h"

#include <QPixmap>

void USBHIDWidget::publishToHosts(WindowMessageReceiver* claimed)
{
    m_hostMessages = claimed;
    m_hostMessages->setParent(this);
    m_hostMessages->serve([this](const QByteArray& eventType, void* message, long* result) {
        return nativeEvent(eventType, message, result);
    });
}

void USBHIDWidget::openWebDoor()
{
    m_webDoor = new host::WebDoor(m_requests, host::readWebDoorSettings(), this);
    connect(m_webDoor, &host::WebDoor::logLine, this, [this](const QString& line) { appendLog(line); });
    m_webDoor->open();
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
    if (const std::optional<long> reply = passHostMessage(*m_requests, readHostMessage(*data)))
        *result = *reply;
    return true;
}

void USBHIDWidget::connectRequestService()
{
    connect(m_requests, &host::RequestService::workRequested, this, &USBHIDWidget::startRequestedWork);
    connect(m_requests, &host::RequestService::logLine, this, [this](const QString& line) { appendLog(line); });
    connect(m_requests, &host::RequestService::signatureSaved, this, &USBHIDWidget::endLiveMirroring);
    connect(m_requests, &host::RequestService::fingerprintWritten, this, &USBHIDWidget::endLiveMirroring);
    connect(m_requests, &host::RequestService::requestFailed, this, &USBHIDWidget::endLiveMirroring);
    connect(m_requests, &host::RequestService::requestSuperseded, this, &USBHIDWidget::endLiveMirroring);
    // "PrintDlg" hears of every result but those a web page asked for.
    connect(m_requests, &host::RequestService::signatureSaved, this, [this](const host::Ticket& ticket) {
        if (ticket.door != host::Door::Web)
            notifyHost(host::SignatureSaved);
    });
    connect(m_requests, &host::RequestService::fingerprintWritten, this, [this](const host::Ticket& ticket) {
        if (ticket.door != host::Door::Web)
            notifyHost(host::FingerprintWritten);
    });
}

void USBHIDWidget::startRequestedWork(const host::Ticket& ticket)
{
    switch (ticket.kind) {
    case host::SignFirst:
    case host::SignSecond:
        on_pushButton_4_clicked();
        // The pad sends pen reports only while it mirrors.
        if ((ticket.live || ticket.ink) && !m_mirrorOn) {
            on_pushButton_10_clicked();
            m_liveMirrorTicket = ticket.id;
        }
        break;
    case host::Fingerprint:
        on_pushButton_20_clicked();
        appendLog(QStringLiteral("录指纹\n"));
        break;
    default:
        break;
    }
}

void USBHIDWidget::endLiveMirroring(const host::Ticket& ticket)
{
    if (ticket.id == 0 || ticket.id != m_liveMirrorTicket)
        return;
    m_liveMirrorTicket = 0;
    if (m_mirrorOn)
        on_pushButton_18_clicked();
}

void USBHIDWidget::notifyHost(int notice)
{
    m_hostNotices->post(notice);
}

void USBHIDWidget::onSignatureSaved(const QString& path)
{
    m_imageRequested = false;
    appendLog(QStringLiteral("保存图片成功!\n"));
    m_requests->reportSignatureSaved(path);

    if (!m_mirrorOn) {
        ui->bgLabel->setPixmap(QPixmap(path));
        m_handWrite->reDrawHandWrite();
    } else if (m_formShown || m_screenType == screens::NoScreen || m_screenType == screens::SigningFormScreen) {
        m_handWrite->reDrawHandWrite();
        ui->bgLabel->setPixmap(QPixmap(QStringLiteral(":/image/bg.jpg")));
        m_screenType = screens::NoScreen;
        m_handWrite->reDrawHandWrite();
    } else if (m_screenType == screens::FrenchScreen) {
        ui->bgLabel->setPixmap(QPixmap(m_picturePath));
        m_handWrite->reDrawHandWrite();
    } else {
        m_handWrite->reDrawHandWrite();
    }
}
