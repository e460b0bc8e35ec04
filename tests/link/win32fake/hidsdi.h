#pragma once
#include "windows.h"

struct HIDD_ATTRIBUTES
{
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};

// C names, as the system's hid.dll exports them.
extern "C" {
void HidD_GetHidGuid(GUID* guid);
BOOL HidD_GetAttributes(HANDLE file, HIDD_ATTRIBUTES* attributes);
}
