#include "usbReadWrite.h"

#include <QString>

#include <windows.h>
#include <setupapi.h>
#include <hidsdi.h>

#include <memory>

namespace {

// Opened with no access rights: enough to ask for the attributes.
bool hasIds(const wchar_t* devicePath, ushort vendorId, ushort productId)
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

} // namespace

bool usbReadWrite::findDevicePath(ushort vendorId, ushort productId, QByteArray& path)
{
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO devices = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return false;

    bool found = false;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD index = 0; !found && SetupDiEnumDeviceInterfaces(devices, nullptr, &hidGuid, index, &interfaceData);
         ++index) {
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, nullptr, 0, &needed, nullptr);
        std::unique_ptr<char[]> storage(new (std::nothrow) char[needed]);
        if (!storage)
            break;
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(devices, &interfaceData, detail, needed, nullptr, nullptr))
            continue;
        if (!hasIds(detail->DevicePath, vendorId, productId))
            continue;
        path = QString::fromWCharArray(detail->DevicePath).toLocal8Bit();
        found = true;
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}
