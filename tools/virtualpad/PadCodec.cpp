#include "PadCodec.h"

namespace vpad::codec {

uint8_t checkByteOf(const uint8_t* frame)
{
    uint8_t check = 0;
    for (int i = kFrameCodeIndex; i <= kFrameParam4Index; ++i)
        check ^= frame[i];
    return check;
}

QByteArray frameReport(uint8_t code, const uint8_t (&params)[4])
{
    QByteArray report(kPayloadSize, '\0');
    auto* frame = reinterpret_cast<uint8_t*>(report.data());
    frame[kFrameStartIndex] = kStartMark;
    frame[kFrameCodeIndex] = code;
    for (int i = 0; i < 4; ++i)
        frame[kFrameParam1Index + i] = params[i];
    frame[kFrameCheckIndex] = checkByteOf(frame);
    frame[kFrameEndIndex] = kEndMark;
    return report;
}

uint32_t sizeField(const uint8_t* frame)
{
    return uint32_t(frame[kFrameParam2Index]) << 16 | uint32_t(frame[kFrameParam3Index]) << 8
           | uint32_t(frame[kFrameParam4Index]);
}

void putSizeField(uint8_t (&params)[4], uint8_t byte2, uint32_t size)
{
    params[0] = byte2;
    params[1] = uint8_t(size >> 16);
    params[2] = uint8_t(size >> 8);
    params[3] = uint8_t(size);
}

uint16_t readWord(const uint8_t* bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

void writeWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}

int packetsFor(uint32_t size)
{
    return int(size / kPayloadSize + (size % kPayloadSize != 0 ? 1 : 0));
}

} // namespace vpad::codec
