#pragma once
// Wire vocabulary of the signing pad: command and response codes, frame layout
// and the helpers that build and check frames, and the pad's facts (USB
// identity, screen, pen ranges). Shared by the engine, the window
// and the virtual pad, so that all of them speak exactly the same bytes.

#include <cstddef>
#include <cstdint>

namespace pad {

// HID report envelope.
constexpr int kPayloadSize = 512;      // bytes in one input or output report
constexpr int kOutputReportSize = 513; // report ID + payload, as handed to hid_write
constexpr uint8_t kReportId = 0x00;
constexpr uint8_t kFiller = 0x30; // pads short payloads (ASCII '0', not 0x00)

// 8-byte command frame.
constexpr int kFrameSize = 8;
constexpr int kFrameStartIndex = 0;
constexpr int kFrameCodeIndex = 1;
constexpr int kFrameParam1Index = 2;
constexpr int kFrameParam2Index = 3;
constexpr int kFrameParam3Index = 4;
constexpr int kFrameParam4Index = 5;
constexpr int kFrameCheckIndex = 6;
constexpr int kFrameEndIndex = 7;
constexpr uint8_t kStartMark = 0xA4;
constexpr uint8_t kEndMark = 0xB5;
constexpr uint8_t kDefaultParams[4] = {0x11, 0x12, 0xAA, 0xAB};
constexpr uint32_t kMaxSize24 = 0xFFFFFF;    // largest count a 24-bit size field carries
constexpr uint32_t kMaxUploadBytes = 256000; // the largest file the pad takes

// PenReport: 80 points per 512-byte report.
constexpr uint8_t kPenReportMark = 0xA6; // byte 1 of a pen report
constexpr int kPenX0Index = 2;
constexpr int kPenY0Index = 4;
constexpr int kPenPressure0Index = 8;
constexpr int kPenSequenceIndex = 10;
constexpr int kPenFirstExtraPointIndex = 11; // points 1..79, six bytes each
constexpr int kPenPointStride = 6;
constexpr int kPenPointsPerReport = 80;

// USB identity.
constexpr uint16_t kVendorId = 0x0416;
constexpr uint16_t kProductId = 0x5031;

// The screen, and the ranges of what the pen reports.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;
constexpr int kCoordinateMax = 7999; // both axes: 0 and this are the screen's edges
constexpr int kPressureMax = 2047;   // full pressure; 0 is the pen lifted

// Host to pad.
enum Command : uint8_t {
    ImageSizeAck = 0x13,
    UploadPicture = 0x15,
    ShowPicture = 0x17,
    Resign = 0x41,
    RestartPad = 0x51,
    FingerprintPrompt = 0x61,
    FingerprintCancel = 0x71,
    SetLanguage = 0x81,
    ScreenSwitch = 0x91,
    HostHello = 0xA3,
    MirrorSwitch = 0xA9,
    UploadBootLogo = 0xAB,
    FetchSignatureImage = 0xB1,
    UploadCaptionImage = 0xB3,
    UploadMenuImage = 0xB5,
};

// Pad to host.
enum Response : uint8_t {
    SignConfirmed = 0x10,
    UploadPictureAck = 0x16,
    ShowPictureReply = 0x18,
    FingerprintImageSize = 0x20,
    SignCancelled = 0x30,
    ResignRequested = 0x40,
    RestartReply = 0x50,
    FingerprintPromptReply = 0x60,
    FingerprintCancelReply = 0x70,
    SetLanguageReply = 0x80,
    ScreenSwitchReply = 0x90,
    UploadBootLogoAck = 0xAA,
    BootLogoReceived = 0xAC,
    SignatureImageSize = 0xB0,
    UploadCaptionImageAck = 0xB2,
    CaptionImageReceived = 0xB4, // also the acknowledgement of UploadMenuImage
    MenuImageReceived = 0xB6,
    PictureReceived = 0xC0,
};

constexpr uint8_t kShowPictureSuccess = 0x11; // byte 2 of ShowPictureReply

// XOR of the code and the four parameter bytes; the marks are not covered.
inline uint8_t checkByte(const uint8_t* frame)
{
    return frame[kFrameCodeIndex] ^ frame[kFrameParam1Index] ^ frame[kFrameParam2Index] ^ frame[kFrameParam3Index]
           ^ frame[kFrameParam4Index];
}

inline void updateCheckByte(uint8_t* frame)
{
    frame[kFrameCheckIndex] = checkByte(frame);
}

// The host's frame before a command adjusts bytes 2..5.
inline void writeDefaultFrame(uint8_t* frame, uint8_t code)
{
    frame[kFrameStartIndex] = kStartMark;
    frame[kFrameCodeIndex] = code;
    for (int i = 0; i < 4; ++i)
        frame[kFrameParam1Index + i] = kDefaultParams[i];
    frame[kFrameEndIndex] = kEndMark;
    updateCheckByte(frame);
}

// 24-bit big-endian byte count in bytes 3..5. A count the field cannot hold
// is not written at all (false), never cut to its low bits.
inline bool writeSize24(uint8_t* frame, uint32_t size)
{
    if (size > kMaxSize24)
        return false;
    frame[kFrameParam2Index] = static_cast<uint8_t>((size >> 16) & 0xFF);
    frame[kFrameParam3Index] = static_cast<uint8_t>((size >> 8) & 0xFF);
    frame[kFrameParam4Index] = static_cast<uint8_t>(size & 0xFF);
    return true;
}

inline uint32_t readSize24(const uint8_t* frame)
{
    return (uint32_t(frame[kFrameParam2Index]) << 16) | (uint32_t(frame[kFrameParam3Index]) << 8)
           | uint32_t(frame[kFrameParam4Index]);
}

inline bool hasFrameMarks(const uint8_t* frame)
{
    return frame[kFrameStartIndex] == kStartMark && frame[kFrameEndIndex] == kEndMark;
}

inline uint16_t readBigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void writeBigEndian16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFF);
}

inline constexpr int packetCount(uint32_t size)
{
    return static_cast<int>((size + kPayloadSize - 1) / kPayloadSize);
}

} // namespace pad
