#include "usbReadWrite.h"

#include <hidapi/hidapi.h>

// Systems without a platform lookup: the HID library enumerates the pads.
// With several pads attached the first one found is used.
bool usbReadWrite::findDevicePath(ushort vendorId, ushort productId, QByteArray& path)
{
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    const bool found = devices != nullptr && devices->path != nullptr;
    if (found)
        path = QByteArray(devices->path);
    hid_free_enumeration(devices);
    return found;
}
