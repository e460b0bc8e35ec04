// The window's conversation with the host application: requests arrive as
// WM_COPYDATA messages, notices go to the host's "PrintDlg" window.
#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "ProcessValues.h"
#include "WinMsg.h"
#include "WindowMessageReceiver.h"
#include "ui_USBHIDWidget.h"

#include <QPixmap>
#include <QStringList>

namespace {

enum HostRequestKind : ULONG_PTR { SignFirst = 1, SignSecond = 2, Fingerprint = 3 };

// Up to the first zero byte, never beyond cbData: hosts do not always send one.
QString payloadText(const COPYDATASTRUCT* data)
{
    if (!data->lpData)
        return QString();
    const char* bytes = static_cast<const char*>(data->lpData);
    return QString::fromUtf8(bytes, static_cast<int>(qstrnlen(bytes, data->cbData)));
}

} // namespace

void USBHIDWidget::publishToHosts()
{
    m_hostMessages = new WindowMessageReceiver(this);
    m_hostMessages->publish(QStringLiteral("padagent"), [this](const QByteArray& eventType, void* message, long* result) {
        return nativeEvent(eventType, message, result);
    });
}

bool USBHIDWidget::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Qt hands the platform's own events through here as well.
    if (eventType != "windows_generic_MSG" || static_cast<MSG*>(message)->message != WM_COPYDATA)
        return QWidget::nativeEvent(eventType, message, result);

    appendLog(QStringLiteral("收到COPYDATA1！\n"));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<MSG*>(message)->lParam);
    m_hostPayload = payloadText(data);
    const QStringList fields = m_hostPayload.split(QLatin1Char(';'));

    HostRequest request = hostRequest();
    request.drive = fields.value(0);
    request.baseName = fields.value(1);
    const ULONG_PTR kind = data->dwData;
    if (kind == SignFirst || kind == SignSecond || kind == Fingerprint)
        request.kind = static_cast<int>(kind);
    setHostRequest(request);

    switch (kind) {
    case SignFirst:
    case SignSecond:
        on_pushButton_4_clicked();
        break;
    case Fingerprint:
        on_pushButton_20_clicked();
        appendLog(QStringLiteral("录指纹\n"));
        break;
    default:
        break;
    }
    return true;
}

void USBHIDWidget::notifyHost(int notice)
{
    HWND host = FindWindowW(nullptr, L"PrintDlg");
    if (!IsWindow(host))
        return;
    static const char text[] = "test";
    COPYDATASTRUCT data;
    data.dwData = static_cast<ULONG_PTR>(notice);
    data.cbData = sizeof(text);
    data.lpData = const_cast<char*>(text);
    SendMessageW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void USBHIDWidget::onSignatureSaved(const QString& path)
{
    m_imageRequested = false;
    appendLog(QStringLiteral("保存图片成功!\n"));
    notifyHost(4);

    if (!m_mirrorOn) {
        ui->bgLabel->setPixmap(QPixmap(path));
        m_handWrite->reDrawHandWrite();
    } else if (m_formShown || m_screenType == -1 || m_screenType == 3) {
        m_handWrite->reDrawHandWrite();
        ui->bgLabel->setPixmap(QPixmap(QStringLiteral(":/image/bg.jpg")));
        m_screenType = -1;
        m_handWrite->reDrawHandWrite();
    } else if (m_screenType == 4) {
        ui->bgLabel->setPixmap(QPixmap(m_picturePath));
        m_handWrite->reDrawHandWrite();
    } else {
        m_handWrite->reDrawHandWrite();
    }
}
