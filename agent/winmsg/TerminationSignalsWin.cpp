#include "TerminationSignals.h"

void quitOnTerminationSignals(QCoreApplication*)
{
}
