#include "PadMonitor.h"

#include "PadProtocol.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <libudev.h>

namespace {

// The hidraw node sits below its HID device, named "bus:vendor:product.n" in
// hex: the path tells whose it is on arrival and on removal alike, when the
// device's attributes are already gone.
bool isThePad(const char* devpath)
{
    static const QRegularExpression hidDevice(
        QStringLiteral("/[0-9A-Fa-f]{4}:([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})\\.[0-9A-Fa-f]+/hidraw/"));
    const QRegularExpressionMatch match = hidDevice.match(QString::fromUtf8(devpath ? devpath : ""));
    return match.hasMatch() && match.captured(1).toUShort(nullptr, 16) == pad::kVendorId
           && match.captured(2).toUShort(nullptr, 16) == pad::kProductId;
}

} // namespace

PadMonitor::PadMonitor(QObject* parent)
    : QObject(parent)
    , m_udev(udev_new())
{
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        qDebug().noquote() << QStringLiteral("no device events: the pad is found when connect is pressed");
        return;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PadMonitor::readEvents);
}

PadMonitor::~PadMonitor()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void PadMonitor::readEvents()
{
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        if (isThePad(udev_device_get_devpath(device)) && action) {
            if (qstrcmp(action, "add") == 0)
                emit padArrived();
            else if (qstrcmp(action, "remove") == 0)
                emit padLeft();
        }
        udev_device_unref(device);
    }
}
