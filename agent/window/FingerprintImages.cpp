// What the window does with fingerprints: the captured one centred and shown
// on the pad, and the composite of a fingerprint and a signature.

#include "USBHIDWidget.h"

#include "EngineState.h"
#include "FingerprintPictures.h"
#include "PadProtocol.h"
#include "PadScreen.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

#include <QDebug>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

namespace {
// Counted from the moment the upload is requested, not from its completion.
constexpr int kShowAfterUploadMs = 500;
constexpr uint kUnusedParam = 5; // the sender ignores it for ShowPicture
constexpr int kComposed = 1;
constexpr int kInputMissing = -1;
constexpr int kNotSaved = -2;

// Pictures larger than the pad's screen are not decoded at all.
QString refusalOf(const pictures::ScreenPicture& picture)
{
    // The refusal reports the size the picture announces: one of 1024x768 gives
    // "图片尺寸1024x768超出屏幕800x480" and so on.
    return QStringLiteral("图片尺寸%1x%2超出屏幕800x480，拒绝解码！")
        .arg(picture.announced.width())
        .arg(picture.announced.height());
}

} // namespace

void USBHIDWidget::onFingerprintImage(const QString& path)
{
    qDebug().noquote() << path;
    const pictures::ScreenPicture fingerprint = pictures::readScreenPicture(path);
    // Leaving here keeps the previous picture on the panel, and nothing is uploaded.
    if (fingerprint.tooLarge()) {
        appendLog(refusalOf(fingerprint));
        return;
    }
    // The picture as captured is shown first; centerFingerprint then replaces it with the centred
    // canvas. If no canvas can be made, this one stays.
    ui->bgLabel->setPixmap(QPixmap::fromImage(fingerprint.image));
    // False means either no canvas or a failed save. In both cases the upload and the timer are
    // skipped, so the pad is not told to show a picture that was never sent.
    if (!centerFingerprint(fingerprint.image)) {
        qDebug().noquote() << QStringLiteral("保存失败！");
        return;
    }
    // This is the centred JPEG that centerFingerprint has just written, not the file at path. The
    // composite below reads zkfpr.png instead.
    m_usbThread->requestCommand(pad::UploadPicture, 0, g_imageFolder + QStringLiteral("zkfpr.jpg"), QByteArray());
    // Starting a running timer restarts it: a second fingerprint 300 ms after the first puts the
    // show command at 800 ms, once for both.
    m_showFingerprintTimer->start();
}

// Must run before the first onFingerprintImage, which uses the timer without checking the pointer.
// The window owns the timer as its parent.
void USBHIDWidget::makeFingerprintShowTimer()
{
    m_showFingerprintTimer = new QTimer(this);
    m_showFingerprintTimer->setSingleShot(true);
    m_showFingerprintTimer->setInterval(kShowAfterUploadMs);
    // Passing this as context ends the connection with the window, so the lambda cannot run on a
    // destroyed one.
    connect(m_showFingerprintTimer, &QTimer::timeout, this,
            [this] { m_usbThread->requestCommand(pad::ShowPicture, kUnusedParam, QString(), QByteArray()); });
}

bool USBHIDWidget::centerFingerprint(const QImage& fingerprint)
{
    const QImage canvas = pictures::centreFingerprint(fingerprint);
    if (canvas.isNull())
        return false;
    ui->bgLabel->setPixmap(QPixmap::fromImage(canvas));
    return pictures::saveJpeg(canvas, g_imageFolder + QStringLiteral("zkfpr.jpg"));
}

void USBHIDWidget::on_pushButton_12_clicked()
{
    const pictures::ScreenPicture signature =
        pictures::readScreenPicture(g_imageFolder + QStringLiteral("sign5inch.jpg"));
    const pictures::ScreenPicture fingerprint =
        pictures::readScreenPicture(g_imageFolder + QStringLiteral("zkfpr.png"));
    // A layer not read is missing: what is left is no composite.
    for (const pictures::ScreenPicture* layer : {&fingerprint, &signature}) {
        // Only a log line results here; the missing layer itself is dealt with through the null
        // canvas and kInputMissing.
        if (layer->tooLarge())
            appendLog(refusalOf(*layer));
    }
    const int result = composeFingerprintSignature(fingerprint.image, signature.image);
    if (result == kComposed) {
        // The composite is shown by way of this flag, not by the timer that serves captured
        // fingerprints. It is set first so that it holds before the upload can finish.
        m_showAfterUpload = true;
        m_usbThread->requestCommand(pad::UploadPicture, 0, g_imageFolder + QStringLiteral("sign_zkfpr.jpg"),
                                    QByteArray());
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
    // Display does not depend on the save: after kNotSaved the panel still shows the composite,
    // though no upload follows.
    ui->bgLabel->setPixmap(QPixmap::fromImage(canvas));
    return pictures::saveJpeg(canvas, g_imageFolder + QStringLiteral("sign_zkfpr.jpg")) ? kComposed : kNotSaved;
}
