// The window as the technicians' service console. It is hidden for the whole
// life of the process unless a technician asks for it; closing it only hides
// it (the application does not quit on its last window), so the link and the
// host messages carry on as before.
#include "USBHIDWidget.h"

void USBHIDWidget::showConsole()
{
    showNormal();
    raise();
    activateWindow();
}
