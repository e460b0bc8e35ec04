#include "PadMonitor.h"

// No device events here: the console's connect button finds the pad.
PadMonitor::PadMonitor(QObject* parent)
    : QObject(parent)
{
}

PadMonitor::~PadMonitor() = default;

void PadMonitor::readEvents()
{
}
