#include "usbReadWrite.h"

#include "PadProtocol.h"

#include <QDebug>

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>

namespace {

QString hex4(ushort value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString fromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The InkML names the device the ink came from, as the enumeration gives it.
PadIdentity identityAt(ushort vendorId, ushort productId, const QByteArray& path)
{
    PadIdentity identity;
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    for (const hid_device_info* device = devices; device; device = device->next) {
        if (device->path && path == device->path) {
            identity = {fromWide(device->manufacturer_string), fromWide(device->product_string),
                        fromWide(device->serial_number)};
            break;
        }
    }
    hid_free_enumeration(devices);
    return identity;
}

// errno of the failed open, or where the library keeps no errno, its own text.
QString openErrorText(int error)
{
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    const wchar_t* text = hid_error(nullptr);
    return text ? QString::fromWCharArray(text) : QStringLiteral("unknown error");
}

} // namespace

usbReadWrite::usbReadWrite(QObject* parent)
    : QObject(parent)
{
}

usbReadWrite::~usbReadWrite()
{
    closeDevice();
}

bool usbReadWrite::openDevice(ushort vendorId, ushort productId)
{
    m_vendorId = vendorId;
    m_productId = productId;
    // "连接失败!" is all the window says; the reason goes to the debug channel.
    QByteArray path;
    if (!findDevicePath(vendorId, productId, path)) {
        qDebug().noquote() << QStringLiteral("pad not found: no HID device %1:%2").arg(hex4(vendorId), hex4(productId));
        return false;
    }
    errno = 0;
    m_device = hid_open_path(path.constData());
    if (!m_device) {
        const int error = errno;
        qDebug().noquote() << QStringLiteral("pad found but not openable: %1: %2")
                                  .arg(QString::fromLocal8Bit(path), openErrorText(error));
        return false;
    }
    hid_set_nonblocking(m_device, 1);
    m_identity = identityAt(vendorId, productId, path);
    return true;
}

void usbReadWrite::closeDevice()
{
    if (!m_device)
        return;
    hid_close(m_device);
    // Every later open then starts from a fresh library state.
    hid_exit();
    m_device = nullptr;
    m_identity = PadIdentity();
}

int usbReadWrite::readReport(QByteArray& buffer)
{
    if (!m_device)
        return kNotOpen;
    return hid_read(m_device, reinterpret_cast<unsigned char*>(buffer.data()), static_cast<size_t>(buffer.size()));
}

int usbReadWrite::writeReport(const QByteArray& payload)
{
    if (!m_device)
        return kNotOpen;

    QByteArray report(1, char(pad::kReportId));
    if (payload.size() <= pad::kPayloadSize)
        report.append(payload);
    const bool shortPayload = payload.size() < pad::kPayloadSize;
    if (shortPayload)
        report.append(pad::kOutputReportSize - report.size(), char(pad::kFiller));

    const int written = hid_write(m_device, reinterpret_cast<const unsigned char*>(report.constData()),
                                  static_cast<size_t>(report.size()));
    if (shortPayload)
        return written < 0 ? written : payload.size();
    // The report ID byte is not part of what the caller handed in.
    return written > 0 ? written - 1 : written;
}

QString usbReadWrite::lastError() const
{
    if (!m_device)
        return QString();
    const wchar_t* text = hid_error(m_device);
    return text ? QString::fromWCharArray(text) : QString();
}
