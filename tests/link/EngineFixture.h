#pragma once

#include "DebugCapture.h"
#include "EngineState.h"
#include "HostRequest.h"
#include "PadProtocol.h"
#include "PadReports.h"
#include "USBHIDData.h"
#include "VirtualPad.h"

#include <QByteArray>
#include <QtTest>

#include <memory>

// An engine driven directly on the test thread against a freshly reset
// virtual pad: each pollRead() is one tick of the link thread.
struct EngineFixture
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    std::unique_ptr<USBHIDData> engine;

    void start()
    {
        pad.reset();
        lastSn = 255;
        setHostNames(QString(), QString());
        setHostRequestKind(1);
        engine = std::make_unique<USBHIDData>();
    }

    // Connected, with the HostHello already out of the records.
    void startOpen()
    {
        start();
        engine->connectUSBHID();
        QVERIFY(engine->isOpen());
        pad.clearRecords();
    }

    // Reads until the pad has nothing more to say.
    void pump()
    {
        for (int tick = 0; tick < 100000 && pad.pendingInputReports() > 0; ++tick)
            engine->pollRead();
    }

    QByteArray lastCommand() const
    {
        const QList<QByteArray> commands = pad.commands();
        return commands.isEmpty() ? QByteArray() : commands.last();
    }
};

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
