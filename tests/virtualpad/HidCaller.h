#pragma once
// Stands in for the agent's transport: a library that calls hidapi and links
// the system's hidapi itself.

#include <QByteArray>

QByteArray firstPadPathSeenByCaller();
