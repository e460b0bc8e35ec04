#pragma once
// A pen point as the Pen signal carries it: (iii), x, y and pressure.

#include <QDBusArgument>
#include <QMetaType>
#include <QVector>

namespace dbus {

struct BusPenPoint
{
    int x = 0;
    int y = 0;
    int pressure = 0;
};

using BusPenPoints = QVector<BusPenPoint>;

// Once, before the first point is sent or read.
void registerPenPointType();

} // namespace dbus

Q_DECLARE_METATYPE(dbus::BusPenPoint)
Q_DECLARE_METATYPE(dbus::BusPenPoints)

QDBusArgument& operator<<(QDBusArgument& argument, const dbus::BusPenPoint& point);
const QDBusArgument& operator>>(const QDBusArgument& argument, dbus::BusPenPoint& point);
