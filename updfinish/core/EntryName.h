#pragma once
// Entry names as stored in an archive become paths below the extraction root.

#include <string>

namespace updfinish {

// Longest cleaned name that is extracted; longer names are skipped.
constexpr std::size_t kMaxEntryNameLength = 259;

// Drops drive prefixes, leading separators and ".." steps until none is left.
std::string cleanEntryName(std::string name);

// Why a cleaned name is not extracted at all; empty when it may be.
std::string reasonToSkip(const std::string& cleanedName);

// The folders of a cleaned name, resolved below the root and joined with "/";
// "." steps and doubled separators are gone. Empty for the root itself.
std::string folderBelowRoot(const std::string& cleanedFolder);

struct SplitName
{
    std::string folder; // up to and including the last separator
    std::string file;
};
SplitName splitAtLastSeparator(const std::string& name);

} // namespace updfinish
