#include "HostFrameRules.h"

#include "PadWire.h"

#include <QByteArray>

namespace vpad {

namespace {

using Params = CommandRule::Params;

const CommandRule kRules[] = {
    {wire::ImageSizeAck, "ImageSizeAck", Params::Defaults, 0, 0},
    {wire::UploadPicture, "UploadPicture", Params::Upload, wire::UploadPictureAck, wire::PictureReceived},
    {wire::ShowPicture, "ShowPicture", Params::Defaults, wire::ShowPictureReply, 0},
    {wire::Resign, "Resign", Params::Defaults, 0, 0},
    {wire::RestartPad, "RestartPad", Params::Defaults, wire::RestartReply, 0},
    {wire::FingerprintPrompt, "FingerprintPrompt", Params::Defaults, wire::FingerprintPromptReply, 0},
    {wire::FingerprintCancel, "FingerprintCancel", Params::Defaults, wire::FingerprintCancelReply, 0},
    {wire::SetLanguage, "SetLanguage", Params::Language, wire::SetLanguageReply, 0},
    {wire::ScreenSwitch, "ScreenSwitch", Params::ScreenSwitch, wire::ScreenSwitchReply, 0},
    {wire::HostHello, "HostHello", Params::HostHello, 0, 0},
    {wire::MirrorSwitch, "MirrorSwitch", Params::Mirror, 0, 0},
    {wire::UploadBootLogo, "UploadBootLogo", Params::Upload, wire::UploadBootLogoAck, wire::BootLogoReceived},
    {wire::FetchSignatureImage, "FetchSignatureImage", Params::Defaults, 0, 0},
    {wire::UploadCaptionImage, "UploadCaptionImage", Params::Upload, wire::UploadCaptionImageAck,
     wire::CaptionImageReceived},
    {wire::UploadMenuImage, "UploadMenuImage", Params::Upload, wire::CaptionImageReceived, wire::MenuImageReceived},
};

constexpr uint8_t kMaxLanguage = 2;

QString hexByte(uint8_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString frameHex(const uint8_t* frame)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame), wire::kFrameSize).toHex(' '));
}

class FrameChecker
{
public:
    explicit FrameChecker(const uint8_t* payload)
        : m_frame(payload)
    {
    }

    FrameCheck run()
    {
        m_rule = findCommandRule(m_frame[wire::kFrameCodeIndex]);
        checkMarks();
        checkCheckByte();
        if (!m_rule)
            fail(QStringLiteral("unknown command code %1").arg(hexByte(m_frame[wire::kFrameCodeIndex])));
        checkFiller();
        if (m_rule)
            checkParams();
        m_result.accepted = m_result.errors.isEmpty();
        return m_result;
    }

private:
    void fail(const QString& what)
    {
        const QString subject = m_rule ? QString::fromLatin1(m_rule->name) : QStringLiteral("frame");
        m_result.errors << QStringLiteral("%1 [%2]: %3").arg(subject, frameHex(m_frame), what);
    }

    void checkMarks()
    {
        if (m_frame[wire::kFrameStartIndex] != wire::kStartMark)
            fail(QStringLiteral("start mark %1, expected %2")
                     .arg(hexByte(m_frame[wire::kFrameStartIndex]), hexByte(wire::kStartMark)));
        if (m_frame[wire::kFrameEndIndex] != wire::kEndMark)
            fail(QStringLiteral("end mark %1, expected %2")
                     .arg(hexByte(m_frame[wire::kFrameEndIndex]), hexByte(wire::kEndMark)));
    }

    void checkCheckByte()
    {
        const uint8_t expected = wire::checkByteOf(m_frame);
        if (m_frame[wire::kFrameCheckIndex] != expected)
            fail(QStringLiteral("check byte %1, expected %2")
                     .arg(hexByte(m_frame[wire::kFrameCheckIndex]), hexByte(expected)));
    }

    void checkFiller()
    {
        for (int i = wire::kFrameSize; i < wire::kPayloadSize; ++i) {
            if (m_frame[i] != wire::kFiller) {
                fail(QStringLiteral("payload byte %1 is %2, expected the filler %3")
                         .arg(i)
                         .arg(hexByte(m_frame[i]), hexByte(wire::kFiller)));
                return;
            }
        }
    }

    void expectDefault(int index)
    {
        const uint8_t expected = wire::kDefaultParams[index - wire::kFrameParam1Index];
        if (m_frame[index] != expected)
            fail(QStringLiteral("byte %1 is %2, expected the default %3")
                     .arg(index)
                     .arg(hexByte(m_frame[index]), hexByte(expected)));
    }

    void expectDefaultsFrom(int firstIndex)
    {
        for (int i = firstIndex; i <= wire::kFrameParam4Index; ++i)
            expectDefault(i);
    }

    void checkParams()
    {
        const uint8_t byte2 = m_frame[wire::kFrameParam1Index];
        switch (m_rule->params) {
        case Params::Defaults:
            expectDefaultsFrom(wire::kFrameParam1Index);
            break;
        case Params::Language:
            if (byte2 > kMaxLanguage)
                fail(QStringLiteral("language %1 outside 0..%2").arg(byte2).arg(kMaxLanguage));
            expectDefaultsFrom(wire::kFrameParam2Index);
            break;
        case Params::ScreenSwitch:
            if (byte2 > 1)
                fail(QStringLiteral("byte 2 is %1, expected 0 (on) or 1 (off)").arg(hexByte(byte2)));
            expectDefaultsFrom(wire::kFrameParam2Index);
            break;
        case Params::HostHello:
            if (byte2 != 0)
                fail(QStringLiteral("byte 2 is %1, expected 0x00").arg(hexByte(byte2)));
            expectDefaultsFrom(wire::kFrameParam2Index);
            break;
        case Params::Mirror:
            checkMirror(byte2);
            break;
        case Params::Upload:
            checkUpload();
            break;
        }
    }

    void checkMirror(uint8_t byte2)
    {
        const uint8_t expected = byte2 != 0 ? 1 : 0;
        if (m_frame[wire::kFrameParam2Index] != expected)
            fail(QStringLiteral("byte 3 is %1 with byte 2 %2, expected %3")
                     .arg(hexByte(m_frame[wire::kFrameParam2Index]), hexByte(byte2), hexByte(expected)));
        expectDefaultsFrom(wire::kFrameParam3Index);
    }

    void checkUpload()
    {
        expectDefault(wire::kFrameParam1Index);
        if (wire::sizeField(m_frame) == 0)
            fail(QStringLiteral("announces a size of 0 bytes"));
    }

    const uint8_t* m_frame;
    const CommandRule* m_rule = nullptr;
    FrameCheck m_result;
};

} // namespace

const CommandRule* findCommandRule(uint8_t code)
{
    for (const CommandRule& rule : kRules) {
        if (rule.code == code)
            return &rule;
    }
    return nullptr;
}

QString commandName(uint8_t code)
{
    const CommandRule* rule = findCommandRule(code);
    return rule ? QString::fromLatin1(rule->name) : hexByte(code);
}

FrameCheck checkHostFrame(const uint8_t* payload)
{
    return FrameChecker(payload).run();
}

} // namespace vpad
