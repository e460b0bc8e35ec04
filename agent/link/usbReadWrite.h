#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct hid_device_;

// The pad as the USB enumeration names it; empty where it gives nothing.
struct PadIdentity
{
    QString manufacturer;
    QString product;
    QString serial;
};

// The transport: opens, reads, writes and closes the pad through the HID
// library (finding the pad is the device path lookup's, usbDevicePath.h).
// Failures come back as negative numbers: -2 when no device is open,
// otherwise the library's own result.
class usbReadWrite : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNotOpen = -2;

    explicit usbReadWrite(QObject* parent = nullptr);
    ~usbReadWrite() override;

    bool openDevice(ushort vendorId, ushort productId);
    void closeDevice();
    int readReport(QByteArray& buffer);
    int writeReport(const QByteArray& payload);
    QString lastError() const;
    // The open pad's names, read when it was opened.
    PadIdentity identity() const { return m_identity; }

private:
    // The system's lookup (usbDevicePath.h), as the Qt side wants it.
    bool findDevicePath(ushort vendorId, ushort productId, QByteArray& path);

    hid_device_* m_device = nullptr;
    PadIdentity m_identity;
    ushort m_vendorId = 0;
    ushort m_productId = 0;
};
