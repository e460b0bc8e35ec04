#pragma once
// Command frames as the host writes them, built byte by byte for tests.

#include "PadProtocol.h"

#include <QByteArray>

#include <initializer_list>

// The 8-byte frame; the given bytes replace the default parameters from the first on.
inline QByteArray hostFrame(uint8_t code, std::initializer_list<uint8_t> params = {})
{
    uint8_t frame[pad::kFrameSize];
    pad::writeDefaultFrame(frame, code);
    int index = pad::kFrameParam1Index;
    for (uint8_t param : params)
        frame[index++] = param;
    pad::updateCheckByte(frame);
    return QByteArray(reinterpret_cast<const char*>(frame), pad::kFrameSize);
}

// The same frame as the output report handed to hid_write: report ID, frame, filler.
inline QByteArray hostReport(uint8_t code, std::initializer_list<uint8_t> params = {})
{
    QByteArray report(pad::kOutputReportSize, char(pad::kFiller));
    report[0] = char(pad::kReportId);
    report.replace(1, pad::kFrameSize, hostFrame(code, params));
    return report;
}
