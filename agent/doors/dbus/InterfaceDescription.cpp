#include "InterfaceDescription.h"

namespace dbus {

QString interfaceXml(const QString& name)
{
    const QString xml = QString::fromUtf8(kIntrospectionXml);
    const int start = xml.indexOf(QStringLiteral("<interface name=\"%1\">").arg(name));
    if (start < 0)
        return QString();
    const QString end = QStringLiteral("</interface>");
    const int stop = xml.indexOf(end, start);
    return stop < 0 ? QString() : xml.mid(start, stop + end.size() - start) + QLatin1Char('\n');
}

} // namespace dbus
