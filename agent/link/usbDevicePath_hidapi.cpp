#include "usbDevicePath.h"

#include <hidapi/hidapi.h>

// Systems without a platform lookup: the HID library enumerates the pads.
// With several pads attached the first one found is used.
std::string lookUpDevicePath(std::uint16_t vendorId, std::uint16_t productId)
{
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    std::string path;
    if (devices != nullptr && devices->path != nullptr)
        path = devices->path;
    hid_free_enumeration(devices);
    return path;
}
