#pragma once
// Window handles stand for window names: the same name always gives the same
// handle, so a handle stays usable while some process owns that name.

#include "WinMsg.h"

#include <QString>

namespace windowhandles {

HWND forName(const QString& name);
// Empty for a handle that forName never gave out.
QString nameOf(HWND handle);

} // namespace windowhandles
