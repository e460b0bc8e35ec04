#include "SettingsTrust.h"

// The folders' access lists are the system's business here.
namespace settings {

QString distrustOf(const QString&)
{
    return QString();
}

} // namespace settings
