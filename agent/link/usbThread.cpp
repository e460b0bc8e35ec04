#include "usbThread.h"

#include "USBHIDData.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kPollIntervalMs = 1;
}

usbThread::usbThread(QObject* parent)
    : QObject(parent)
{
    makeRequestRoutes();
}

usbThread::~usbThread()
{
    delete m_usbData;
}

// Made before anyone else connects, with this object as context, so the
// handlers run on the link thread and ahead of the window's own receivers.
// A request still queued when run() has ended finds no engine and is dropped.
void usbThread::makeRequestRoutes()
{
    connect(this, &usbThread::sgConnectUSBHID, this, [this] {
        if (m_usbData)
            m_usbData->connectUSBHID();
    });
    connect(this, &usbThread::sgSendCommand, this,
            [this](uint command, uint param, const QString& text, const QByteArray& data) {
                if (m_usbData)
                    m_usbData->sendCommand(command, param, text, data);
            });
    connect(this, &usbThread::sgCloseUSBHID, this, [this] {
        if (m_usbData)
            m_usbData->closeUSBHID();
    });
    connect(this, &usbThread::sgResetLinkState, this, [this] {
        if (m_usbData)
            m_usbData->resetState();
    });
}

void usbThread::requestConnect()
{
    emit sgConnectUSBHID();
}

void usbThread::requestClose()
{
    emit sgCloseUSBHID();
}

void usbThread::requestCommand(uint command, uint param, const QString& text, const QByteArray& data)
{
    emit sgSendCommand(command, param, text, data);
}

void usbThread::resetLinkState()
{
    emit sgResetLinkState();
}

void usbThread::run()
{
    QEventLoop loop;
    m_usbData = nullptr;
    m_usbData = new USBHIDData(nullptr);
    QTimer pollTimer;
    connectEngine(loop, pollTimer);
    pollTimer.start(kPollIntervalMs);
    loop.exec();
    pollTimer.stop();
    delete m_usbData;
    m_usbData = nullptr;
}

void usbThread::connectEngine(QEventLoop& loop, QTimer& pollTimer)
{
    connect(m_usbData, &USBHIDData::connectUSBHIDWinFail, this, &usbThread::sgConnectUSBHIDWinFail);
    connect(m_usbData, &USBHIDData::signatureData, this, &usbThread::sgSignatureData);
    connect(m_usbData, &USBHIDData::saveImageOk, this, &usbThread::sgSaveImageOk);
    connect(m_usbData, &USBHIDData::sgReceiveAResponse, this, &usbThread::sgReceiveAResponse);
    connect(m_usbData, &USBHIDData::startAndStopReceiveImage, this, &usbThread::sgStartAndStopReceiveImage);
    connect(&pollTimer, &QTimer::timeout, this, &usbThread::pollTick);
    connect(this, &usbThread::sgCloseThread, &loop, [&loop] { loop.exit(0); });
}

void usbThread::pollTick()
{
    if (!m_usbData->isOpen())
        return;
    if (m_usbData->pollRead() < 0)
        emit sgCloseUSBHID();
}

void usbThread::slotDeviceAdded(QString tmp)
{
    qDebug().noquote() << tmp;
}
