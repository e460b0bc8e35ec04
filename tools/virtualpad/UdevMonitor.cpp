// The udev monitor as padagent's link uses it, in front of libudev: the
// model's plug and unplug become "add" and "remove" events of a hidraw
// device whose parent is the pad's HID device (0416:5031), on a descriptor
// that becomes readable as the kernel's netlink socket would.

#include "PadCodec.h"
#include "VirtualPad.h"

#include <cstdio>
#include <cstring>
#include <string>

struct udev
{
    int unused = 0;
};

struct udev_monitor
{
    int fd = -1;
};

struct udev_device
{
    std::string action;
    std::string devpath;
};

namespace {

std::string padDevpath()
{
    char path[96];
    std::snprintf(path, sizeof path, "/devices/virtual/virtualpad/0003:%04X:%04X.0001/hidraw/hidraw0",
                  unsigned(vpad::codec::kVendorId), unsigned(vpad::codec::kProductId));
    return path;
}

} // namespace

extern "C" {

struct udev* udev_new(void)
{
    return new udev;
}

struct udev* udev_unref(struct udev* context)
{
    delete context;
    return nullptr;
}

// Only the "udev" source: its events come after the rules have run.
struct udev_monitor* udev_monitor_new_from_netlink(struct udev*, const char* name)
{
    return name && std::strcmp(name, "udev") == 0 ? new udev_monitor : nullptr;
}

int udev_monitor_filter_add_match_subsystem_devtype(struct udev_monitor*, const char* subsystem, const char*)
{
    return subsystem && std::strcmp(subsystem, "hidraw") == 0 ? 0 : -1;
}

int udev_monitor_enable_receiving(struct udev_monitor* monitor)
{
    monitor->fd = vpad::VirtualPad::instance().watchHotplug();
    return monitor->fd < 0 ? -1 : 0;
}

int udev_monitor_get_fd(struct udev_monitor* monitor)
{
    return monitor->fd;
}

struct udev_device* udev_monitor_receive_device(struct udev_monitor* monitor)
{
    const std::optional<bool> arrived = vpad::VirtualPad::instance().takeHotplugEvent(monitor->fd);
    if (!arrived)
        return nullptr;
    return new udev_device{*arrived ? "add" : "remove", padDevpath()};
}

struct udev_monitor* udev_monitor_unref(struct udev_monitor* monitor)
{
    if (monitor && monitor->fd >= 0)
        vpad::VirtualPad::instance().unwatchHotplug(monitor->fd);
    delete monitor;
    return nullptr;
}

const char* udev_device_get_action(struct udev_device* device)
{
    return device->action.c_str();
}

const char* udev_device_get_devpath(struct udev_device* device)
{
    return device->devpath.c_str();
}

struct udev_device* udev_device_unref(struct udev_device* device)
{
    delete device;
    return nullptr;
}

} // extern "C"
