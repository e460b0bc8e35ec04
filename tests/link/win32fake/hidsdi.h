#pragma once
#include "windows.h"

struct HIDD_ATTRIBUTES
{
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};

void HidD_GetHidGuid(GUID* guid);
BOOL HidD_GetAttributes(HANDLE file, HIDD_ATTRIBUTES* attributes);
