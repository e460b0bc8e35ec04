#pragma once
// The pad's own reading of the wire: report sizes, frame layout, codes and the
// few encoders the model needs, written from the protocol tables apart from
// the host's PadProtocol.h. A fault in the host's helpers then shows up as a
// frame the model refuses instead of hiding behind the same fault here.

#include <QByteArray>

#include <cstdint>

namespace vpad::codec {

// Report envelope.
constexpr int kPayloadSize = 512;
constexpr int kOutputReportSize = 513;
constexpr uint8_t kReportId = 0x00;
constexpr uint8_t kFiller = 0x30; // the host tops up short payloads with '0'

// Command frame.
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

// Pen report.
constexpr uint8_t kPenReportMark = 0xA6;
constexpr int kPenX0Index = 2;
constexpr int kPenY0Index = 4;
constexpr int kPenPressure0Index = 8;
constexpr int kPenSequenceIndex = 10;
constexpr int kPenFirstExtraPointIndex = 11;
constexpr int kPenPointStride = 6;
constexpr int kPenPointsPerReport = 80;

// USB identity.
constexpr uint16_t kVendorId = 0x0416;
constexpr uint16_t kProductId = 0x5031;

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
    CaptionImageReceived = 0xB4,
    MenuImageReceived = 0xB6,
    PictureReceived = 0xC0,
};

constexpr uint8_t kShowPictureSuccess = 0x11;

// XOR of bytes 1 to 5 of a frame or a pen report.
uint8_t checkByteOf(const uint8_t* frame);

// A pad frame in a 512-byte input report; the bytes after the frame are 0x00.
QByteArray frameReport(uint8_t code, const uint8_t (&params)[4]);

// The 24-bit big-endian count in bytes 3 to 5 of a frame.
uint32_t sizeField(const uint8_t* frame);
// Parameter bytes 2 to 5 that announce a count, byte 2 as given.
void putSizeField(uint8_t (&params)[4], uint8_t byte2, uint32_t size);

uint16_t readWord(const uint8_t* bytes);
void writeWord(uint8_t* bytes, uint16_t value);

// 512-byte packets needed for a file of that many bytes.
int packetsFor(uint32_t size);

} // namespace vpad::codec
