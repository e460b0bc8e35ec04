#pragma once
// Turning strokes into the pad's 80-point pen reports.

#include "VirtualPad.h"

#include <QByteArray>

#include <vector>

namespace vpad {

// The strokes as the pad streams them: every stroke followed by a pen-up
// point where it ended, padded with pen-up points to whole reports.
std::vector<VirtualPad::Point> penPoints(const std::vector<VirtualPad::Stroke>& strokes);

// One 512-byte pen report of the 80 points starting at `points`.
QByteArray penReport(const VirtualPad::Point* points, uint8_t sequence, bool corruptCheckByte);

} // namespace vpad
