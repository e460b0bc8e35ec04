// The buttons that send one plain pad command each.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "MirrorPanel.h"
#include "PadProtocol.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

namespace {
constexpr uint kUnusedParam = 5; // the sender ignores it for these commands
} // namespace

void USBHIDWidget::on_pushButton_clicked()
{
    if (m_imageRequested)
        return;
    m_imageRequested = true;
    appendLog(QStringLiteral("发送获取图片!"));
    m_usbThread->requestCommand(pad::FetchSignatureImage, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_3_clicked()
{
    appendLog(QStringLiteral("发送显示图片!"));
    m_usbThread->requestCommand(pad::ShowPicture, kUnusedParam, QString(), QByteArray());
}

// Both screen buttons send the same toggle; the sender starts with "off" after
// every connection, and the enabled pair follows the same rhythm.
void USBHIDWidget::on_pushButton_5_clicked()
{
    appendLog(QStringLiteral("发送关闭屏幕!"));
    ui->pushButton_5->setEnabled(false);
    ui->pushButton_17->setEnabled(true);
    m_usbThread->requestCommand(pad::ScreenSwitch, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_17_clicked()
{
    appendLog(QStringLiteral("发送开启屏幕!"));
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_17->setEnabled(false);
    m_usbThread->requestCommand(pad::ScreenSwitch, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_7_clicked()
{
    appendLog(QStringLiteral("发送重启信号!"));
    m_usbThread->requestCommand(pad::RestartPad, kUnusedParam, QString(), QByteArray());
    m_handWrite->reDrawHandWrite();
}

void USBHIDWidget::on_pushButton_6_clicked()
{
    appendLog(QStringLiteral("发送采集指纹!"));
    g_fingerprintFirstImage = false;
    startFingerprintCapture(QStringLiteral("USBHIDWidget::on_pushButton_6_clicked(): "));
    m_usbThread->requestCommand(pad::FingerprintPrompt, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_20_clicked()
{
    m_usbThread->requestConnect();
    appendLog(QStringLiteral("发送采集指纹!"));
    g_fingerprintFirstImage = true;
    startFingerprintCapture(QStringLiteral("USBHIDWidget::on_pushButton_20_clicked: "));
    m_usbThread->requestCommand(pad::FingerprintPrompt, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_8_clicked()
{
    appendLog(QStringLiteral("发送关闭指纹!"));
    m_usbThread->requestCommand(pad::FingerprintCancel, kUnusedParam, QString(), QByteArray());
    stopFingerprintCapture(QStringLiteral("USBHIDWidget::on_pushButton_8_clicked(): "));
}

void USBHIDWidget::on_pushButton_9_clicked()
{
    appendLog(QStringLiteral("发送重签信号!\n"));
    m_usbThread->requestCommand(pad::Resign, kUnusedParam, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_4_clicked()
{
    // A new signature: a confirmation or image request the pad left unanswered is given up.
    m_confirmSeen = false;
    m_imageRequested = false;
    m_usbThread->requestConnect();
    appendLog(QStringLiteral("发送设置语言为 \"中文\"!"));
    requestScreen(screens::ChineseSigningScreen);
}

void USBHIDWidget::on_pushButton_15_clicked()
{
    appendLog(QStringLiteral("发送设置语言为 \"英文\"!"));
    requestScreen(screens::EnglishSigningScreen);
}

void USBHIDWidget::on_pushButton_16_clicked()
{
    appendLog(QStringLiteral("发送设置语言为 \"白板\"!"));
    requestScreen(screens::WhiteboardScreen);
}

// The value that reaches the pad and the panel is the one just stored.
void USBHIDWidget::requestScreen(int screenType)
{
    m_screenType = screenType;
    m_usbThread->requestCommand(pad::SetLanguage, uint(m_screenType), QString(), QByteArray());
    if (m_mirrorOn)
        setMirrorPanel(m_screenType);
}

void USBHIDWidget::on_pushButton_18_clicked()
{
    ui->pushButton_18->setEnabled(false);
    ui->pushButton_10->setEnabled(true);
    m_mirrorOn = !m_mirrorOn;
    appendLog(QStringLiteral("发送关闭同屏!\n"));
    setMirrorPanel(mirror::DrawingPanel);
    m_usbThread->requestCommand(pad::MirrorSwitch, 0, QString(), QByteArray());
}

void USBHIDWidget::on_pushButton_19_clicked()
{
    appendLog(QStringLiteral("发送法语界面!"));
    m_screenType = screens::FrenchScreen;
    m_usbThread->requestCommand(pad::UploadMenuImage, 0, m_picturePath, QByteArray());
    if (m_mirrorOn)
        setMirrorPanel(mirror::PicturePanel);
}

void USBHIDWidget::logImageReception(bool start)
{
    if (start) {
        appendLog(QStringLiteral("开始接收图片数据!"));
        return;
    }
    appendLog(QStringLiteral("图片数据接收完毕!"));
    // The next confirmation on the pad belongs to a new image.
    m_confirmSeen = false;
    // The request is answered even when the image cannot be saved; otherwise
    // no later signature would be fetched until the link is closed.
    m_imageRequested = false;
}
