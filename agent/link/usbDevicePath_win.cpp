#include "usbDevicePath.h"

// windows.h comes first: the other two build on it.
#include <windows.h>

// MinGW-w64's header declares the HID class calls without extern "C".
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <memory>
#include <new>

namespace {

using DetailData = SP_DEVICE_INTERFACE_DETAIL_DATA_W;

// Opened with no access rights: enough to ask for the attributes.
bool hasIds(const wchar_t* devicePath, std::uint16_t vendorId, std::uint16_t productId)
{
    HANDLE file = CreateFileW(devicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    const bool read = HidD_GetAttributes(file, &attributes);
    CloseHandle(file);
    return read && attributes.VendorID == vendorId && attributes.ProductID == productId;
}

enum class Fetch {
    Done,
    Failed,
    OutOfMemory
};

// The interface's detail in storage of its own. A size answer too small for the
// structure's fixed part (0 when the query itself failed) counts as a failed fetch.
Fetch fetchDetail(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& interfaceData, std::unique_ptr<char[]>& storage)
{
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(DetailData))
        return Fetch::Failed;
    storage.reset(new (std::nothrow) char[needed]);
    if (!storage)
        return Fetch::OutOfMemory;
    auto* detail = reinterpret_cast<DetailData*>(storage.get());
    detail->cbSize = sizeof(DetailData);
    if (!SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, detail, needed, nullptr, nullptr))
        return Fetch::Failed;
    return Fetch::Done;
}

// The ANSI code page is the local 8-bit encoding.
std::string toLocal8Bit(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string result(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}

} // namespace

std::string lookUpDevicePath(std::uint16_t vendorId, std::uint16_t productId)
{
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO devices = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return std::string();

    std::string path;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD index = 0;
         path.empty() && SetupDiEnumDeviceInterfaces(devices, nullptr, &hidGuid, index, &interfaceData); ++index) {
        std::unique_ptr<char[]> storage;
        const Fetch fetched = fetchDetail(devices, interfaceData, storage);
        if (fetched == Fetch::OutOfMemory)
            break;
        if (fetched == Fetch::Failed)
            continue;
        const wchar_t* devicePath = reinterpret_cast<const DetailData*>(storage.get())->DevicePath;
        if (hasIds(devicePath, vendorId, productId))
            path = toLocal8Bit(devicePath);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return path;
}
