#include "USBHIDData.h"

#include "PadProtocol.h"
#include "usbReadWrite.h"

#include <QDebug>

void USBHIDData::sendFileData()
{
    if (!m_isOpen) {
        qDebug().noquote() << QStringLiteral("设备未打开！");
        return;
    }
    // Always from the first packet: a counter left by an upload that never got
    // its completion code would otherwise skip the start of this file.
    m_sn = 1;
    m_sendLength = 0;
    m_totPack = static_cast<quint32>(pad::packetCount(static_cast<uint32_t>(m_data.size())));
    qDebug().noquote() << QStringLiteral("totpack：%1 sn：%2").arg(m_totPack).arg(m_sn);

    m_isSending = true;
    m_time.start();
    while (m_sn <= m_totPack) {
        const QByteArray slice = m_data.mid(static_cast<int>(m_sendLength), pad::kPayloadSize);
        const int result = m_usb->writeReport(slice);
        if (result < 0) {
            if (result == usbReadWrite::kNotOpen)
                qDebug().noquote() << QStringLiteral("图片数据写入失败!失败原因: 设备未连接!");
            else
                qDebug().noquote() << QStringLiteral("图片数据写入失败!失败原因: ") + m_usb->lastError();
            dropLink();
            return;
        }
        m_sendLength += static_cast<quint32>(result);
        if (m_sn == 1 || m_sn % 50 == 0 || m_sn == m_totPack) {
            qDebug().noquote() << QStringLiteral("本次发送数据: %1, 第%2包, 共%3包,已发送总数据: %4 ,数据总数: %5")
                                      .arg(result)
                                      .arg(m_sn)
                                      .arg(m_totPack)
                                      .arg(m_sendLength)
                                      .arg(m_data.size());
        }
        ++m_sn;
    }
    m_isSending = false;
    qDebug().noquote() << QStringLiteral("发送文件耗时：%1s").arg(m_time.elapsed() / 1000.0);
}
