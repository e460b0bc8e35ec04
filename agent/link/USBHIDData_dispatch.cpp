#include "USBHIDData.h"

#include "EngineState.h"
#include "ImageFolder.h"
#include "PadProtocol.h"
#include "ResultPath.h"
#include "SignatureFile.h"

#include <QDebug>
#include <QImage>

namespace {

void log(const QString& line)
{
    qDebug().noquote() << line;
}

QString undecodedLine(const QByteArray& file)
{
    const QSize announced = signatureimage::announcedSize(file);
    if (signatureimage::fitsPadScreen(announced))
        return QStringLiteral("图片文件数据加载失败！");
    return QStringLiteral("图片尺寸%1x%2超出屏幕800x480，拒绝解码！").arg(announced.width()).arg(announced.height());
}

} // namespace

void USBHIDData::disposeCommand(uint command, QByteArray& data)
{
    switch (command) {
    case 0x00:
        return;
    case pad::SignConfirmed:
        log(QStringLiteral("收到确定签名命令！"));
        m_command = 0;
        break;
    case pad::UploadPictureAck:
    case pad::UploadBootLogoAck:
    case pad::UploadCaptionImageAck:
        log(QStringLiteral("收到应答!"));
        sendFileData();
        return;
    case pad::ShowPictureReply:
        log(QStringLiteral("收到显示广告图片回应！"));
        clearTransferState();
        break;
    case pad::SignCancelled:
        log(QStringLiteral("收到取消签名信号！"));
        m_command = 0;
        break;
    case pad::ResignRequested:
        log(QStringLiteral("收到重签信号!"));
        m_command = 0;
        break;
    case pad::RestartReply:
        restartAccepted(data);
        return;
    case pad::FingerprintPromptReply:
        log(QStringLiteral("收到请求请按指纹信号的回复!"));
        m_command = 0;
        break;
    case pad::FingerprintCancelReply:
        log(QStringLiteral("收到取消按指纹信号的回复!"));
        m_command = 0;
        break;
    case pad::SetLanguageReply:
        log(QStringLiteral("收到设置语言回复！"));
        m_command = 0;
        break;
    case pad::ScreenSwitchReply:
        log(QStringLiteral("收到屏幕开关回复！"));
        m_command = 0;
        break;
    case pad::SignatureImageSize:
        if (receivingImage) {
            receiveImagePacket(data);
            return;
        }
        break;
    case pad::FingerprintImageSize:
        if (receivingImage) {
            receiveFingerprintPacket(data);
            return;
        }
        break;
    case pad::CaptionImageReceived:
        if (!m_uploadKind) {
            // The pad acknowledges a menu image with this code.
            log(QStringLiteral("收到应答!"));
            sendFileData();
            break;
        }
        finishUpload(command, data);
        return;
    case pad::BootLogoReceived:
    case pad::MenuImageReceived:
    case pad::PictureReceived:
        finishUpload(command, data);
        return;
    default:
        break;
    }
    emit sgReceiveAResponse(int(command), data);
}

// The close is announced after the reply, so the window presents the reply
// before it goes idle.
void USBHIDData::restartAccepted(QByteArray& data)
{
    log(QStringLiteral("收到请求重启的信号回复!"));
    const bool wasOpen = m_isOpen;
    closeUSBHID();
    m_command = 0;
    emit sgReceiveAResponse(pad::RestartReply, data);
    if (wasOpen)
        emit linkLost();
}

void USBHIDData::finishUpload(uint command, QByteArray& data)
{
    log(QStringLiteral("收到图片接收完成的回应！"));
    m_isSending = false;
    clearTransferState();
    emit sgReceiveAResponse(int(command), data);
}

