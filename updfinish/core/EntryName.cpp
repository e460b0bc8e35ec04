/*
 * Turns the name stored for an archive entry into a relative one and decides whether it may be
 * written. cleanEntryName() strips drive prefixes, leading separators and parent steps;
 * reasonToSkip() then judges the cleaned name, and an empty answer means the entry is kept.
 * folderBelowRoot() and splitAtLastSeparator() take names apart for writing. All of it works on
 * text alone and accepts both slashes as separators.
 */
#include "EntryName.h"

#include "Texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace updfinish {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Applies the first rule that matches; false when none does.
bool applyOneCleaningRule(std::string& name)
{
    if (name.size() >= 2 && name[1] == ':') {
        name.erase(0, 2);
        return true;
    }
    if (!name.empty() && isSeparator(name[0])) {
        name.erase(0, 1);
        return true;
    }
    static const std::array<const char*, 4> parentSteps = {"\\..\\", "\\../", "/../", "/..\\"};
    for (const char* step : parentSteps) {
        const auto found = name.find(step);
        if (found != std::string::npos) {
            // Everything up to and including the step goes, not just the folder it cancels:
            // "a/b/../c" becomes "c", not "a/c".
            name.erase(0, found + std::char_traits<char>::length(step));
            return true;
        }
    }
    if (startsWith(name, "../") || startsWith(name, "..\\")) {
        name.erase(0, 3);
        return true;
    }
    return false;
}

// Resolves the steps of `name` lexically; false when they climb above the root.
bool resolveSteps(const std::string& name, std::vector<std::string>& steps)
{
    std::string step;
    auto finishStep = [&]() {
        if (step == "..") {
            if (steps.empty())
                return false;
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        step.clear();
        return true;
    };
    for (char c : name) {
        if (!isSeparator(c)) {
            step += c;
        } else if (!finishStep()) {
            return false;
        }
    }
    // The last step has no separator behind it and is still pending here.
    return finishStep();
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isDeviceName(const std::string& segment)
{
    // Windows opens the device whatever the extension: "nul.txt" is NUL.
    std::string stem = upperCase(segment.substr(0, segment.find('.')));
    // "nul .txt" leaves "NUL " as its stem, which must still match.
    stem.erase(stem.find_last_not_of(' ') + 1);
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end())
        return true;
    const bool numbered = stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0);
    return numbered && stem[3] >= '1' && stem[3] <= '9';
}

bool onlyDots(const std::string& segment)
{
    return segment.find_first_not_of('.') == std::string::npos;
}

// Why Windows would write a segment under another name or open a device
// instead; empty when it keeps the name as it is.
std::string windowsAlias(const std::string& segment)
{
    // "." and ".." are for resolveSteps() to judge; the trailing-dot rule below would refuse them.
    if (segment.empty() || onlyDots(segment))
        return std::string();
    if (segment.find(':') != std::string::npos)
        return "\":\" would name a data stream: " + segment;
    if (segment.back() == '.' || segment.back() == ' ')
        return "Windows drops a trailing dot or space: " + segment;
    if (isDeviceName(segment))
        return "device name: " + segment;
    return std::string();
}

std::string firstWindowsAlias(const std::string& name)
{
    std::string segment;
    // Runs one past the end so that the last segment is checked as well.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name[i])) {
            segment += name[i];
            continue;
        }
        const std::string alias = windowsAlias(segment);
        if (!alias.empty())
            return alias;
        segment.clear();
    }
    return std::string();
}

bool isTheLog(const std::vector<std::string>& steps)
{
    // Only a name directly in the root matches, in any ASCII case; "./" before it makes no
    // difference because the steps are already resolved.
    return steps.size() == 1 && upperCase(steps.front()) == upperCase(text::kLogName);
}

} // namespace

std::string cleanEntryName(std::string name)
{
    // One rule can expose another, so they repeat until none applies: "C:/../x" becomes "/../x",
    // "../x" and then "x". Each pass shortens the name, so the loop ends.
    while (applyOneCleaningRule(name)) {
    }
    return name;
}

std::string reasonToSkip(const std::string& cleanedName)
{
    if (cleanedName.empty())
        return "empty name";
    if (cleanedName.size() > kMaxEntryNameLength)
        return "name of " + std::to_string(cleanedName.size()) + " bytes is too long";
    std::vector<std::string> steps;
    // Cleaning removes ".." only where a separator follows, so a bare ".." gets this far and is
    // refused here.
    if (!resolveSteps(cleanedName, steps))
        return "leads outside the folder";
    if (isTheLog(steps))
        return "the log of this run is kept";
    return firstWindowsAlias(cleanedName);
}

std::string folderBelowRoot(const std::string& cleanedFolder)
{
    std::vector<std::string> steps;
    // The result can be ignored: a folder that climbs above the root leaves no steps and yields
    // the empty string, as the root itself does.
    resolveSteps(cleanedFolder, steps);
    std::string folder;
    for (const std::string& step : steps) {
        if (!folder.empty())
            folder += '/';
        folder += step;
    }
    return folder;
}

SplitName splitAtLastSeparator(const std::string& name)
{
    const auto last = name.find_last_of("/\\");
    if (last == std::string::npos)
        return {std::string(), name};
    // The separator stays with the folder part: "a/b.txt" gives "a/" and "b.txt", while "a/b/"
    // gives an empty second part.
    return {name.substr(0, last + 1), name.substr(last + 1)};
}

} // namespace updfinish
