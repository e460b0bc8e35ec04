#include "PenReports.h"

#include <algorithm>

namespace vpad {

namespace {

uint16_t wireValue(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

void writePoint(uint8_t* at, const VirtualPad::Point& point)
{
    pad::writeBigEndian16(at, wireValue(point.x));
    pad::writeBigEndian16(at + 2, wireValue(point.y));
    pad::writeBigEndian16(at + 4, wireValue(point.pressure));
}

} // namespace

std::vector<VirtualPad::Point> penPoints(const std::vector<VirtualPad::Stroke>& strokes)
{
    std::vector<VirtualPad::Point> points;
    VirtualPad::Point penUp{0, 0, 0};
    for (const VirtualPad::Stroke& stroke : strokes) {
        if (stroke.empty())
            continue;
        points.insert(points.end(), stroke.begin(), stroke.end());
        penUp = {stroke.back().x, stroke.back().y, 0};
        points.push_back(penUp);
    }
    while (points.size() % pad::kPenPointsPerReport != 0)
        points.push_back(penUp);
    return points;
}

QByteArray penReport(const VirtualPad::Point* points, uint8_t sequence, bool corruptCheckByte)
{
    QByteArray report(pad::kPayloadSize, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(report.data());
    bytes[pad::kFrameStartIndex] = pad::kStartMark;
    bytes[pad::kFrameCodeIndex] = pad::kPenReportMark;
    pad::writeBigEndian16(bytes + pad::kPenX0Index, wireValue(points[0].x));
    pad::writeBigEndian16(bytes + pad::kPenY0Index, wireValue(points[0].y));
    pad::updateCheckByte(bytes);
    if (corruptCheckByte)
        bytes[pad::kFrameCheckIndex] ^= 0xFF;
    bytes[pad::kFrameEndIndex] = pad::kEndMark;
    pad::writeBigEndian16(bytes + pad::kPenPressure0Index, wireValue(points[0].pressure));
    bytes[pad::kPenSequenceIndex] = sequence;
    for (int k = 1; k < pad::kPenPointsPerReport; ++k)
        writePoint(bytes + pad::kPenFirstExtraPointIndex + pad::kPenPointStride * (k - 1), points[k]);
    return report;
}

} // namespace vpad
