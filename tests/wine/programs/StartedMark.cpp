// Stands in for the host program updfinish starts: writes "started.mark"
// with its working folder into that folder.

#include <windows.h>

#include <cstdio>

int main()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    std::FILE* mark = _wfopen(L"started.mark", L"wb");
    if (!mark)
        return 1;
    char text[4 * MAX_PATH];
    const int size = WideCharToMultiByte(CP_UTF8, 0, folder, int(length), text, sizeof text, nullptr, nullptr);
    std::fwrite(text, 1, std::size_t(size), mark);
    std::fclose(mark);
    return 0;
}
