#include "QuestionBox.h"

#include <QProcess>
#include <QStringList>

namespace updtest {

namespace {

constexpr int kBoxTimeoutMs = 30000;
constexpr int kEndAfterKeyMs = 10000;
constexpr int kAttempts = 3;

bool xdotool(const QProcessEnvironment& display, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(display);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(kBoxTimeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

// The key goes through XTEST to the focused box in a command of its own: sent
// to the box itself, its release would find the box already gone.
bool answerQuestionBox(const QProcessEnvironment& display, const QString& key, QProcess& finisher)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool pressed =
            xdotool(display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^updfinish$"), QStringLiteral("windowfocus"),
                              QStringLiteral("--sync")})
            && xdotool(display, {QStringLiteral("key"), key});
        if (finisher.waitForFinished(kEndAfterKeyMs) || finisher.state() == QProcess::NotRunning)
            return true;
        if (!pressed)
            return false;
    }
    return false;
}

} // namespace updtest
