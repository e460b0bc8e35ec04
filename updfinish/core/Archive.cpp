#include "Archive.h"

#include "EntryName.h"
#include "EntryTimes.h"

#include <unzip.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace updfinish {

namespace {

constexpr std::size_t kTransferBufferSize = 16384;
constexpr unsigned long kEncryptedFlag = 0x1;
constexpr unsigned kStoredMethod = 0;
constexpr unsigned kDirectoryBit = 30;
constexpr unsigned kUnixOwnerWriteBit = 23;
constexpr unsigned kDosReadOnly = 0x1;
constexpr unsigned kDosHidden = 0x2;
constexpr unsigned kDosSystem = 0x4;
constexpr unsigned kDosDirectory = 0x10;
constexpr unsigned kDosArchive = 0x20;

// Hosts that keep DOS attributes in the low byte of the external attributes:
// MS-DOS, Macintosh, NTFS, VFAT.
bool storesDosAttributes(unsigned host)
{
    return host == 0 || host == 7 || host == 11 || host == 14;
}

std::uint32_t windowsAttributes(const unz_file_info64 &info)
{
    const unsigned long external = info.external_fa;
    const unsigned host = (info.version >> 8) & 0xFF;
    bool directory = external & (1ul << kDirectoryBit);
    bool readOnly = !(external & (1ul << kUnixOwnerWriteBit));
    bool hidden = false;
    bool system = false;
    bool archive = true;
    if (storesDosAttributes(host)) {
        readOnly = external & kDosReadOnly;
        hidden = external & kDosHidden;
        system = external & kDosSystem;
        directory = external & kDosDirectory;
        archive = external & kDosArchive;
    }
    return (directory ? attr::Directory : 0) | (archive ? attr::Archive : 0)
        | (hidden ? attr::Hidden : 0) | (readOnly ? attr::ReadOnly : 0)
        | (system ? attr::System : 0);
}

std::string rootFromWorkingDirectory()
{
    std::string root = platform::workingDirectory();
    if (root.empty() || (root.back() != '/' && root.back() != '\\'))
        root += '/';
    return root;
}

} // namespace

struct ArchiveHandle {
    unzFile zip = nullptr;
    std::string extractionRoot;
    int entryCount = 0;
    int openEntry = -1;            // entry whose data is open
    int currentEntry = -1;         // entry minizip stands on
    int unreachableFrom = INT_MAX; // first entry the central directory cannot reach
    std::vector<char> buffer;      // transfer buffer, allocated on first use
    bool hasCachedEntry = false;
    ArchiveEntry cachedEntry;
    unsigned long cachedFlags = 0;
    unsigned long cachedMethod = 0;
};

