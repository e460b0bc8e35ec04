#pragma once
// The archive layer: reads a ZIP archive with minizip and writes its entries
// below the extraction root, which is the working directory at the moment the
// archive is opened.

#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <string>

namespace updfinish {

struct ArchiveEntry
{
    int index = 0;          // for index -1: the number of entries
    std::string name;       // cleaned, separators as stored
    std::string storedName; // as it stands in the archive
    std::uint32_t attributes = 0;
    std::uint32_t executeBits = 0; // Unix execute bits of an entry made on Unix
    bool utf8Name = false;         // the name is UTF-8 (flag bit 11), else the ANSI code page
    FileTime accessTime = 0;
    FileTime creationTime = 0;
    FileTime modificationTime = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

struct ArchiveHandle;

void closeArchive(ArchiveHandle* handle);

struct ArchiveCloser
{
    void operator()(ArchiveHandle* handle) const { closeArchive(handle); }
};
using Archive = std::unique_ptr<ArchiveHandle, ArchiveCloser>;

// Null when the file cannot be read, is no ZIP archive or has entries that
// share their data (a zip bomb); `error` says which.
Archive openArchive(const std::string& name, std::string& error);

// Index -1 describes the archive: entry.index is the number of entries.
Outcome entryInfo(ArchiveHandle& handle, int index, ArchiveEntry& entry);

// True when the central directory cannot be followed up to this entry, so
// neither it nor any later entry can be described.
bool entryUnreachable(const ArchiveHandle& handle, int index);

// Writes entry `index` to `name` below the extraction root. An existing file
// is replaced whole or left as it was.
Outcome extractEntry(ArchiveHandle& handle, int index, const std::string& name);

// Creates the folders of `path` below `root`, outermost first.
Outcome ensureFolder(const std::string& root, const std::string& path);

} // namespace updfinish
