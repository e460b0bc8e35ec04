#include "usbThread.h"

#include "PadMonitor.h"
#include "USBHIDData.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kPollIntervalMs = 1;
}

usbThread::usbThread(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<contract::Failure>();
    qRegisterMetaType<ResultTarget>();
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
        if (!m_usbData)
            return;
        m_usbData->connectUSBHID();
        followLink();
    });
    connect(this, &usbThread::sgSendCommand, this,
            [this](uint command, uint param, const QString& text, const QByteArray& data) {
                if (m_usbData)
                    m_usbData->sendCommand(command, param, text, data);
            });
    // Every close passes here: asked for, a failed read, and one the engine caused.
    connect(this, &usbThread::sgCloseUSBHID, this, [this] {
        if (!m_usbData)
            return;
        m_usbData->closeUSBHID();
        followLink();
    });
    connect(this, &usbThread::sgSetSignatureTarget, this, [this](const ResultTarget& target) {
        if (m_usbData)
            m_usbData->setSignatureTarget(target);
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

void usbThread::requestSignatureTarget(const ResultTarget& target)
{
    emit sgSetSignatureTarget(target);
}

void usbThread::resetLinkState()
{
    emit sgResetLinkState();
}

// The link thread's own event loop serves the requests and the poll timer.
// A nested loop here would be entered from inside a queued call, and the glib
// event dispatcher does not deliver further queued calls to such a loop.
void usbThread::run()
{
    m_usbData = new USBHIDData(nullptr);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connectEngine();
    watchThePad();
}

// A pad plugged in is connected at once; one pulled out is closed like a
// failed read, so everyone hears the same close.
void usbThread::watchThePad()
{
    m_padMonitor = new PadMonitor(this);
    connect(m_padMonitor, &PadMonitor::padArrived, this, [this] {
        if (m_usbData && !m_usbData->isOpen())
            emit sgConnectUSBHID();
    });
    connect(m_padMonitor, &PadMonitor::padLeft, this, [this] {
        if (m_usbData && m_usbData->isOpen())
            emit sgCloseUSBHID();
    });
}

// The poll timer runs only while the link is open, so that without a pad the
// link thread sleeps instead of waking every millisecond. A running timer is
// left alone: the ticks of an open link keep their rhythm.
void usbThread::followLink()
{
    if (!m_pollTimer)
        return;
    if (!m_usbData || !m_usbData->isOpen())
        m_pollTimer->stop();
    else if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void usbThread::connectEngine()
{
    connect(m_usbData, &USBHIDData::connectUSBHIDWinFail, this, &usbThread::sgConnectUSBHIDWinFail);
    connect(m_usbData, &USBHIDData::padIdentified, this, &usbThread::sgPadIdentified);
    connect(m_usbData, &USBHIDData::signatureData, this, &usbThread::sgSignatureData);
    connect(m_usbData, &USBHIDData::penReportRead, this, &usbThread::sgPenReportRead);
    connect(m_usbData, &USBHIDData::saveImageOk, this, &usbThread::sgSaveImageOk);
    connect(m_usbData, &USBHIDData::saveImageFailed, this, &usbThread::sgSaveImageFailed);
    connect(m_usbData, &USBHIDData::imageHandedBack, this, &usbThread::sgImageHandedBack);
    connect(m_usbData, &USBHIDData::sgReceiveAResponse, this, &usbThread::sgReceiveAResponse);
    connect(m_usbData, &USBHIDData::startAndStopReceiveImage, this, &usbThread::sgStartAndStopReceiveImage);
    // Announced like a failed read, so the window follows and the next request reconnects.
    connect(m_usbData, &USBHIDData::linkLost, this, &usbThread::sgCloseUSBHID);
    connect(m_pollTimer, &QTimer::timeout, this, &usbThread::pollTick);
    connect(this, &usbThread::sgCloseThread, this, &usbThread::stopLink);
    // QThread::quit() alone: the thread announces its end on itself, so the
    // engine is still deleted on the link thread.
    connect(thread(), &QThread::finished, this, &usbThread::stopLink, Qt::DirectConnection);
}

void usbThread::stopLink()
{
    if (!m_usbData)
        return;
    delete m_padMonitor;
    m_padMonitor = nullptr;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    delete m_usbData;
    m_usbData = nullptr;
}

void usbThread::pollTick()
{
    if (!m_usbData || !m_usbData->isOpen())
        return;
    if (m_usbData->pollRead() < 0)
        emit sgCloseUSBHID();
}
