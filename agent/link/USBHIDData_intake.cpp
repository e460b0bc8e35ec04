#include "USBHIDData.h"

#include "EngineState.h"
#include "PadProtocol.h"
#include "PenClock.h"
#include "usbReadWrite.h"

#include <QDebug>

namespace {

const uint8_t* bytes(const QByteArray& buffer)
{
    return reinterpret_cast<const uint8_t*>(buffer.constData());
}

} // namespace

int USBHIDData::pollRead()
{
    QByteArray buffer(pad::kPayloadSize, char(pad::kFiller));
    const int result = m_usb->readReport(buffer);
    if (result > 0)
        onReadyRead(buffer);
    else if (result == -1)
        qDebug().noquote() << m_usb->lastError();
    return result;
}

void USBHIDData::onReadyRead(QByteArray data)
{
    if (data.size() != pad::kPayloadSize) {
        qDebug().noquote() << QStringLiteral("数据长度不足: %1").arg(data.size());
        return;
    }
    if (!receivingImage && uint8_t(data.at(pad::kFrameCodeIndex)) != pad::kPenReportMark)
        data.truncate(pad::kFrameSize);
    analysisCommand(data);
}

void USBHIDData::analysisCommand(QByteArray data)
{
    if (receivingImage) {
        // During a transfer even what looks like a frame or a pen report is image data.
        disposeCommand(m_command, data);
        return;
    }
    if (data.size() == pad::kFrameSize)
        analysisCommandFrame(data);
    else if (data.size() == pad::kPayloadSize)
        analysisPenReport(data);
    else
        reportInvalid(data);
}

void USBHIDData::analysisCommandFrame(QByteArray& frame)
{
    const uint8_t* f = bytes(frame);
    if (!pad::hasFrameMarks(f)) {
        reportInvalid(frame);
        return;
    }
    if (f[pad::kFrameCheckIndex] != pad::checkByte(f)) {
        qDebug().noquote() << QStringLiteral("CRC校验不合法！");
        return;
    }
    m_command = f[pad::kFrameCodeIndex];
    if (m_command == pad::FingerprintImageSize || m_command == pad::SignatureImageSize)
        announceImage(m_command, frame);
    else
        disposeCommand(m_command, frame);
}

void USBHIDData::announceImage(uint code, const QByteArray& frame)
{
    const uint32_t size = pad::readSize24(bytes(frame));
    m_dataSize = size;
    if (size != 0) {
        m_totPack = static_cast<quint32>(pad::packetCount(size));
        m_imageData.clear();
        m_streamed.start();
        m_sn = 0;
        m_sendLength = 0;
        // Acknowledge first: in receive mode the sender would refuse it.
        sendCommand(pad::ImageSizeAck, 0, QString(), QByteArray());
        // A failed acknowledgement closes the link; receive mode must not
        // outlive it, or every command after a reconnect would be refused.
        receivingImage = m_isOpen;
    }
    const QString kind = code == pad::SignatureImageSize ? QStringLiteral("B0(176)") : QStringLiteral("20(32)");
    qDebug().noquote() << QStringLiteral("指纹或者签名图片大小：%1%2").arg(size).arg(kind);
}

void USBHIDData::analysisPenReport(const QByteArray& report)
{
    const uint8_t* r = bytes(report);
    if (!pad::hasFrameMarks(r) || r[pad::kFrameCodeIndex] != pad::kPenReportMark) {
        reportInvalidPenReport(r);
        return;
    }
    if (r[pad::kFrameCheckIndex] != pad::checkByte(r))
        return;

    const int sn = r[pad::kPenSequenceIndex];
    if (sn - lastSn != 1 && lastSn != 255)
        qDebug().noquote() << QStringLiteral("lastSn: %1 Sn: %2").arg(lastSn).arg(sn);
    lastSn = sn;

    emit penReportRead(sn, contract::penClockMs());
    emit signatureData(pad::readBigEndian16(r + pad::kPenX0Index), pad::readBigEndian16(r + pad::kPenY0Index),
                       pad::readBigEndian16(r + pad::kPenPressure0Index), sn);
    for (int point = 1; point < pad::kPenPointsPerReport; ++point) {
        const uint8_t* p = r + pad::kPenFirstExtraPointIndex + pad::kPenPointStride * (point - 1);
        emit signatureData(pad::readBigEndian16(p), pad::readBigEndian16(p + 2), pad::readBigEndian16(p + 4), sn);
    }
}

// Pen data is biometric: of a pen report only what frames it is shown, never
// a point.
void USBHIDData::reportInvalidPenReport(const uint8_t* report)
{
    const auto hex = [](uint8_t byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')); };
    qDebug().noquote() << QStringLiteral("收到的数据长度不合法或数据包头不合法！")
                              + QStringLiteral(
                                    "pen report %1%2, check %3, end %4, sequence %5; its %6 points not shown")
                                    .arg(hex(report[pad::kFrameStartIndex]), hex(report[pad::kFrameCodeIndex]),
                                         hex(report[pad::kFrameCheckIndex]), hex(report[pad::kFrameEndIndex]))
                                    .arg(report[pad::kPenSequenceIndex])
                                    .arg(pad::kPenPointsPerReport);
}

void USBHIDData::reportInvalid(const QByteArray& data)
{
    qDebug().noquote() << QStringLiteral("收到的数据长度不合法或数据包头不合法！") + QString::fromLatin1(data.toHex());
}
