#pragma once
// How the simulated module behaves for one capture, read from the environment
// when the capture starts.

#include <chrono>

struct CaptureSettings
{
    int result = 0;
    std::chrono::milliseconds delay{500};
    bool callsBack = true;

    static CaptureSettings fromEnvironment();
};
