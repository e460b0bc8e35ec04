// The buttons that ask the session for one piece of the pad's work each.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "MirrorPanel.h"
#include "PadProtocol.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

namespace {
constexpr uint kUnusedParam = 5; // the sender ignores it for these commands
} // namespace

void USBHIDWidget::on_pushButton_clicked()
{
    m_session->fetchSignatureImage();
}

void USBHIDWidget::on_pushButton_3_clicked()
{
    appendLog(QStringLiteral("发送显示图片!"));
    // ShowPicture names no file; the picture itself travels in a separate UploadPicture command.
    m_session->command(pad::ShowPicture, kUnusedParam);
}

// Both screen buttons send the same toggle; the sender starts with "off" after
// every connection, and the enabled pair follows the same rhythm.
void USBHIDWidget::on_pushButton_5_clicked()
{
    appendLog(QStringLiteral("发送关闭屏幕!"));
    ui->pushButton_5->setEnabled(false);
    ui->pushButton_17->setEnabled(true);
    m_session->command(pad::ScreenSwitch, kUnusedParam);
}

void USBHIDWidget::on_pushButton_17_clicked()
{
    appendLog(QStringLiteral("发送开启屏幕!"));
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_17->setEnabled(false);
    // The command does not say which state is wanted, so the enabled button is the window's only
    // sign of which way the next toggle goes. Both handlers must keep swapping the pair.
    m_session->command(pad::ScreenSwitch, kUnusedParam);
}

void USBHIDWidget::on_pushButton_7_clicked()
{
    appendLog(QStringLiteral("发送重启信号!"));
    m_session->command(pad::RestartPad, kUnusedParam);
    // The handwriting widget is redrawn whatever becomes of the restart command, since no result
    // is looked at here.
    m_handWrite->reDrawHandWrite();
}

void USBHIDWidget::on_pushButton_6_clicked()
{
    appendLog(QStringLiteral("发送采集指纹!"));
    // The text names the calling handler. The flag is what sets this call apart from the one in
    // on_pushButton_20_clicked, which passes true.
    m_session->startFingerprint(false, QStringLiteral("USBHIDWidget::on_pushButton_6_clicked(): "));
}

void USBHIDWidget::on_pushButton_20_clicked()
{
    // Connecting has to come before the fingerprint request. Its outcome is not examined here, so
    // startFingerprint is called either way.
    m_session->connectPad();
    appendLog(QStringLiteral("发送采集指纹!"));
    m_session->startFingerprint(true, QStringLiteral("USBHIDWidget::on_pushButton_20_clicked: "));
}

void USBHIDWidget::on_pushButton_8_clicked()
{
    appendLog(QStringLiteral("发送关闭指纹!"));
    m_session->stopFingerprint(QStringLiteral("USBHIDWidget::on_pushButton_8_clicked(): "));
}

void USBHIDWidget::on_pushButton_9_clicked()
{
    appendLog(QStringLiteral("发送重签信号!\n"));
    m_session->command(pad::Resign, kUnusedParam);
}

void USBHIDWidget::on_pushButton_4_clicked()
{
    // The Chinese screen is asked for through beginSignature, whereas the English and whiteboard
    // buttons below use requestScreen.
    m_session->beginSignature(screens::ChineseSigningScreen);
}

void USBHIDWidget::on_pushButton_15_clicked()
{
    appendLog(QStringLiteral("发送设置语言为 \"英文\"!"));
    m_session->requestScreen(screens::EnglishSigningScreen);
}

void USBHIDWidget::on_pushButton_16_clicked()
{
    appendLog(QStringLiteral("发送设置语言为 \"白板\"!"));
    m_session->requestScreen(screens::WhiteboardScreen);
}

void USBHIDWidget::showScreenRequested(int screenType)
{
    // With mirroring off the panel stays as it is; showMirroring reads the session's screen type
    // when mirroring comes on and catches up then.
    if (m_session->mirrorOn())
        setMirrorPanel(screenType);
}

void USBHIDWidget::on_pushButton_18_clicked()
{
    // Only the session is told here. The enabled state of the two mirroring buttons and the look
    // of the panel are set in showMirroring.
    m_session->switchMirroringOff();
}

void USBHIDWidget::on_pushButton_10_clicked()
{
    m_session->switchMirroringOn();
}

void USBHIDWidget::on_pushButton_19_clicked()
{
    appendLog(QStringLiteral("发送法语界面!"));
    // The same m_picturePath goes to the session here and to the panel in setMirrorPanel, so both
    // work from one picture.
    m_session->showMenuPicture(m_picturePath);
    if (m_session->mirrorOn())
        setMirrorPanel(mirror::PicturePanel);
}
