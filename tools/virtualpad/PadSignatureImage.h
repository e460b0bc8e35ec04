#pragma once
// The signature image the pad sends: its whole 800x480 screen as a PNG, the
// strokes drawn dark on the pad's background colour.

#include "VirtualPad.h"

#include <QByteArray>
#include <QColor>

#include <vector>

namespace vpad {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;
constexpr int kRawFullScale = 7999;               // raw pad coordinate of the screen's far edge
constexpr QRgb kSignatureBackground = 0xFFE6E8E5; // RGB 230, 232, 229

QByteArray renderSignaturePng(const std::vector<VirtualPad::Stroke>& strokes);

} // namespace vpad
