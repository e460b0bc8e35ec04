#include "PenReports.h"

#include "PadCodec.h"

#include <algorithm>

namespace vpad {

namespace {

uint16_t wireValue(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

void writePoint(uint8_t* at, const VirtualPad::Point& point)
{
    codec::writeWord(at, wireValue(point.x));
    codec::writeWord(at + 2, wireValue(point.y));
    codec::writeWord(at + 4, wireValue(point.pressure));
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
    while (points.size() % codec::kPenPointsPerReport != 0)
        points.push_back(penUp);
    return points;
}

QByteArray penReport(const VirtualPad::Point* points, uint8_t sequence, bool corruptCheckByte)
{
    QByteArray report(codec::kPayloadSize, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(report.data());
    bytes[codec::kFrameStartIndex] = codec::kStartMark;
    bytes[codec::kFrameCodeIndex] = codec::kPenReportMark;
    codec::writeWord(bytes + codec::kPenX0Index, wireValue(points[0].x));
    codec::writeWord(bytes + codec::kPenY0Index, wireValue(points[0].y));
    bytes[codec::kFrameCheckIndex] = codec::checkByteOf(bytes);
    if (corruptCheckByte)
        bytes[codec::kFrameCheckIndex] ^= 0xFF;
    bytes[codec::kFrameEndIndex] = codec::kEndMark;
    codec::writeWord(bytes + codec::kPenPressure0Index, wireValue(points[0].pressure));
    bytes[codec::kPenSequenceIndex] = sequence;
    for (int k = 1; k < codec::kPenPointsPerReport; ++k)
        writePoint(bytes + codec::kPenFirstExtraPointIndex + codec::kPenPointStride * (k - 1), points[k]);
    return report;
}

} // namespace vpad
