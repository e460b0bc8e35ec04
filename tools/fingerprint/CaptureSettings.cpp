/*
 * Builds the settings of one capture from environment variables and keeps the struct's default
 * where a number is unset or unreadable.
 */
#include "CaptureSettings.h"

#include <QtGlobal>

#include <algorithm>

namespace {

constexpr char kResultVariable[] = "FIGSIM_RESULT";
constexpr char kDelayVariable[] = "FIGSIM_DELAY_MS";
constexpr char kNoCallbackVariable[] = "FIGSIM_NO_CALLBACK";
constexpr char kFirstImageVariable[] = "FIGSIM_IMAGE1";
constexpr char kSecondImageVariable[] = "FIGSIM_IMAGE2";

int intFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

CaptureSettings CaptureSettings::fromEnvironment()
{
    CaptureSettings settings;
    settings.result = intFromEnvironment(kResultVariable, settings.result);
    const int delayMs = intFromEnvironment(kDelayVariable, int(settings.delay.count()));
    // A negative delay counts as none: -20 becomes 0.
    settings.delay = std::chrono::milliseconds(std::max(0, delayMs));
    // Any number but 0 turns the callback off; unset or unreadable text leaves it on.
    settings.callsBack = intFromEnvironment(kNoCallbackVariable, 0) == 0;
    // An unset variable gives an empty path.
    settings.firstImagePath = qEnvironmentVariable(kFirstImageVariable);
    settings.secondImagePath = qEnvironmentVariable(kSecondImageVariable);
    return settings;
}
