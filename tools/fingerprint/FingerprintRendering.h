#pragma once
// Synthetic fingerprint pictures: a whorl of ridges inside a finger-shaped
// outline, encoded as PNG.

#include <QByteArray>

struct FingerPose
{
    double rotationDegrees = 0.0;
    double shiftX = 0.0;
    double shiftY = 0.0;
};

QByteArray renderFingerprintPng(const FingerPose& pose);
