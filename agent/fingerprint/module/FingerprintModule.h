#pragma once
// Calling shapes of the fingerprint module, a separate library that sits next
// to the program and is bound at run time.

// Called once for each captured fingerprint, possibly on the module's own
// thread. result 0 means captured; image1/length1 and image2/length2 are two
// encoded renderings of the same finger, valid only during the call.
using FingerCallback = void (*)(int result, const char* image1, int length1, const char* image2, int length2);

// Starts a capture and returns at once; the module keeps the callback.
using OpenFigComFunction = int (*)(FingerCallback callback);
// Ends the capture; no callback follows once it has returned.
using QuitFigComFunction = int (*)();

constexpr char kFingerprintLibraryName[] = "NorqFiveInch.dll";
constexpr char kOpenFigComSymbol[] = "OpenFigCom";
constexpr char kQuitFigComSymbol[] = "QuitFigCom";
