#pragma once
// Named values of the conversation with the host application
// (docs/window-messages.md) and of the pad screens its requests lead to.

namespace host {

// dwData of a request the window acts on.
enum HostRequestKind : int {
    SignFirst = 1,
    SignSecond = 2,
    Fingerprint = 3,
};

// dwData of a notice to the host's "PrintDlg" window.
enum HostNotice : int {
    FingerprintWritten = 3,
    SignatureSaved = 4,
};

// The pad screen the window asked for last.
enum ScreenType : int {
    NoScreen = -1,
    ChineseSigningScreen = 0,
    EnglishSigningScreen = 1,
    WhiteboardScreen = 2,
    SigningFormScreen = 3,
    FrenchScreen = 4,
};

// How the mirror panel is dressed. The first four screen types dress it with the
// mode of the same number when the window mirrors them; any other value leaves it.
enum PanelMode : int {
    ChinesePanel = 0,
    EnglishPanel = 1,
    DrawingPanel = 2,
    PicturePanel = 3,
};

} // namespace host
