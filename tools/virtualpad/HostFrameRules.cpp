#include "HostFrameRules.h"

#include "PadCodec.h"

#include <QByteArray>

namespace vpad {

namespace {

using Params = CommandRule::Params;

const CommandRule kRules[] = {
    {codec::ImageSizeAck, "ImageSizeAck", Params::Defaults, 0, 0},
    {codec::UploadPicture, "UploadPicture", Params::Upload, codec::UploadPictureAck, codec::PictureReceived},
    {codec::ShowPicture, "ShowPicture", Params::Defaults, codec::ShowPictureReply, 0},
    {codec::Resign, "Resign", Params::Defaults, 0, 0},
    {codec::RestartPad, "RestartPad", Params::Defaults, codec::RestartReply, 0},
    {codec::FingerprintPrompt, "FingerprintPrompt", Params::Defaults, codec::FingerprintPromptReply, 0},
    {codec::FingerprintCancel, "FingerprintCancel", Params::Defaults, codec::FingerprintCancelReply, 0},
    {codec::SetLanguage, "SetLanguage", Params::Language, codec::SetLanguageReply, 0},
    {codec::ScreenSwitch, "ScreenSwitch", Params::ScreenSwitch, codec::ScreenSwitchReply, 0},
    {codec::HostHello, "HostHello", Params::HostHello, 0, 0},
    {codec::MirrorSwitch, "MirrorSwitch", Params::Mirror, 0, 0},
    {codec::UploadBootLogo, "UploadBootLogo", Params::Upload, codec::UploadBootLogoAck, codec::BootLogoReceived},
    {codec::FetchSignatureImage, "FetchSignatureImage", Params::Defaults, 0, 0},
    {codec::UploadCaptionImage, "UploadCaptionImage", Params::Upload, codec::UploadCaptionImageAck,
     codec::CaptionImageReceived},
    {codec::UploadMenuImage, "UploadMenuImage", Params::Upload, codec::CaptionImageReceived, codec::MenuImageReceived},
};

constexpr uint8_t kMaxLanguage = 2;

QString hexByte(uint8_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString frameHex(const uint8_t* frame)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame), codec::kFrameSize).toHex(' '));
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
        m_rule = findCommandRule(m_frame[codec::kFrameCodeIndex]);
        checkMarks();
        checkCheckByte();
        if (!m_rule)
            fail(QStringLiteral("unknown command code %1").arg(hexByte(m_frame[codec::kFrameCodeIndex])));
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
        if (m_frame[codec::kFrameStartIndex] != codec::kStartMark)
            fail(QStringLiteral("start mark %1, expected %2")
                     .arg(hexByte(m_frame[codec::kFrameStartIndex]), hexByte(codec::kStartMark)));
        if (m_frame[codec::kFrameEndIndex] != codec::kEndMark)
            fail(QStringLiteral("end mark %1, expected %2")
                     .arg(hexByte(m_frame[codec::kFrameEndIndex]), hexByte(codec::kEndMark)));
    }

    void checkCheckByte()
    {
        const uint8_t expected = codec::checkByteOf(m_frame);
        if (m_frame[codec::kFrameCheckIndex] != expected)
            fail(QStringLiteral("check byte %1, expected %2")
                     .arg(hexByte(m_frame[codec::kFrameCheckIndex]), hexByte(expected)));
    }

    void checkFiller()
    {
        for (int i = codec::kFrameSize; i < codec::kPayloadSize; ++i) {
            if (m_frame[i] != codec::kFiller) {
                fail(QStringLiteral("payload byte %1 is %2, expected the filler %3")
                         .arg(i)
                         .arg(hexByte(m_frame[i]), hexByte(codec::kFiller)));
                return;
            }
        }
    }

    void expectDefault(int index)
    {
        const uint8_t expected = codec::kDefaultParams[index - codec::kFrameParam1Index];
        if (m_frame[index] != expected)
            fail(QStringLiteral("byte %1 is %2, expected the default %3")
                     .arg(index)
                     .arg(hexByte(m_frame[index]), hexByte(expected)));
    }

    void expectDefaultsFrom(int firstIndex)
    {
        for (int i = firstIndex; i <= codec::kFrameParam4Index; ++i)
            expectDefault(i);
    }

    void checkParams()
    {
        const uint8_t byte2 = m_frame[codec::kFrameParam1Index];
        switch (m_rule->params) {
        case Params::Defaults:
            expectDefaultsFrom(codec::kFrameParam1Index);
            break;
        case Params::Language:
            if (byte2 > kMaxLanguage)
                fail(QStringLiteral("language %1 outside 0..%2").arg(byte2).arg(kMaxLanguage));
            expectDefaultsFrom(codec::kFrameParam2Index);
            break;
        case Params::ScreenSwitch:
            if (byte2 > 1)
                fail(QStringLiteral("byte 2 is %1, expected 0 (on) or 1 (off)").arg(hexByte(byte2)));
            expectDefaultsFrom(codec::kFrameParam2Index);
            break;
        case Params::HostHello:
            if (byte2 != 0)
                fail(QStringLiteral("byte 2 is %1, expected 0x00").arg(hexByte(byte2)));
            expectDefaultsFrom(codec::kFrameParam2Index);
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
        if (m_frame[codec::kFrameParam2Index] != expected)
            fail(QStringLiteral("byte 3 is %1 with byte 2 %2, expected %3")
                     .arg(hexByte(m_frame[codec::kFrameParam2Index]), hexByte(byte2), hexByte(expected)));
        expectDefaultsFrom(codec::kFrameParam3Index);
    }

    void checkUpload()
    {
        expectDefault(codec::kFrameParam1Index);
        if (codec::sizeField(m_frame) == 0)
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
