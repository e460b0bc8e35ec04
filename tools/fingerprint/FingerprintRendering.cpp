#include "FingerprintRendering.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Sensor picture size of a typical optical reader.
constexpr int kWidth = 256;
constexpr int kHeight = 360;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRidgePeriod = 9.0; // pixels from ridge to ridge
constexpr double kFingerHalfWidth = 105.0;
constexpr double kFingerHalfHeight = 150.0;
constexpr int kPaper = 250;      // grey level between the ridges
constexpr int kRidgeDepth = 210; // how much darker a ridge centre is

// 0 between ridges, 1 on a ridge centre. Rings around the core, bent into a
// whorl away from it and wobbled a little so the ridges look drawn by skin.
double ridgeStrength(double dx, double dy)
{
    const double radius = std::hypot(dx, dy * 0.8);
    const double angle = std::atan2(dy, dx);
    const double swirl = 0.7 * radius / (radius + 40.0) * std::sin(2.0 * angle + radius / 45.0);
    const double wobble = 0.35 * std::sin(dx / 23.0 + dy / 31.0) + 0.25 * std::sin(dy / 17.0 - dx / 41.0);
    const double phase = radius / kRidgePeriod + swirl + wobble;
    return std::clamp(0.5 + std::cos(2.0 * kPi * phase), 0.0, 1.0);
}

// 1 well inside the finger, fading to 0 at its outline.
double fingerCoverage(double dx, double dy)
{
    const double edge = std::hypot(dx / kFingerHalfWidth, dy / kFingerHalfHeight);
    return std::clamp((1.0 - edge) * 8.0, 0.0, 1.0);
}

QImage renderFingerprint(const FingerPose& pose)
{
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    const double cosA = std::cos(pose.rotationDegrees * kPi / 180.0);
    const double sinA = std::sin(pose.rotationDegrees * kPi / 180.0);
    const double centreX = kWidth / 2.0 + pose.shiftX;
    const double centreY = kHeight / 2.0 + pose.shiftY;

    for (int y = 0; y < kHeight; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const double px = x - centreX;
            const double py = y - centreY;
            const double fx = cosA * px + sinA * py;
            const double fy = -sinA * px + cosA * py;
            const double ink = ridgeStrength(fx, fy + 20.0) * fingerCoverage(fx, fy);
            line[x] = uchar(kPaper - std::lround(kRidgeDepth * ink));
        }
    }
    return image;
}

} // namespace

QByteArray renderFingerprintPng(const FingerPose& pose)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    renderFingerprint(pose).save(&buffer, "PNG");
    return png;
}
