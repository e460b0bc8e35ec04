// The hidapi C functions the host's transport calls, answered by the virtual pad.

#include "VirtualPad.h"

using vpad::VirtualPad;

extern "C" {

struct hid_device_info* HID_API_EXPORT HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    return VirtualPad::instance().hidEnumerate(vendor_id, product_id);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs)
{
    VirtualPad::instance().hidFreeEnumeration(devs);
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path)
{
    return VirtualPad::instance().hidOpenPath(path);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock)
{
    return VirtualPad::instance().hidSetNonblocking(dev, nonblock);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return VirtualPad::instance().hidRead(dev, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    return VirtualPad::instance().hidWrite(dev, data, length);
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev)
{
    return VirtualPad::instance().hidError(dev);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev)
{
    VirtualPad::instance().hidClose(dev);
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    return VirtualPad::instance().hidExit();
}

} // extern "C"