namespace {

void closeEntryData(ArchiveHandle &handle)
{
    if (handle.openEntry >= 0)
        unzCloseCurrentFile(handle.zip);
    handle.openEntry = -1;
}

bool stepTo(ArchiveHandle &handle, int index)
{
    if (index >= handle.unreachableFrom)
        return false;
    if (handle.currentEntry < 0 || index < handle.currentEntry) {
        if (unzGoToFirstFile(handle.zip) != UNZ_OK) {
            handle.unreachableFrom = 0;
            return false;
        }
        handle.currentEntry = 0;
    }
    while (handle.currentEntry < index) {
        if (unzGoToNextFile(handle.zip) != UNZ_OK) {
            handle.unreachableFrom = handle.currentEntry + 1;
            handle.currentEntry = -1;
            return false;
        }
        ++handle.currentEntry;
    }
    return true;
}

Outcome readCentralRecord(ArchiveHandle &handle, unz_file_info64 &info, std::string &storedName)
{
    if (unzGetCurrentFileInfo64(handle.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Outcome::failure("damaged central directory record");
    storedName.assign(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(handle.zip, nullptr, storedName.data(), storedName.size(), nullptr,
                                0, nullptr, 0)
        != UNZ_OK)
        return Outcome::failure("damaged central directory record");
    // The name ends at a zero byte, as it would in a C string.
    storedName.resize(std::strlen(storedName.c_str()));
    return Outcome::success();
}

// Opening the entry raw makes minizip check its local header and locate the
// local extra field.
Outcome readLocalExtraField(ArchiveHandle &handle, const unz_file_info64 &info,
                            std::vector<unsigned char> &extra)
{
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(handle.zip, &method, &level, 1) != UNZ_OK) {
        if (info.compression_method != kStoredMethod && info.compression_method != Z_DEFLATED)
            return Outcome::failure("unsupported compression method "
                                    + std::to_string(info.compression_method));
        return Outcome::failure("damaged local header");
    }
    const int size = unzGetLocalExtrafield(handle.zip, nullptr, 0);
    extra.assign(size > 0 ? std::size_t(size) : 0, 0);
    const int got = size > 0 ? unzGetLocalExtrafield(handle.zip, extra.data(), unsigned(size)) : 0;
    unzCloseCurrentFile(handle.zip);
    if (size < 0 || got != size)
        return Outcome::failure("unreadable local extra field");
    return Outcome::success();
}

Outcome copyEntryData(ArchiveHandle &handle, int index, std::uint64_t expectedSize, OutputFile &file)
{
    if (handle.cachedFlags & kEncryptedFlag)
        return Outcome::failure("encrypted");
    if (handle.cachedMethod != kStoredMethod && handle.cachedMethod != Z_DEFLATED)
        return Outcome::failure("unsupported compression method " + std::to_string(handle.cachedMethod));
    if (unzOpenCurrentFile(handle.zip) != UNZ_OK)
        return Outcome::failure("data cannot be opened");
    handle.openEntry = index;
    if (handle.buffer.empty())
        handle.buffer.resize(kTransferBufferSize);
    std::uint64_t total = 0;
    int got;
    while ((got = unzReadCurrentFile(handle.zip, handle.buffer.data(), unsigned(handle.buffer.size()))) > 0) {
        const Outcome written = file.write(handle.buffer.data(), std::size_t(got));
        if (!written.ok)
            return written;
        total += std::uint64_t(got);
    }
    const int closed = unzCloseCurrentFile(handle.zip);
    handle.openEntry = -1;
    if (got < 0)
        return Outcome::failure("damaged data (error " + std::to_string(got) + ")");
    if (closed == UNZ_CRCERROR)
        return Outcome::failure("checksum mismatch");
    if (closed != UNZ_OK)
        return Outcome::failure("damaged data (error " + std::to_string(closed) + ")");
    if (total != expectedSize)
        return Outcome::failure("data ended after " + std::to_string(total) + " of "
                                + std::to_string(expectedSize) + " bytes");
    return Outcome::success();
}

Outcome extractFile(ArchiveHandle &handle, int index, const ArchiveEntry &entry, const std::string &name)
{
    const SplitName parts = splitAtLastSeparator(name);
    if (parts.file.empty() || parts.file == "." || parts.file == "..")
        return Outcome::failure("no file name");
    const Outcome folder = ensureFolder(handle.extractionRoot, parts.folder);
    if (!folder.ok)
        return folder;
    const std::string folderPath = folderBelowRoot(parts.folder);
    const std::string relative = folderPath.empty() ? parts.file : folderPath + "/" + parts.file;
    std::string error;
    auto file = platform::createFile(handle.extractionRoot, relative, entry.attributes, error);
    if (!file)
        return Outcome::failure(error);
    const Outcome copied = copyEntryData(handle, index, entry.uncompressedSize, *file);
    if (!copied.ok)
        return copied;
    const Outcome timed = file->setTimes({entry.creationTime, entry.accessTime, entry.modificationTime});
    if (!timed.ok)
        return timed;
    return file->commit();
}

} // namespace

void closeArchive(ArchiveHandle *handle)
{
    if (!handle)
        return;
    closeEntryData(*handle);
    unzClose(handle->zip);
    delete handle;
}

Archive openArchive(const std::string &name, std::string &error)
{
    std::FILE *probe = std::fopen(name.c_str(), "rb");
    if (!probe) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::fclose(probe);
    Archive handle(new ArchiveHandle);
    handle->extractionRoot = rootFromWorkingDirectory();
    handle->zip = unzOpen64(name.c_str());
    unz_global_info64 global{};
    // minizip cannot open a truly empty archive, but takes a cut-off end
    // record for one without entries: that must not pass as a finished update.
    if (!handle->zip || unzGetGlobalInfo64(handle->zip, &global) != UNZ_OK || global.number_entry == 0) {
        error = "not a ZIP archive or damaged";
        return nullptr;
    }
    handle->entryCount = global.number_entry > ZPOS64_T(INT_MAX) ? INT_MAX : int(global.number_entry);
    return handle;
}

Outcome entryInfo(ArchiveHandle &handle, int index, ArchiveEntry &entry)
{
    if (index < -1 || index >= handle.entryCount)
        return Outcome::failure("no entry " + std::to_string(index));
    closeEntryData(handle);
    if (index == -1) {
        entry = ArchiveEntry{};
        entry.index = handle.entryCount;
        return Outcome::success();
    }
    if (handle.hasCachedEntry && handle.cachedEntry.index == index) {
        entry = handle.cachedEntry;
        return Outcome::success();
    }
    handle.hasCachedEntry = false;
    if (!stepTo(handle, index))
        return Outcome::failure("damaged central directory");
    unz_file_info64 info{};
    ArchiveEntry described;
    described.index = index;
    Outcome step = readCentralRecord(handle, info, described.storedName);
    if (!step.ok)
        return step;
    entry = described; // lets a failure below name the entry
    std::vector<unsigned char> extra;
    step = readLocalExtraField(handle, info, extra);
    if (!step.ok)
        return step;
    described.name = cleanEntryName(described.storedName);
    described.attributes = windowsAttributes(info);
    described.compressedSize = info.compressed_size;
    described.uncompressedSize = info.uncompressed_size;
    FileTimes times;
    times.creation = times.access = times.modification = fileTimeFromDos(std::uint32_t(info.dosDate));
    applyExtendedTimestamp(extra.data(), extra.size(), times);
    described.creationTime = times.creation;
    described.accessTime = times.access;
    described.modificationTime = times.modification;
    entry = described;
    handle.cachedEntry = described;
    handle.cachedFlags = info.flag;
    handle.cachedMethod = info.compression_method;
    handle.hasCachedEntry = true;
    return Outcome::success();
}

bool entryUnreachable(const ArchiveHandle &handle, int index)
{
    return index >= handle.unreachableFrom;
}

Outcome extractEntry(ArchiveHandle &handle, int index, const std::string &name)
{
    closeEntryData(handle);
    if (index < 0 || index >= handle.entryCount)
        return Outcome::failure("no entry " + std::to_string(index));
    ArchiveEntry entry;
    const Outcome described = entryInfo(handle, index, entry);
    if (!described.ok)
        return described;
    const std::string unsafe = reasonToSkip(name);
    if (!unsafe.empty())
        return Outcome::failure(unsafe);
    if (entry.attributes & attr::Directory)
        return ensureFolder(handle.extractionRoot, name);
    // minizip has to stand on the entry before its data is opened.
    if (!stepTo(handle, index))
        return Outcome::failure("damaged central directory");
    return extractFile(handle, index, entry, name);
}

Outcome ensureFolder(const std::string &root, const std::string &path)
{
    return platform::createFolders(root, folderBelowRoot(path));
}

} // namespace updfinish
