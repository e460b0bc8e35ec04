#pragma once
// A built-in handwritten signature: a looped initial, a cursive run of
// letters, a dash and an underline flourish, inside the pad's signing area.

#include "VirtualPad.h"

#include <vector>

namespace vpad {

std::vector<VirtualPad::Stroke> builtInSignature();

} // namespace vpad
