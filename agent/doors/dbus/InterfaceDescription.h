#pragma once
// The door's interfaces as org.padagent.SigningPad1.xml writes them.

#include <QString>

namespace dbus {

// The whole file, built in.
extern const char* const kIntrospectionXml;

// The <interface> element of that name, as written in the file; empty when
// the file has none.
QString interfaceXml(const QString& name);

} // namespace dbus
