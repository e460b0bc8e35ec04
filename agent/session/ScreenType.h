#pragma once

namespace screens {

// The pad screen the window asked for last.
enum ScreenType : int {
    NoScreen = -1,
    ChineseSigningScreen = 0,
    EnglishSigningScreen = 1,
    WhiteboardScreen = 2,
    SigningFormScreen = 3,
    FrenchScreen = 4,
};

} // namespace screens
