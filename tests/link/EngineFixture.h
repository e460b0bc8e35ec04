#pragma once

#include "LogCapture.h"
#include "PadProtocol.h"
#include "ProcessValues.h"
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

// A command frame inside a 512-byte input report, as the pad sends it.
inline QByteArray padFrameReport(uint8_t code, uint8_t p1 = 0x11, uint8_t p2 = 0x12, uint8_t p3 = 0xAA, uint8_t p4 = 0xAB)
{
    QByteArray report(pad::kPayloadSize, char(0));
    auto* r = reinterpret_cast<uint8_t*>(report.data());
    r[pad::kFrameStartIndex] = pad::kStartMark;
    r[pad::kFrameCodeIndex] = code;
    r[pad::kFrameParam1Index] = p1;
    r[pad::kFrameParam2Index] = p2;
    r[pad::kFrameParam3Index] = p3;
    r[pad::kFrameParam4Index] = p4;
    r[pad::kFrameEndIndex] = pad::kEndMark;
    pad::updateCheckByte(r);
    return report;
}
