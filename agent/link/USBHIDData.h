#pragma once

#include "Failure.h"
#include "ResultTarget.h"
#include "StreamingWhitener.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class usbReadWrite;

// The protocol engine. It lives on the link thread and holds all protocol
// state; nothing outside that thread touches it.
class USBHIDData : public QObject
{
    Q_OBJECT
public:
    explicit USBHIDData(QObject* parent = nullptr);
    ~USBHIDData() override;

    void sendCommand(uint command, uint param, QString path, QByteArray data);
    void closeUSBHID();
    void resetState();
    int pollRead();
    bool isOpen() const { return m_isOpen; }
    // Where the signature images go from now on, until the next target.
    void setSignatureTarget(const ResultTarget& target) { m_target = target; }

signals:
    // The pad just opened, as the USB enumeration names it.
    void padIdentified(const QString& manufacturer, const QString& product, const QString& serial);
    void connectUSBHIDWinFail(bool ok);
    void signatureData(int posX, int poxY, int pressurevlMax, int sn);
    // Just before a pen report's points: when the link read it, on penClockMs().
    void penReportRead(int sn, qint64 readAtMs);
    void sgReceiveAResponse(int code, QByteArray frame);
    void startAndStopReceiveImage(bool on);
    void saveImageOk(QString path);
    // The image as PNG for a target that wants the bytes back, with that
    // target; no file written.
    void imageHandedBack(QByteArray png, ResultTarget target);
    void saveImageFailed(contract::Failure reason);
    // The engine closed the link on its own account (a failed write, the
    // pad's restart reply); a close that was asked for is not announced.
    void linkLost();

public slots:
    void connectUSBHID();
    void onReadyRead(QByteArray data);
    void analysisCommand(QByteArray data);
    void disposeCommand(uint command, QByteArray& data);
    void sendFileData();

private:
    bool loadUploadFile(const QString& path, QByteArray& frame);
    bool loadCaptionImage(const QString& path, const QByteArray& data, QByteArray& frame);
    bool readWholeFile(const QString& path);
    bool announceSize(QByteArray& frame);
    void adjustFrame(uint command, uint param, QByteArray& frame);
    void writeFrame(const QByteArray& buffer);
    void analysisCommandFrame(QByteArray& frame);
    void announceImage(uint code, const QByteArray& frame);
    void analysisPenReport(const QByteArray& report);
    void reportInvalidPenReport(const uint8_t* report);
    void reportInvalid(const QByteArray& data);
    void receiveImagePacket(const QByteArray& packet);
    void receiveFingerprintPacket(QByteArray& packet);
    void finishImage();
    void saveImage();
    void imageNotSaved(const QString& logLine, contract::Failure reason);
    QByteArray encodedImage(const QString& path, const QByteArray& streamed, const QImage& image) const;
    void clearTransferState();
    void clearLinkState();
    void finishUpload(uint command, QByteArray& data);
    void restartAccepted(QByteArray& data);
    void dropLink();

    bool m_uploadKind = false;
    bool m_screenOn = true;
    bool m_isOpen = false;
    bool m_isSending = false;
    quint32 m_command = 0;
    quint32 m_dataSize = 0;
    quint32 m_totPack = 0;
    quint32 m_sn = 0;
    quint32 m_sendLength = 0;
    QByteArray m_data;
    // The incoming image has a buffer of its own, so that an upload still
    // waiting for its acknowledgement keeps its file.
    QByteArray m_imageData;
    StreamingWhitener m_streamed;
    QElapsedTimer m_time;
    usbReadWrite* m_usb = nullptr;
    ResultTarget m_target;
};
