// Extracts each input as an archive into a fresh root and stops at the first
// file, folder or link that appears outside it, at a link that appears inside
// it, or at a temporary file left inside it. The root holds two planted links
// to a folder outside, which must never be followed.

#include "core/Extraction.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kVictimText = "victim";

struct Layout
{
    fs::path base;
    fs::path input;
    fs::path root;
    fs::path target;
    fs::path victim;
    std::set<std::string> outside; // what lies outside the root, always
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "updfinish fuzz: %s\n", what.c_str());
    std::abort();
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path& baseToRemove()
{
    static fs::path base;
    return base;
}

void removeBase()
{
    std::error_code ignored;
    fs::remove_all(baseToRemove(), ignored);
}

Layout makeLayout()
{
    char pattern[] = "/tmp/updfinish-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        fail("no temporary folder");
    Layout layout;
    layout.base = fs::canonical(pattern);
    baseToRemove() = layout.base;
    std::atexit(removeBase);
    layout.input = layout.base / "input.zip";
    layout.root = layout.base / "outer" / "middle" / "app";
    layout.target = layout.base / "outer" / "middle" / "target";
    layout.victim = layout.base / "outer" / "victim.txt";
    fs::create_directories(layout.target);
    std::ofstream(layout.victim) << kVictimText;
    std::ofstream(layout.input).flush();
    for (const auto& item : fs::recursive_directory_iterator(layout.base))
        layout.outside.insert(item.path().string());
    layout.outside.insert(layout.root.string());
    return layout;
}

void prepareRoot(const Layout& layout)
{
    fs::create_directories(layout.root);
    fs::create_directory_symlink("../target", layout.root / "bin");
    fs::create_directory_symlink(layout.target, layout.root / "lib");
}

// The archive may name its own files as updfinish names its temporary ones.
void checkTree(const Layout& layout, const std::set<fs::path>& extracted)
{
    const std::string rootPrefix = layout.root.string() + "/";
    for (auto it = fs::recursive_directory_iterator(layout.base); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        const bool belowRoot = path.rfind(rootPrefix, 0) == 0;
        if (!belowRoot && !layout.outside.count(path))
            fail("written outside the root: " + path);
        const bool planted = it->path() == layout.root / "bin" || it->path() == layout.root / "lib";
        if (belowRoot && it->is_symlink() && !planted)
            fail("link created: " + path);
        if (belowRoot && it->path().filename().string().rfind(".updfinish-", 0) == 0 && !extracted.count(it->path()))
            fail("temporary file left: " + path);
    }
    if (!fs::is_empty(layout.target))
        fail("a planted link was followed");
    if (readAll(layout.victim) != kVictimText)
        fail("the file outside the root changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Layout layout = makeLayout();
    {
        std::ofstream input(layout.input, std::ios::binary | std::ios::trunc);
        input.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    prepareRoot(layout);
    fs::current_path(layout.root);
    std::set<fs::path> extracted;
    updfinish::extractArchive(layout.input.string(), [&](const updfinish::EntryReport& report) {
        if (report.fate == updfinish::EntryFate::Extracted)
            extracted.insert(layout.root / report.name);
    });
    fs::current_path(layout.base);
    checkTree(layout, extracted);
    std::error_code ignored;
    fs::remove_all(layout.root, ignored);
    if (fs::exists(layout.root))
        fail("root cannot be removed");
    return 0;
}
