#include "EntryName.h"

#include <array>
#include <vector>

namespace updfinish {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Applies the first rule that matches; false when none does.
bool applyOneCleaningRule(std::string &name)
{
    if (name.size() >= 2 && name[1] == ':') {
        name.erase(0, 2);
        return true;
    }
    if (!name.empty() && isSeparator(name[0])) {
        name.erase(0, 1);
        return true;
    }
    static const std::array<const char *, 4> parentSteps = {"\\..\\", "\\../", "/../", "/..\\"};
    for (const char *step : parentSteps) {
        const auto found = name.find(step);
        if (found != std::string::npos) {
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
bool resolveSteps(const std::string &name, std::vector<std::string> &steps)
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
    return finishStep();
}

} // namespace

std::string cleanEntryName(std::string name)
{
    while (applyOneCleaningRule(name)) {
    }
    return name;
}

std::string reasonToSkip(const std::string &cleanedName)
{
    if (cleanedName.empty())
        return "empty name";
    if (cleanedName.size() > kMaxEntryNameLength)
        return "name of " + std::to_string(cleanedName.size()) + " bytes is too long";
    std::vector<std::string> steps;
    if (!resolveSteps(cleanedName, steps))
        return "leads outside the folder";
    return std::string();
}

std::string folderBelowRoot(const std::string &cleanedFolder)
{
    std::vector<std::string> steps;
    resolveSteps(cleanedFolder, steps);
    std::string folder;
    for (const std::string &step : steps) {
        if (!folder.empty())
            folder += '/';
        folder += step;
    }
    return folder;
}

SplitName splitAtLastSeparator(const std::string &name)
{
    const auto last = name.find_last_of("/\\");
    if (last == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, last + 1), name.substr(last + 1)};
}

} // namespace updfinish
