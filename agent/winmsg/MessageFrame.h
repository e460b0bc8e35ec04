#pragma once
// One window message on the wire: a 32-byte request header, the payload, and
// an 8-byte reply. All integers are little-endian.

#include <QByteArray>
#include <QtGlobal>

namespace messageframe {

constexpr char kMagic[4] = {'W', 'M', 'S', 'G'};
constexpr quint32 kCopyDataMessage = 0x4A;
// padagent's own, outside the host contract (see AgentMessages.h); it carries
// no data. The number lies where Windows puts registered messages.
constexpr quint32 kShowConsoleMessage = 0xC001;
constexpr quint32 kMaxPayloadSize = 1048576;

constexpr int kMagicOffset = 0;
constexpr int kMessageOffset = 4;
constexpr int kWParamOffset = 8;
constexpr int kDwDataOffset = 16;
constexpr int kCbDataOffset = 24;
constexpr int kReservedOffset = 28;
constexpr int kHeaderSize = 32;

constexpr int kReplySize = 8;

constexpr int kReadLimitMs = 2000;
constexpr int kReplyLimitMs = 5000;

struct RequestHeader
{
    quint32 message = kCopyDataMessage;
    quint64 wParam = 0;
    quint64 dwData = 0;
    quint32 cbData = 0;
};

enum class HeaderError {
    None,
    WrongMagic,
    WrongMessage,
    ReservedNotZero,
    PayloadTooLarge,
    DataWithoutCopyData
};

QByteArray encodeRequest(quint32 message, quint64 wParam, quint64 dwData, const QByteArray& payload);
// header points at kHeaderSize bytes.
HeaderError decodeHeader(const char* header, RequestHeader* decoded);
const char* describe(HeaderError error);

QByteArray encodeReply(qint64 value);
// reply points at kReplySize bytes.
qint64 decodeReply(const char* reply);

} // namespace messageframe
