/*
 * Returns the path of the first matching device, copied before hidapi's list is freed, or an empty
 * array when none is found.
 */
#include "HidCaller.h"

#include <hidapi/hidapi.h>

QByteArray firstPadPathSeenByCaller()
{
    hid_device_info* devices = hid_enumerate(0x0416, 0x5031);
    const QByteArray path = devices ? QByteArray(devices->path) : QByteArray();
    hid_free_enumeration(devices);
    return path;
}
