#pragma once
// Named values of the conversation with the host application
// (docs/window-messages.md).

namespace contract {

// dwData of a request the window acts on.
enum HostRequestKind : int {
    SignFirst = 1,
    SignSecond = 2,
    Fingerprint = 3,
};

// dwData of a question the window answers in its reply; it starts nothing and
// takes over no names.
enum HostQuery : int {
    PadStatusQuery = 10,
    // Calls off the host's running request: reply 1 when one was running, 0 otherwise.
    CancelRequest = 11,
};

// The reply to PadStatusQuery (0 and 1 keep their meaning: not reached, handled).
enum PadStatusReply : int {
    PadConnected = 2,
    PadAbsent = 3,
    PadBusy = 4,
};

// dwData of a notice to the host's "PrintDlg" window.
enum HostNotice : int {
    FingerprintWritten = 3,
    SignatureSaved = 4,
    // For a host that asked with the option "failures": the reason's text as data.
    RequestFailed = 5,
};

} // namespace contract
