#pragma once
// Tells the link when the pad arrives or leaves, from the kernel's device
// events as udev announces them (after its rules have granted access), so
// nothing polls while no pad is there. On a system without them it tells
// nothing, and the console's connect button is the way in.

#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class PadMonitor : public QObject
{
    Q_OBJECT
public:
    explicit PadMonitor(QObject* parent = nullptr);
    ~PadMonitor() override;

    // False when the system gives no device events (no udev, no netlink).
    bool watching() const { return m_notifier != nullptr; }

signals:
    void padArrived();
    void padLeft();

private:
    void readEvents();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