void USBHIDData::receiveImagePacket(const QByteArray& packet)
{
    if (m_sn == 0)
        m_time.start();
    m_sendLength += static_cast<quint32>(packet.size());
    if (m_sendLength > m_dataSize) {
        ++m_sn;
        log(QStringLiteral("收到第%1包，包总数：%2").arg(m_sn).arg(m_totPack));
        const quint32 excess = m_sendLength - m_dataSize;
        const int tmpLen = packet.size() - static_cast<int>(excess);
        m_imageData.append(packet.constData(), tmpLen);
        m_streamed.feed(packet.constData(), tmpLen);
        log(QStringLiteral("m_sendLength: %1 m_dataSize: %2 tmpLen: %3").arg(m_sendLength).arg(m_dataSize).arg(tmpLen));
        m_sendLength -= excess;
        log(QStringLiteral("m_sendLength: %1").arg(m_sendLength));
    } else {
        ++m_sn;
        m_imageData.append(packet);
        m_streamed.feed(packet.constData(), packet.size());
        if (m_sn == 1)
            emit startAndStopReceiveImage(true);
        if (m_sn == 1 || m_sn % 50 == 0) {
            log(QStringLiteral("收到第%1包，包总数：%2，当前接收的字节数：%3，当前总字节数：%4")
                    .arg(m_sn)
                    .arg(m_totPack)
                    .arg(m_sendLength)
                    .arg(m_dataSize));
        }
    }
    if (m_sendLength == m_dataSize && m_dataSize != 0)
        finishImage();
}

// Nothing in the system keeps a fingerprint image from the pad, but counting
// it ends receive mode on time instead of refusing every later command.
void USBHIDData::receiveFingerprintPacket(QByteArray& packet)
{
    m_sendLength += static_cast<quint32>(packet.size());
    ++m_sn;
    const bool complete = m_sendLength >= m_dataSize;
    if (complete) {
        receivingImage = false;
        m_dataSize = 0;
        m_command = 0;
        m_sn = 0;
        m_sendLength = 0;
    }
    emit sgReceiveAResponse(pad::FingerprintImageSize, packet);
}

void USBHIDData::finishImage()
{
    emit startAndStopReceiveImage(false);
    saveImage();
    log(QStringLiteral("接收文件耗时：%1s").arg(m_time.elapsed() / 1000.0));
    m_imageData.clear();
    receivingImage = false;
    m_dataSize = 0;
    m_command = 0;
    m_sn = 0;
    m_sendLength = 0;
}

// Normally the image was whitened and encoded while it arrived; what could
// not be streamed is decoded and encoded here as a whole.
void USBHIDData::saveImage()
{
    const QByteArray streamed = m_streamed.finish();
    QImage image;
    if (streamed.isEmpty()) {
        image = signatureimage::decode(m_imageData);
        if (image.isNull()) {
            imageNotSaved(undecodedLine(m_imageData), contract::Failure::ImageNotReadable);
            return;
        }
        signatureimage::whitenBackground(image);
    }

    if (m_target.handBack) {
        const QByteArray png = encodedImage(QStringLiteral(".png"), streamed, image);
        if (png.isEmpty()) {
            imageNotSaved(QStringLiteral("图片文件写入失败！"), contract::Failure::ImageNotSaved);
            return;
        }
        emit imageHandedBack(png, m_target);
        return;
    }
    const ResultPath target = signatureFilePath();
    if (!target.ok()) {
        imageNotSaved(target.refusal, contract::Failure::FileNameRefused);
        return;
    }
    const QByteArray file = encodedImage(target.path, streamed, image);
    if (file.isEmpty() || !signatureimage::write(target.path, file)) {
        imageNotSaved(QStringLiteral("图片文件写入失败！"), contract::Failure::ImageNotSaved);
        return;
    }
    emit saveImageOk(target.path);
    log(QStringLiteral("图片保存成功！") + g_imageFolder + QStringLiteral("sign5inch.jpg"));
}

QByteArray USBHIDData::encodedImage(const QString& path, const QByteArray& streamed, const QImage& image) const
{
    return streamed.isEmpty() ? signatureimage::encodeFor(path, image) : signatureimage::pngFor(path, streamed);
}

void USBHIDData::imageNotSaved(const QString& logLine, contract::Failure reason)
{
    log(logLine);
    emit saveImageFailed(reason);
}
