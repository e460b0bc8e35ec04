// The composite of a fingerprint and a signature, shown on the pad.

#include "USBHIDWidget.h"

#include "FingerprintPictures.h"
#include "ImageFolder.h"
#include "PadProtocol.h"
#include "PadScreen.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QDebug>
#include <QMessageBox>
#include <QPixmap>

namespace {
// Results of composeFingerprintSignature; the button handler takes whatever is neither of the
// first two as a failed save.
constexpr int kComposed = 1;
constexpr int kInputMissing = -1;
constexpr int kNotSaved = -2;

} // namespace

void USBHIDWidget::on_pushButton_12_clicked()
{
    const pictures::ScreenPicture signature =
        pictures::readScreenPicture(g_imageFolder + QStringLiteral("sign5inch.jpg"));
    const pictures::ScreenPicture fingerprint =
        pictures::readScreenPicture(g_imageFolder + QStringLiteral("zkfpr.png"));
    // A layer not read is missing: what is left is no composite.
    for (const pictures::ScreenPicture* layer : {&fingerprint, &signature}) {
        // An oversized layer is logged without returning. With an oversized zkfpr.png the user
        // gets one log line, and then the null canvas leads to kInputMissing and its box.
        if (layer->tooLarge())
            appendLog(pictures::refusalText(*layer));
    }
    const int result = composeFingerprintSignature(fingerprint.image, signature.image);
    if (result == kComposed) {
        // Set before the command goes out, so the flag already holds when the upload's outcome
        // comes in.
        m_showAfterUpload = true;
        m_session->command(pad::UploadPicture, 0, g_imageFolder + QStringLiteral("sign_zkfpr.jpg"));
    } else if (result == kInputMissing) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("图片文件不存在!"));
    } else {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("图片保存失败!"));
    }
}

int USBHIDWidget::composeFingerprintSignature(QImage first, QImage second)
{
    const QImage canvas = pictures::composeFingerprintSignature(first, second);
    if (canvas.isNull())
        return kInputMissing;
    // The canvas is shown before it is saved, so the panel keeps the composite even when kNotSaved
    // is returned.
    ui->bgLabel->setPixmap(QPixmap::fromImage(canvas));
    // The button handler uploads this file by name once kComposed comes back, so the name must be
    // the same in both places.
    return pictures::saveJpeg(canvas, g_imageFolder + QStringLiteral("sign_zkfpr.jpg")) ? kComposed : kNotSaved;
}
