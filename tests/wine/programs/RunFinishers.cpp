// Runs updfinish.exe in one folder after another, as the corpus comparison
// (tests/wine/TestWineCorpus.cpp) asks, each answered Yes by pressing the
// button in its question box; a stand-in Notarix.exe in each folder leaves
// "started.mark" when updfinish starts it.
//   RunFinishers <list> <results>
// <list>: UTF-8 lines "<folder>\t<argument>"; <results>: one line per run,
// "<asked: 0 or 1> <exit code> <started: 0 or 1>".

#include "Check.h"
#include "FinisherProcess.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace winetest;

namespace {

constexpr DWORD kMarkWaitMs = 10000;
constexpr DWORD kPollMs = 20;

bool waitForMark(const std::wstring& folder)
{
    const std::wstring mark = L"\\\\?\\" + folder + L"\\started.mark";
    for (DWORD waited = 0; waited < kMarkWaitMs; waited += kPollMs) {
        if (GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(kPollMs);
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 3) {
        std::fputs("usage: RunFinishers <list> <results>\n", stderr);
        return 2;
    }
    // Windows has no TZ; the one Wine hands on would mislead the C runtime.
    SetEnvironmentVariableW(L"TZ", nullptr);
    std::ifstream list(argv[1], std::ios::binary);
    std::ofstream results(argv[2], std::ios::binary);
    std::string line;
    int runs = 0;
    while (std::getline(list, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::wstring folder = wide(line.substr(0, tab));
        const FinisherRun run = runFinisher(folder + L"\\updfinish.exe", wide(line.substr(tab + 1)), true, folder);
        const bool started = run.pressed && run.ended && waitForMark(folder);
        results << (run.pressed ? 1 : 0) << ' ' << run.exitCode << ' ' << (started ? 1 : 0) << '\n';
        results.flush();
        ++runs;
    }
    std::printf("%d runs\n", runs);
    return runs > 0 ? 0 : 1;
}
