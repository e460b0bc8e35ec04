/*
 * Answers a device path lookup from a scripted list of interfaces. Enumeration hands out an index,
 * the detail call turns that index into a path, and opening the path gives a handle from which the
 * attributes call finds the interface again. One shared World holds both the script and the record
 * of calls, so reset() has to run before each scenario or counts and interfaces carry over.
 */
#include "FakeWin32.h"

#include <hidsdi.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>

namespace fakewin32 {

World& world()
{
    static World instance;
    return instance;
}

void reset(std::vector<Interface> interfaces)
{
    // Clears the counters, the misuses and deviceSetFails as well, so a scripted failure must be
    // set after the reset.
    world() = World();
    world().interfaces = std::move(interfaces);
}

} // namespace fakewin32

using fakewin32::world;

namespace {

HDEVINFO const kDeviceSet = reinterpret_cast<HDEVINFO>(0x5e7);
// The struct's size includes the one-element DevicePath: with a 4-byte wchar_t, 4 + 4 = 8.
constexpr DWORD kFixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);

// Handles of opened files are the interface's index plus one.
std::size_t interfaceOf(HANDLE file)
{
    return reinterpret_cast<std::uintptr_t>(file) - 1;
}

DWORD neededSize(const fakewin32::Interface& interface)
{
    // Counts from the offset of DevicePath, since the struct's size already includes one
    // character. With a 4-byte wchar_t, a path of 10 characters needs 4 + 11 * 4 = 48 bytes,
    // terminator included.
    return DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (interface.path.size() + 1) * sizeof(WCHAR));
}

} // namespace

void HidD_GetHidGuid(GUID* guid)
{
    *guid = GUID{0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

HDEVINFO SetupDiGetClassDevsW(const GUID*, LPCWSTR, HWND, DWORD)
{
    if (world().deviceSetFails)
        return INVALID_HANDLE_VALUE;
    ++world().deviceSetsMade;
    return kDeviceSet;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData)
{
    if (index >= world().interfaces.size())
        return false;
    // Carries the index to the detail call, which finds the interface by it, so the caller must
    // pass this same struct on.
    interfaceData->Reserved = index;
    return true;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize, DWORD* requiredSize,
                                      SP_DEVINFO_DATA*)
{
    const fakewin32::Interface& interface = world().interfaces.at(interfaceData->Reserved);
    const DWORD needed = neededSize(interface);
    // The size query reports failure even though it delivers the size, as the real call does.
    if (!detail) {
        if (requiredSize)
            *requiredSize = interface.sizeAnswer < 0 ? needed : DWORD(interface.sizeAnswer);
        return false;
    }
    // The length is tested first so that cbSize is not read from a buffer too short for the
    // struct. A misuse is only recorded; it does not fail the call by itself.
    if (detailSize < kFixedPart)
        world().misuses.push_back("detail buffer of " + std::to_string(detailSize) + " bytes");
    else if (detail->cbSize != kFixedPart)
        world().misuses.push_back("size field " + std::to_string(detail->cbSize));
    if (interface.detailFails || detailSize < needed)
        return false;
    std::memcpy(detail->DevicePath, interface.path.c_str(), (interface.path.size() + 1) * sizeof(WCHAR));
    return true;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO)
{
    ++world().deviceSetsDestroyed;
    return true;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE)
{
    for (std::size_t i = 0; i < world().interfaces.size(); ++i) {
        const fakewin32::Interface& interface = world().interfaces[i];
        if (interface.path == fileName && !interface.openFails) {
            ++world().filesOpened;
            // Adding one keeps the first interface's handle from being null.
            return reinterpret_cast<HANDLE>(i + 1);
        }
    }
    return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE)
{
    ++world().filesClosed;
    return true;
}

BOOL HidD_GetAttributes(HANDLE file, HIDD_ATTRIBUTES* attributes)
{
    const fakewin32::Interface& interface = world().interfaces.at(interfaceOf(file));
    attributes->VendorID = interface.vendorId;
    attributes->ProductID = interface.productId;
    return true;
}

// Paths here are ASCII; anything else becomes '?', as a code page without the
// character would have it.
int WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int wideLength, LPSTR narrow, int narrowSize, LPCSTR, BOOL*)
{
    // A negative length means null-terminated, and the terminator then counts: L"ab" gives 3.
    const std::size_t length = wideLength < 0 ? std::wcslen(wide) + 1 : std::size_t(wideLength);
    if (narrowSize == 0)
        return int(length);
    if (std::size_t(narrowSize) < length)
        return 0;
    for (std::size_t i = 0; i < length; ++i)
        narrow[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
    return int(length);
}
