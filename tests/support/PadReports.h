#pragma once
// Reports as the pad sends them, built byte by byte for tests and benchmarks.

#include "PadProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

// A command frame inside a 512-byte input report.
inline QByteArray padFrameReport(uint8_t code, uint8_t p1 = 0x11, uint8_t p2 = 0x12, uint8_t p3 = 0xAA,
                                 uint8_t p4 = 0xAB)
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

// A pen report whose point k sits at (base + k, base + 2k) with pressure k, so
// order and position inside the report are both visible.
inline QByteArray penReport(int sequence, int base = 100)
{
    QByteArray report(pad::kPayloadSize, char(0));
    auto* r = reinterpret_cast<uint8_t*>(report.data());
    r[pad::kFrameStartIndex] = pad::kStartMark;
    r[pad::kFrameCodeIndex] = pad::kPenReportMark;
    r[pad::kFrameEndIndex] = pad::kEndMark;
    r[pad::kPenSequenceIndex] = static_cast<uint8_t>(sequence);
    pad::writeBigEndian16(r + pad::kPenX0Index, uint16_t(base));
    pad::writeBigEndian16(r + pad::kPenY0Index, uint16_t(base));
    pad::writeBigEndian16(r + pad::kPenPressure0Index, 0);
    for (int k = 1; k < pad::kPenPointsPerReport; ++k) {
        uint8_t* p = r + pad::kPenFirstExtraPointIndex + pad::kPenPointStride * (k - 1);
        pad::writeBigEndian16(p, uint16_t(base + k));
        pad::writeBigEndian16(p + 2, uint16_t(base + 2 * k));
        pad::writeBigEndian16(p + 4, uint16_t(k));
    }
    pad::updateCheckByte(r);
    return report;
}

// Pixels darker than the given grey level, in the whole image or one area of it.
inline int darkPixels(const QImage& image, int grayBelow, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < grayBelow ? 1 : 0;
    }
    return dark;
}
