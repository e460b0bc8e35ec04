#include "PenPoints.h"

#include <QDBusMetaType>

namespace dbus {

void registerPenPointType()
{
    qDBusRegisterMetaType<BusPenPoint>();
    qDBusRegisterMetaType<BusPenPoints>();
}

} // namespace dbus

QDBusArgument& operator<<(QDBusArgument& argument, const dbus::BusPenPoint& point)
{
    argument.beginStructure();
    argument << point.x << point.y << point.pressure;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, dbus::BusPenPoint& point)
{
    argument.beginStructure();
    argument >> point.x >> point.y >> point.pressure;
    argument.endStructure();
    return argument;
}
