#include "Question.h"

#include <windows.h>

namespace updfinish::platform {

bool showYesNoBox(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), wide.data(), length);
    return MessageBoxW(nullptr, wide.c_str(), L"updfinish", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

} // namespace updfinish::platform
