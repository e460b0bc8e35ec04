#include "USBHIDData.h"

#include "EngineState.h"
#include "PadProtocol.h"
#include "usbReadWrite.h"

#include <QDebug>
#include <QFile>

namespace {

uint8_t* bytes(QByteArray& buffer)
{
    return reinterpret_cast<uint8_t*>(buffer.data());
}

// The pad takes no larger file: nothing of it is sent.
bool fitsUpload(const QByteArray& data)
{
    if (data.size() <= int(pad::kMaxUploadBytes))
        return true;
    qDebug().noquote() << QStringLiteral("图片数据超过%1字节，不予发送！").arg(pad::kMaxUploadBytes);
    return false;
}

} // namespace

USBHIDData::USBHIDData(QObject* parent)
    : QObject(parent)
    , m_usb(new usbReadWrite(this))
{
    receivingImage = false;
}

USBHIDData::~USBHIDData()
{
    if (m_isOpen) {
        qDebug().noquote() << QStringLiteral("关闭设备！");
        m_isOpen = false;
        m_usb->closeDevice();
    }
}

void USBHIDData::connectUSBHID()
{
    if (m_isOpen)
        return;
    qDebug().noquote() << QStringLiteral("开始连接设备!");
    if (m_usb->openDevice(pad::kVendorId, pad::kProductId)) {
        m_isOpen = true;
        const PadIdentity identity = m_usb->identity();
        emit padIdentified(identity.manufacturer, identity.product, identity.serial);
        emit connectUSBHIDWinFail(true);
        sendCommand(pad::HostHello, 0, QString(), QByteArray());
        qDebug().noquote() << QStringLiteral("设备打开成功！");
    } else {
        m_isOpen = false;
        m_usb->closeDevice();
        emit connectUSBHIDWinFail(false);
        qDebug().noquote() << QStringLiteral("设备打开失败！");
    }
}

void USBHIDData::sendCommand(uint command, uint param, QString path, QByteArray data)
{
    if (m_isSending || receivingImage || !m_isOpen)
        return;

    QByteArray buffer(pad::kPayloadSize, char(pad::kFiller));
    pad::writeDefaultFrame(bytes(buffer), static_cast<uint8_t>(command & 0xFF));

    switch (command) {
    case pad::UploadPicture:
    case pad::UploadBootLogo:
        m_uploadKind = true;
        if (!loadUploadFile(path, buffer))
            return;
        break;
    case pad::UploadMenuImage:
        m_uploadKind = false;
        if (!loadUploadFile(path, buffer))
            return;
        break;
    case pad::UploadCaptionImage:
        m_uploadKind = true;
        if (!loadCaptionImage(path, data, buffer))
            return;
        break;
    default:
        adjustFrame(command, param, buffer);
        break;
    }
    pad::updateCheckByte(bytes(buffer));
    writeFrame(buffer);
}

void USBHIDData::adjustFrame(uint command, uint param, QByteArray& frame)
{
    uint8_t* f = bytes(frame);
    switch (command) {
    case pad::SetLanguage:
    case pad::HostHello:
        f[pad::kFrameParam1Index] = static_cast<uint8_t>(param & 0xFF);
        break;
    case pad::ScreenSwitch:
        if (m_screenOn) {
            qDebug().noquote() << QStringLiteral("关闭屏幕！");
            f[pad::kFrameParam1Index] = 1;
        } else {
            qDebug().noquote() << QStringLiteral("开启屏幕！");
            f[pad::kFrameParam1Index] = 0;
        }
        m_screenOn = !m_screenOn;
        break;
    case pad::MirrorSwitch:
        f[pad::kFrameParam1Index] = static_cast<uint8_t>(param & 0xFF);
        f[pad::kFrameParam2Index] = param != 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

bool USBHIDData::loadUploadFile(const QString& path, QByteArray& frame)
{
    qDebug().noquote() << QStringLiteral("sendfile name ") + path;
    if (path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("图片文件路径为空！退出发送图片！");
        return false;
    }
    return readWholeFile(path) && announceSize(frame);
}

bool USBHIDData::loadCaptionImage(const QString& path, const QByteArray& data, QByteArray& frame)
{
    if (!path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("sendfile name ") + path;
        if (!readWholeFile(path))
            return false;
    } else if (data.isEmpty()) {
        qDebug().noquote() << QStringLiteral("图片数据大小异常");
        return false;
    } else if (!fitsUpload(data)) {
        return false;
    } else {
        m_data = data;
    }
    return announceSize(frame);
}

// The window checked the file when it was chosen, but it may have changed
// since: what counts is what is read here. One byte past the limit is enough
// to know, so no more is read.
bool USBHIDData::readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.read(qint64(pad::kMaxUploadBytes) + 1);
    if (!fitsUpload(content))
        return false;
    m_data = content;
    qDebug().noquote() << QStringLiteral("start send filelen %1").arg(m_data.size());
    return true;
}

// The frame never announces a size its 24-bit field would cut.
bool USBHIDData::announceSize(QByteArray& frame)
{
    return pad::writeSize24(bytes(frame), static_cast<uint32_t>(m_data.size()));
}

void USBHIDData::writeFrame(const QByteArray& buffer)
{
    const int result = m_usb->writeReport(buffer);
    if (result >= 0)
        return;
    const QString error = m_usb->lastError();
    if (result == usbReadWrite::kNotOpen)
        qDebug().noquote() << QStringLiteral("指令数据写入失败!失败原因: 设备未连接!") + error;
    else
        qDebug().noquote() << QStringLiteral("指令数据写入失败!失败原因: ") + error;
    dropLink();
}

void USBHIDData::closeUSBHID()
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    m_usb->closeDevice();
    clearLinkState();
}

void USBHIDData::dropLink()
{
    if (!m_isOpen)
        return;
    closeUSBHID();
    emit linkLost();
}

// A reset follows a close. Finding the link open means it was opened again
// after that close (a request queued meanwhile): the handle and its state
// belong to the new connection and are kept.
void USBHIDData::resetState()
{
    if (m_isOpen)
        return;
    clearLinkState();
}

void USBHIDData::clearLinkState()
{
    m_uploadKind = false;
    m_screenOn = true;
    m_isSending = false;
    receivingImage = false;
    m_data.clear();
    m_imageData.clear();
    m_command = 0;
    m_dataSize = 0;
    m_totPack = 0;
    m_sn = 0;
    m_sendLength = 0;
}

void USBHIDData::clearTransferState()
{
    m_command = 0;
    m_sn = 0;
    m_sendLength = 0;
    m_totPack = 0;
    m_data.clear();
}
