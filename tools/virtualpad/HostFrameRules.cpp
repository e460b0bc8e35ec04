#include "HostFrameRules.h"

#include "PadProtocol.h"

#include <QByteArray>

namespace vpad {

namespace {

using Params = CommandRule::Params;

const CommandRule kRules[] = {
    {pad::ImageSizeAck, "ImageSizeAck", Params::Defaults, 0, 0},
    {pad::UploadPicture, "UploadPicture", Params::Upload, pad::UploadPictureAck, pad::PictureReceived},
    {pad::ShowPicture, "ShowPicture", Params::Defaults, pad::ShowPictureReply, 0},
    {pad::Resign, "Resign", Params::Defaults, 0, 0},
    {pad::RestartPad, "RestartPad", Params::Defaults, pad::RestartReply, 0},
    {pad::FingerprintPrompt, "FingerprintPrompt", Params::Defaults, pad::FingerprintPromptReply, 0},
    {pad::FingerprintCancel, "FingerprintCancel", Params::Defaults, pad::FingerprintCancelReply, 0},
    {pad::SetLanguage, "SetLanguage", Params::Language, pad::SetLanguageReply, 0},
    {pad::ScreenSwitch, "ScreenSwitch", Params::ScreenSwitch, pad::ScreenSwitchReply, 0},
    {pad::HostHello, "HostHello", Params::HostHello, 0, 0},
    {pad::MirrorSwitch, "MirrorSwitch", Params::Mirror, 0, 0},
    {pad::UploadBootLogo, "UploadBootLogo", Params::Upload, pad::UploadBootLogoAck, pad::BootLogoReceived},
    {pad::FetchSignatureImage, "FetchSignatureImage", Params::Defaults, 0, 0},
    {pad::UploadCaptionImage, "UploadCaptionImage", Params::Upload, pad::UploadCaptionImageAck,
     pad::CaptionImageReceived},
    {pad::UploadMenuImage, "UploadMenuImage", Params::Upload, pad::CaptionImageReceived, pad::MenuImageReceived},
};

constexpr uint8_t kMaxLanguage = 2;

QString hexByte(uint8_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString frameHex(const uint8_t* frame)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame), pad::kFrameSize).toHex(' '));
}

class FrameChecker
{
public:
    explicit FrameChecker(const uint8_t* payload) : m_frame(payload) {}

    FrameCheck run()
    {
        m_rule = findCommandRule(m_frame[pad::kFrameCodeIndex]);
        checkMarks();
        checkCheckByte();
        if (!m_rule)
            fail(QStringLiteral("unknown command code %1").arg(hexByte(m_frame[pad::kFrameCodeIndex])));
        m_result.accepted = m_result.errors.isEmpty();
        checkFiller();
        if (m_rule)
            checkParams();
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
        if (m_frame[pad::kFrameStartIndex] != pad::kStartMark)
            fail(QStringLiteral("start mark %1, expected %2")
                     .arg(hexByte(m_frame[pad::kFrameStartIndex]), hexByte(pad::kStartMark)));
        if (m_frame[pad::kFrameEndIndex] != pad::kEndMark)
            fail(QStringLiteral("end mark %1, expected %2")
                     .arg(hexByte(m_frame[pad::kFrameEndIndex]), hexByte(pad::kEndMark)));
    }

    void checkCheckByte()
    {
        const uint8_t expected = pad::checkByte(m_frame);
        if (m_frame[pad::kFrameCheckIndex] != expected)
            fail(QStringLiteral("check byte %1, expected %2")
                     .arg(hexByte(m_frame[pad::kFrameCheckIndex]), hexByte(expected)));
    }

    void checkFiller()
    {
        for (int i = pad::kFrameSize; i < pad::kPayloadSize; ++i) {
            if (m_frame[i] != pad::kFiller) {
                fail(QStringLiteral("payload byte %1 is %2, expected the filler %3")
                         .arg(i)
                         .arg(hexByte(m_frame[i]), hexByte(pad::kFiller)));
                return;
            }
        }
    }

    void expectDefault(int index)
    {
        const uint8_t expected = pad::kDefaultParams[index - pad::kFrameParam1Index];
        if (m_frame[index] != expected)
            fail(QStringLiteral("byte %1 is %2, expected the default %3")
                     .arg(index)
                     .arg(hexByte(m_frame[index]), hexByte(expected)));
    }

    void expectDefaultsFrom(int firstIndex)
    {
        for (int i = firstIndex; i <= pad::kFrameParam4Index; ++i)
            expectDefault(i);
    }

    void checkParams()
    {
        const uint8_t byte2 = m_frame[pad::kFrameParam1Index];
        switch (m_rule->params) {
        case Params::Defaults:
            expectDefaultsFrom(pad::kFrameParam1Index);
            break;
        case Params::Language:
            if (byte2 > kMaxLanguage)
                fail(QStringLiteral("language %1 outside 0..%2").arg(byte2).arg(kMaxLanguage));
            expectDefaultsFrom(pad::kFrameParam2Index);
            break;
        case Params::ScreenSwitch:
            if (byte2 > 1)
                fail(QStringLiteral("byte 2 is %1, expected 0 (on) or 1 (off)").arg(hexByte(byte2)));
            expectDefaultsFrom(pad::kFrameParam2Index);
            break;
        case Params::HostHello:
            if (byte2 != 0)
                fail(QStringLiteral("byte 2 is %1, expected 0x00").arg(hexByte(byte2)));
            expectDefaultsFrom(pad::kFrameParam2Index);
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
        if (m_frame[pad::kFrameParam2Index] != expected)
            fail(QStringLiteral("byte 3 is %1 with byte 2 %2, expected %3")
                     .arg(hexByte(m_frame[pad::kFrameParam2Index]), hexByte(byte2), hexByte(expected)));
        expectDefaultsFrom(pad::kFrameParam3Index);
    }

    void checkUpload()
    {
        expectDefault(pad::kFrameParam1Index);
        if (pad::readSize24(m_frame) == 0)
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
