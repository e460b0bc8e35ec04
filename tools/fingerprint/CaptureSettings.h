#pragma once
// How the simulated module behaves for one capture, read from the environment
// when the capture starts.

#include <QString>

#include <chrono>

struct CaptureSettings
{
    int result = 0;
    std::chrono::milliseconds delay{500};
    bool callsBack = true;
    // Files whose bytes are handed over as the two renderings; empty = synthetic.
    QString firstImagePath;
    QString secondImagePath;

    static CaptureSettings fromEnvironment();
};
