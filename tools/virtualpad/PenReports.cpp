#include "PenReports.h"

#include "PadWire.h"

#include <algorithm>

namespace vpad {

namespace {

uint16_t wireValue(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

void writePoint(uint8_t* at, const VirtualPad::Point& point)
{
    wire::writeWord(at, wireValue(point.x));
    wire::writeWord(at + 2, wireValue(point.y));
    wire::writeWord(at + 4, wireValue(point.pressure));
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
    while (points.size() % wire::kPenPointsPerReport != 0)
        points.push_back(penUp);
    return points;
}

QByteArray penReport(const VirtualPad::Point* points, uint8_t sequence, bool corruptCheckByte)
{
    QByteArray report(wire::kPayloadSize, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(report.data());
    bytes[wire::kFrameStartIndex] = wire::kStartMark;
    bytes[wire::kFrameCodeIndex] = wire::kPenReportMark;
    wire::writeWord(bytes + wire::kPenX0Index, wireValue(points[0].x));
    wire::writeWord(bytes + wire::kPenY0Index, wireValue(points[0].y));
    bytes[wire::kFrameCheckIndex] = wire::checkByteOf(bytes);
    if (corruptCheckByte)
        bytes[wire::kFrameCheckIndex] ^= 0xFF;
    bytes[wire::kFrameEndIndex] = wire::kEndMark;
    wire::writeWord(bytes + wire::kPenPressure0Index, wireValue(points[0].pressure));
    bytes[wire::kPenSequenceIndex] = sequence;
    for (int k = 1; k < wire::kPenPointsPerReport; ++k)
        writePoint(bytes + wire::kPenFirstExtraPointIndex + wire::kPenPointStride * (k - 1), points[k]);
    return report;
}

} // namespace vpad
