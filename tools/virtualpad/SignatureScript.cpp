#include "SignatureScript.h"

#include "PadSignatureImage.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vpad {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinPressure = 60;
constexpr int kMaxPressure = 2000;

using Curve = std::function<QPointF(double)>; // screen pixels along t in 0..1

// Light at both ends, heavier in the middle, with a slow wobble like a real hand.
int pressureAt(double t, double wobblePhase)
{
    const double body = std::pow(std::sin(kPi * t), 0.6);
    const double value = 180 + 1350 * body + 220 * std::sin(9 * t + wobblePhase);
    return std::clamp(int(value), kMinPressure, kMaxPressure);
}

VirtualPad::Point rawPoint(const QPointF& screen, int pressure)
{
    return {int(std::lround(screen.x() * kRawFullScale / kScreenWidth)),
            int(std::lround(screen.y() * kRawFullScale / kScreenHeight)), pressure};
}

VirtualPad::Stroke sampleCurve(const Curve& curve, int samples, double wobblePhase)
{
    VirtualPad::Stroke stroke;
    for (int i = 0; i <= samples; ++i) {
        const double t = double(i) / samples;
        stroke.push_back(rawPoint(curve(t), pressureAt(t, wobblePhase)));
    }
    return stroke;
}

QPointF cubic(const QPointF& p0, const QPointF& c0, const QPointF& c1, const QPointF& p1, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c0 + 3 * u * t * t * c1 + t * t * t * p1;
}

// Two cubic pieces joined at t = 0.5.
Curve twoPieces(QPointF a0, QPointF a1, QPointF a2, QPointF a3, QPointF b1, QPointF b2, QPointF b3)
{
    return [=](double t) { return t < 0.5 ? cubic(a0, a1, a2, a3, 2 * t) : cubic(a3, b1, b2, b3, 2 * t - 1); };
}

// A prolate cycloid: the pen runs right while circling, leaving a loop at the
// top of every letter; the loop heights vary like tall and short letters.
QPointF cursiveRun(double t)
{
    constexpr int kLetters = 8;
    const double angle = t * kLetters * 2 * kPi;
    const double height = 22 + 34 * std::pow(std::sin(0.55 * angle + 0.4), 2);
    return {250 + 6.4 * angle - 13 * std::sin(angle), 380 - 0.4 * angle - height * (1 + std::cos(angle)) / 2};
}

} // namespace

std::vector<VirtualPad::Stroke> builtInSignature()
{
    const Curve initial = twoPieces({205, 236}, {120, 200}, {92, 300}, {168, 318}, {250, 338}, {232, 430}, {142, 420});
    const Curve dash = [](double t) { return QPointF(470 + 42 * t, 300 - 6 * t); };
    const Curve underline = [](double t) { return cubic({190, 446}, {300, 472}, {460, 398}, {590, 432}, t); };
    return {sampleCurve(initial, 90, 0.0), sampleCurve(cursiveRun, 320, 1.3), sampleCurve(dash, 12, 2.1),
            sampleCurve(underline, 110, 0.7)};
}

} // namespace vpad
