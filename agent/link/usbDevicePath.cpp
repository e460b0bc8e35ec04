#include "usbDevicePath.h"
#include "usbReadWrite.h"

bool usbReadWrite::findDevicePath(ushort vendorId, ushort productId, QByteArray& path)
{
    const std::string found = lookUpDevicePath(vendorId, productId);
    if (found.empty())
        return false;
    path = QByteArray::fromStdString(found);
    return true;
}
