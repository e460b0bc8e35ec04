#pragma once
// MinGW-w64 10 declares the HID class calls without extern "C", so C++ code
// that includes <hidsdi.h> as it is cannot link against hid.dll. Until
// agent/link/usbDevicePath_win.cpp wraps the include itself, its test build
// finds this header first.
extern "C" {
#include_next <hidsdi.h>
}
