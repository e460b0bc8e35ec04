// The buttons that upload a picture or a boot logo.

#include "USBHIDWidget.h"

#include "PadProtocol.h"
#include "PictureLimits.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

namespace {

const QString kPictureTooLargeText =
    QStringLiteral("选择的图片文件过大,请重新选择文件!\n文件要求大小: 250.0 kb,\n当前选择的文件大小: %1 kb");
const QString kLogoTooLargeText =
    QStringLiteral("选择的文件过大,请重新选择文件!\n文件要求大小: 250.0 kb,\n当前选择的文件大小: %1 kb");
const QString kDimensionsText =
    QStringLiteral("选择的图片文件过大,请重新选择文件!\n图片文件要求尺寸: 800x480,\n当前选择的图片文件尺寸: %1x%2");
const QString kBootLogoNoticeText =
    QStringLiteral("设备正在保存开启logo图片,\n请勿将设备电源断开,\n否则设置失败!\n此窗口设置完成自动关闭!");

// A size too large for the decoder to tell shows as "?x?".
QString dimensionsText(const QSize& dimensions)
{
    if (!dimensions.isValid())
        return kDimensionsText.arg(QStringLiteral("?"), QStringLiteral("?"));
    return kDimensionsText.arg(dimensions.width()).arg(dimensions.height());
}

} // namespace

QString USBHIDWidget::choosePadPicture(const QString& sizeText, QWidget* boxParent)
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open jpg Image"), QStringLiteral("./"),
                                                      QStringLiteral("Image Files (*.jpg)"));
    if (path.isEmpty())
        return QString();
    const pictures::PictureCheck check = pictures::checkPictureForPad(path);
    switch (check.verdict) {
    case pictures::PictureCheck::Verdict::FileTooLarge:
        QMessageBox::information(boxParent, QStringLiteral("提示"), sizeText.arg(pictures::kibibytesText(check.bytes)));
        return QString();
    case pictures::PictureCheck::Verdict::PictureTooLarge:
        QMessageBox::information(boxParent, QStringLiteral("提示"), dimensionsText(check.dimensions));
        return QString();
    case pictures::PictureCheck::Verdict::Accepted:
        break;
    }
    return path;
}

void USBHIDWidget::on_pushButton_2_clicked()
{
    const QString path = choosePadPicture(kPictureTooLargeText, nullptr);
    if (path.isEmpty())
        return;
    appendLog(QStringLiteral("发送发送图片!"));
    m_session->command(pad::UploadPicture, 0, path);
}

// The notice holds the user until the pad reports the logo stored; its nested
// event loop keeps the upload and the pad's answers going.
void USBHIDWidget::on_pushButton_11_clicked()
{
    const QString path = choosePadPicture(kLogoTooLargeText, this);
    if (path.isEmpty())
        return;
    appendLog(QStringLiteral("发送更改开机logo!"));
    m_session->command(pad::UploadBootLogo, 0, path);

    // Qt gives a box without buttons an OK button, which lets the user close it
    // when the pad never confirms.
    QMessageBox notice(QMessageBox::Warning, QStringLiteral("提示"), kBootLogoNoticeText, QMessageBox::NoButton, this);
    const QMetaObject::Connection closing = connect(this, &USBHIDWidget::sgCloseMess, &notice, &QWidget::close);
    notice.exec();
    disconnect(closing);
}
