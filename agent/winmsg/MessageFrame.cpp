#include "MessageFrame.h"

#include <QtEndian>

#include <cstring>

namespace messageframe {

namespace {

bool isKnownMessage(quint32 message)
{
    return message == kCopyDataMessage || message == kShowConsoleMessage;
}

} // namespace

QByteArray encodeRequest(quint32 message, quint64 wParam, quint64 dwData, const QByteArray& payload)
{
    char header[kHeaderSize] = {};
    std::memcpy(header + kMagicOffset, kMagic, sizeof kMagic);
    qToLittleEndian<quint32>(message, header + kMessageOffset);
    qToLittleEndian<quint64>(wParam, header + kWParamOffset);
    qToLittleEndian<quint64>(dwData, header + kDwDataOffset);
    qToLittleEndian<quint32>(quint32(payload.size()), header + kCbDataOffset);
    qToLittleEndian<quint32>(0, header + kReservedOffset);
    QByteArray request;
    request.reserve(kHeaderSize + payload.size());
    return request.append(header, kHeaderSize).append(payload);
}

HeaderError decodeHeader(const char* header, RequestHeader* decoded)
{
    if (std::memcmp(header + kMagicOffset, kMagic, sizeof kMagic) != 0)
        return HeaderError::WrongMagic;
    const quint32 message = qFromLittleEndian<quint32>(header + kMessageOffset);
    if (!isKnownMessage(message))
        return HeaderError::WrongMessage;
    if (qFromLittleEndian<quint32>(header + kReservedOffset) != 0)
        return HeaderError::ReservedNotZero;
    const quint32 cbData = qFromLittleEndian<quint32>(header + kCbDataOffset);
    if (cbData > kMaxPayloadSize)
        return HeaderError::PayloadTooLarge;
    const quint64 dwData = qFromLittleEndian<quint64>(header + kDwDataOffset);
    if (message != kCopyDataMessage && (dwData != 0 || cbData != 0))
        return HeaderError::DataWithoutCopyData;
    decoded->message = message;
    decoded->wParam = qFromLittleEndian<quint64>(header + kWParamOffset);
    decoded->dwData = dwData;
    decoded->cbData = cbData;
    return HeaderError::None;
}

const char* describe(HeaderError error)
{
    switch (error) {
    case HeaderError::None:
        return "no error";
    case HeaderError::WrongMagic:
        return "wrong magic";
    case HeaderError::WrongMessage:
        return "not WM_COPYDATA";
    case HeaderError::ReservedNotZero:
        return "reserved field not zero";
    case HeaderError::PayloadTooLarge:
        return "payload over 1048576 bytes";
    case HeaderError::DataWithoutCopyData:
        return "data in a message that carries none";
    }
    return "unknown error";
}

QByteArray encodeReply(qint64 value)
{
    char reply[kReplySize];
    qToLittleEndian<qint64>(value, reply);
    return QByteArray(reply, kReplySize);
}

qint64 decodeReply(const char* reply)
{
    return qFromLittleEndian<qint64>(reply);
}

} // namespace messageframe
