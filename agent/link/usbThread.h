#pragma once

#include "Failure.h"
#include "ResultTarget.h"
#include <QByteArray>

#include <QObject>
#include <QString>

class PadMonitor;
class QTimer;
class USBHIDData;

// The link worker. It lives on the link thread: the window calls the request
// operations on the GUI thread and hears back only through the sg* signals.
class usbThread : public QObject
{
    Q_OBJECT
public:
    explicit usbThread(QObject* parent = nullptr);
    ~usbThread() override;

    void requestConnect();
    void requestClose();
    void requestCommand(uint command, uint param, const QString& text, const QByteArray& data);
    // Where the signature images go from now on; queued like the commands, so
    // it holds for the image they fetch.
    void requestSignatureTarget(const ResultTarget& target);
    // Queued behind every request made before it, so a close asked for first
    // still finds the link open and releases the device.
    void resetLinkState();

signals:
    void sgConnectUSBHIDWinFail(bool ok);
    void sgPadIdentified(QString manufacturer, QString product, QString serial);
    void sgSignatureData(int posX, int poxY, int pressurevlMax, int sn);
    void sgPenReportRead(int sn, qint64 readAtMs);
    void sgCloseUSBHID();
    void sgSaveImageOk(QString path);
    // The signature image arrived but no file was written; the reason is for the requester.
    void sgSaveImageFailed(contract::Failure reason);
    void sgImageHandedBack(QByteArray png, ResultTarget target);
    void sgReceiveAResponse(int code, QByteArray frame);
    void sgStartAndStopReceiveImage(bool on);
    void sgConnectUSBHID();
    void sgSendCommand(uint command, uint param, QString text, QByteArray data);
    void sgCloseThread();
    void sgResetLinkState();
    void sgSetSignatureTarget(ResultTarget target);

private slots:
    void run();

private:
    void makeRequestRoutes();
    void connectEngine();
    void watchThePad();
    void pollTick();
    void followLink();
    void stopLink();

    USBHIDData* m_usbData = nullptr;
    QTimer* m_pollTimer = nullptr;
    PadMonitor* m_padMonitor = nullptr;
};
