#pragma once

class QCoreApplication;

// Makes SIGTERM and SIGINT end the application's event loop, so that the normal
// shutdown runs (destructors release devices and remove socket files). Does
// nothing where those signals do not apply.
void quitOnTerminationSignals(QCoreApplication* application);
