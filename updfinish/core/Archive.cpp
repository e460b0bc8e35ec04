#include "Archive.h"

#include "CachedInput.h"
#include "EntryName.h"
#include "EntryTimes.h"

#include <unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace updfinish {

namespace {

// Central directory and local headers share two windows; entry data has its
// own, large enough that a run of small entries costs one read.
constexpr std::size_t kHeaderWindows = 2;
constexpr std::size_t kHeaderWindowSize = 64 * 1024;
constexpr std::size_t kDataWindowSize = 256 * 1024;
constexpr std::size_t kOutputBlockSize = 256 * 1024;
constexpr std::size_t kCompressedChunk = 64 * 1024;

constexpr unsigned long kEncryptedFlag = 0x1;
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned kStoredMethod = 0;
constexpr unsigned kDirectoryBit = 30;
constexpr unsigned kUnixOwnerWriteBit = 23;
constexpr unsigned kUnixModeShift = 16;
constexpr std::uint32_t kUnixExecuteBits = 0111;
constexpr unsigned kHostUnix = 3;
constexpr unsigned kDosReadOnly = 0x1;
constexpr unsigned kDosHidden = 0x2;
constexpr unsigned kDosSystem = 0x4;
constexpr unsigned kDosDirectory = 0x10;
constexpr unsigned kDosArchive = 0x20;
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kExtraBlockHeader = 4;
constexpr std::size_t kZip64Field = 8;
constexpr std::uint64_t kLocalHeaderFixedSize = 30;

// Hosts that keep DOS attributes in the low byte of the external attributes:
// MS-DOS, Macintosh, NTFS, VFAT.
bool storesDosAttributes(unsigned host)
{
    return host == 0 || host == 7 || host == 11 || host == 14;
}

unsigned hostSystem(const unz_file_info64& info)
{
    return (info.version >> 8) & 0xFF;
}

std::uint32_t windowsAttributes(const unz_file_info64& info)
{
    const unsigned long external = info.external_fa;
    bool directory = external & (1ul << kDirectoryBit);
    bool readOnly = !(external & (1ul << kUnixOwnerWriteBit));
    bool hidden = false;
    bool system = false;
    bool archive = true;
    if (storesDosAttributes(hostSystem(info))) {
        readOnly = external & kDosReadOnly;
        hidden = external & kDosHidden;
        system = external & kDosSystem;
        directory = external & kDosDirectory;
        archive = external & kDosArchive;
    }
    return (directory ? attr::Directory : 0) | (archive ? attr::Archive : 0) | (hidden ? attr::Hidden : 0)
           | (readOnly ? attr::ReadOnly : 0) | (system ? attr::System : 0);
}

std::uint32_t executeBits(const unz_file_info64& info)
{
    if (hostSystem(info) != kHostUnix)
        return 0;
    return std::uint32_t(info.external_fa >> kUnixModeShift) & kUnixExecuteBits;
}

bool endsWithSeparator(const std::string& name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::uint64_t readLittle(const unsigned char* p, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

// Sizes that do not fit 32 bits stand in the zip64 block of the central
// extra field, in this order, each only when its 32-bit field is all ones.
void applyZip64Sizes(const std::vector<unsigned char>& extra, unz_file_info64& info)
{
    std::size_t start = 0;
    while (extra.size() - start >= kExtraBlockHeader) {
        const auto id = std::uint16_t(readLittle(&extra[start], 2));
        const std::size_t size =
            std::min<std::size_t>(readLittle(&extra[start + 2], 2), extra.size() - start - kExtraBlockHeader);
        if (id == kZip64ExtraId) {
            const unsigned char* field = &extra[start + kExtraBlockHeader];
            std::size_t used = 0;
            for (ZPOS64_T* value : {&info.uncompressed_size, &info.compressed_size}) {
                if (*value != kZip64Marker || used + kZip64Field > size)
                    continue;
                *value = readLittle(field + used, kZip64Field);
                used += kZip64Field;
            }
            return;
        }
        start += kExtraBlockHeader + size;
    }
}

std::string rootFromWorkingDirectory()
{
    std::string root = platform::workingDirectory();
    if (root.empty() || (root.back() != '/' && root.back() != '\\'))
        root += '/';
    return root;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// minizip reads the archive through these, so that its many small reads of
// headers are served from the cached windows.
struct MinizipStream
{
    CachedInput* input = nullptr;
    std::uint64_t position = 0;
    bool failed = false;
};

voidpf streamOpen(voidpf, const void* stream, int)
{
    return const_cast<void*>(stream);
}

uLong streamRead(voidpf, voidpf opaque, void* buffer, uLong size)
{
    auto* stream = static_cast<MinizipStream*>(opaque);
    const std::size_t got = stream->input->read(stream->position, static_cast<char*>(buffer), size);
    stream->position += got;
    stream->failed = got < size && stream->position < stream->input->size();
    return uLong(got);
}

uLong streamWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T streamTell(voidpf, voidpf opaque)
{
    return static_cast<MinizipStream*>(opaque)->position;
}

long streamSeek(voidpf, voidpf opaque, ZPOS64_T offset, int origin)
{
    auto* stream = static_cast<MinizipStream*>(opaque);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        stream->position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        stream->position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        stream->position = stream->input->size() + offset;
        return 0;
    default:
        return -1;
    }
}

int streamClose(voidpf, voidpf)
{
    return 0;
}

int streamError(voidpf, voidpf opaque)
{
    return static_cast<MinizipStream*>(opaque)->failed ? 1 : 0;
}

zlib_filefunc64_def streamFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = streamOpen;
    functions.zread_file = streamRead;
    functions.zwrite_file = streamWrite;
    functions.ztell64_file = streamTell;
    functions.zseek64_file = streamSeek;
    functions.zclose_file = streamClose;
    functions.zerror_file = streamError;
    return functions;
}

// What the central record and the local header of an entry say, read once
// when the archive opens, so that nothing is read twice while writing.
struct EntryRecord
{
    bool described = false; // the central record could be read
    std::string problem;    // empty when both are sound
    std::string storedName;
    unz_file_info64 info{};
    std::uint64_t headerStart = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t dataEnd = 0;
    FileTimes times;
};

} // namespace

struct ArchiveHandle
{
    std::unique_ptr<InputFile> file;
    std::unique_ptr<CachedInput> headers;
    std::unique_ptr<CachedInput> data;
    MinizipStream stream;
    unzFile zip = nullptr;
    std::string extractionRoot;
    std::unique_ptr<OutputRoot> output;
    int entryCount = 0;
    int currentEntry = -1;         // entry minizip stands on
    int unreachableFrom = INT_MAX; // first entry the central directory cannot reach
    std::vector<EntryRecord> records;
    z_stream inflater{};
    bool inflaterReady = false;
    std::vector<char> outputBlock; // allocated on first use
};

namespace {

bool stepTo(ArchiveHandle& handle, int index)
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

Outcome readCentralRecord(ArchiveHandle& handle, unz_file_info64& info, std::string& storedName)
{
    if (unzGetCurrentFileInfo64(handle.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Outcome::failure("damaged central directory record");
    storedName.assign(info.size_filename, '\0');
    std::vector<unsigned char> extra(info.size_file_extra);
    if (unzGetCurrentFileInfo64(handle.zip, nullptr, storedName.data(), storedName.size(), extra.data(), extra.size(),
                                nullptr, 0)
        != UNZ_OK)
        return Outcome::failure("damaged central directory record");
    applyZip64Sizes(extra, info);
    // The name ends at a zero byte, as it would in a C string.
    storedName.resize(std::strlen(storedName.c_str()));
    return Outcome::success();
}

// Opening the entry raw makes minizip check its local header and locate the
// local extra field and the data.
void readLocalHeader(ArchiveHandle& handle, EntryRecord& local)
{
    const unz_file_info64& info = local.info;
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(handle.zip, &method, &level, 1) != UNZ_OK) {
        local.problem = info.compression_method != kStoredMethod && info.compression_method != Z_DEFLATED
                            ? "unsupported compression method " + std::to_string(info.compression_method)
                            : "damaged local header";
        return;
    }
    const int size = unzGetLocalExtrafield(handle.zip, nullptr, 0);
    std::vector<unsigned char> extra(size > 0 ? std::size_t(size) : 0);
    const int got = size > 0 ? unzGetLocalExtrafield(handle.zip, extra.data(), unsigned(size)) : 0;
    local.dataStart = unzGetCurrentFileZStreamPos64(handle.zip);
    unzCloseCurrentFile(handle.zip);
    if (size < 0 || got != size) {
        local.problem = "unreadable local extra field";
        return;
    }
    const std::uint64_t headerSize = kLocalHeaderFixedSize + info.size_filename + extra.size();
    local.headerStart = local.dataStart >= headerSize ? local.dataStart - headerSize : 0;
    local.dataEnd = saturatingAdd(local.dataStart, info.compressed_size);
    local.times.creation = local.times.access = local.times.modification = fileTimeFromDos(std::uint32_t(info.dosDate));
    applyExtendedTimestamp(extra.data(), extra.size(), local.times);
}

// Every central record and local header once, before anything is written;
// each entry's description and place in the archive come from here.
void readEntries(ArchiveHandle& handle)
{
    for (int index = 0; index < handle.entryCount && stepTo(handle, index); ++index) {
        EntryRecord record;
        const Outcome central = readCentralRecord(handle, record.info, record.storedName);
        record.described = central.ok;
        if (central.ok)
            readLocalHeader(handle, record);
        else
            record.problem = central.reason;
        handle.records.push_back(std::move(record));
    }
}

// Several central records whose spans share bytes make a small archive
// unpack to a huge amount of data.
bool entriesOverlap(const std::vector<EntryRecord>& records)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const EntryRecord& record : records) {
        if (record.problem.empty())
            spans.emplace_back(record.headerStart, record.dataEnd);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            return true;
    }
    return false;
}

// Fills the output block and writes it out whenever it is full.
class BlockWriter
{
public:
    BlockWriter(std::vector<char>& block, OutputFile& file)
        : m_block(block)
        , m_file(file)
    {
    }

    char* space() { return m_block.data() + m_used; }
    std::size_t room() const { return m_block.size() - m_used; }

    Outcome added(std::size_t bytes)
    {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(space()), uInt(bytes));
        m_used += bytes;
        m_total += bytes;
        return room() == 0 ? flush() : Outcome::success();
    }

    Outcome flush()
    {
        const Outcome written = m_file.write(m_block.data(), m_used);
        m_used = 0;
        return written;
    }

    std::uint64_t total() const { return m_total; }
    uLong crc() const { return m_crc; }

private:
    std::vector<char>& m_block;
    OutputFile& m_file;
    std::size_t m_used = 0;
    std::uint64_t m_total = 0;
    uLong m_crc = crc32(0, nullptr, 0);
};

Outcome copyStored(ArchiveHandle& handle, const EntryRecord& local, std::uint64_t expected, BlockWriter& out)
{
    std::uint64_t position = local.dataStart;
    const std::uint64_t end = std::min(local.dataEnd, saturatingAdd(local.dataStart, expected));
    while (position < end) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(out.room(), end - position));
        const std::size_t got = handle.data->read(position, out.space(), wanted);
        if (got == 0)
            break;
        position += got;
        const Outcome added = out.added(got);
        if (!added.ok)
            return added;
    }
    return Outcome::success();
}

// Inflates at most `expected` bytes: data longer than declared fails before
// anything past that is written.
Outcome inflateData(ArchiveHandle& handle, const EntryRecord& local, std::uint64_t expected, BlockWriter& out)
{
    z_stream& stream = handle.inflater;
    if (!handle.inflaterReady) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return Outcome::failure("inflater cannot start");
        handle.inflaterReady = true;
    } else {
        inflateReset(&stream);
    }
    std::uint64_t position = local.dataStart;
    bool inputLeft = position < local.dataEnd;
    stream.avail_in = 0;
    while (true) {
        if (stream.avail_in == 0 && inputLeft) {
            std::size_t available = 0;
            const std::size_t wanted = std::size_t(std::min<std::uint64_t>(kCompressedChunk, local.dataEnd - position));
            const char* bytes = handle.data->view(position, wanted, available);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
            stream.avail_in = uInt(available);
            position += available;
            inputLeft = available > 0 && position < local.dataEnd;
        }
        const std::uint64_t left = expected - out.total();
        unsigned char probe = 0;
        const bool probing = left == 0;
        const std::size_t room = probing ? 1 : std::size_t(std::min<std::uint64_t>(out.room(), left));
        stream.next_out = probing ? &probe : reinterpret_cast<Bytef*>(out.space());
        stream.avail_out = uInt(room);
        const uInt inputBefore = stream.avail_in;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = room - stream.avail_out;
        if (probing && produced > 0)
            return Outcome::failure("more data than the declared " + std::to_string(expected) + " bytes");
        if (!probing && produced > 0) {
            const Outcome added = out.added(produced);
            if (!added.ok)
                return added;
        }
        if (result == Z_STREAM_END)
            return Outcome::success();
        if (result != Z_OK && result != Z_BUF_ERROR)
            return Outcome::failure("damaged data (error " + std::to_string(result) + ")");
        // No progress: the data ends here, and the size check tells whether
        // too early.
        if (produced == 0 && stream.avail_in == inputBefore)
            return Outcome::success();
    }
}

Outcome copyEntryData(ArchiveHandle& handle, int index, OutputFile& file)
{
    const EntryRecord& local = handle.records[std::size_t(index)];
    const unz_file_info64& info = local.info;
    if (info.flag & kEncryptedFlag)
        return Outcome::failure("encrypted");
    if (info.compression_method != kStoredMethod && info.compression_method != Z_DEFLATED)
        return Outcome::failure("unsupported compression method " + std::to_string(info.compression_method));
    if (handle.outputBlock.empty())
        handle.outputBlock.resize(kOutputBlockSize);
    const std::uint64_t expected = info.uncompressed_size;
    BlockWriter out(handle.outputBlock, file);
    const Outcome copied = info.compression_method == kStoredMethod ? copyStored(handle, local, expected, out)
                                                                    : inflateData(handle, local, expected, out);
    const Outcome flushed = out.flush();
    if (!copied.ok)
        return copied;
    if (!flushed.ok)
        return flushed;
    if (out.total() != expected)
        return Outcome::failure("data ended after " + std::to_string(out.total()) + " of " + std::to_string(expected)
                                + " bytes");
    if (out.crc() != info.crc)
        return Outcome::failure("checksum mismatch");
    return Outcome::success();
}

Outcome extractFile(ArchiveHandle& handle, int index, const ArchiveEntry& entry, const std::string& name)
{
    const SplitName parts = splitAtLastSeparator(name);
    if (parts.file.empty() || parts.file == "." || parts.file == "..")
        return Outcome::failure("no file name");
    const NameCoding coding = entry.utf8Name ? NameCoding::Utf8 : NameCoding::AnsiCodePage;
    const std::string folderPath = folderBelowRoot(parts.folder);
    const Outcome folder = handle.output->createFolders(folderPath, coding);
    if (!folder.ok)
        return folder;
    const std::string relative = folderPath.empty() ? parts.file : folderPath + "/" + parts.file;
    std::string error;
    auto file = handle.output->createFile(relative, {entry.attributes, entry.executeBits}, coding, error);
    if (!file)
        return Outcome::failure(error);
    const Outcome copied = copyEntryData(handle, index, *file);
    if (!copied.ok)
        return copied;
    const Outcome timed = file->setTimes({entry.creationTime, entry.accessTime, entry.modificationTime});
    if (!timed.ok)
        return timed;
    return file->commit();
}

} // namespace

void closeArchive(ArchiveHandle* handle)
{
    if (!handle)
        return;
    if (handle->zip)
        unzClose(handle->zip);
    if (handle->inflaterReady)
        inflateEnd(&handle->inflater);
    delete handle;
}

Archive openArchive(const std::string& name, std::string& error)
{
    Archive handle(new ArchiveHandle);
    handle->file = platform::openRegularFile(name, error);
    if (!handle->file)
        return nullptr;
    handle->extractionRoot = rootFromWorkingDirectory();
    handle->headers = std::make_unique<CachedInput>(*handle->file, kHeaderWindows, kHeaderWindowSize);
    handle->data = std::make_unique<CachedInput>(*handle->file, 1, kDataWindowSize);
    handle->stream.input = handle->headers.get();
    zlib_filefunc64_def functions = streamFunctions();
    handle->zip = unzOpen2_64(&handle->stream, &functions);
    unz_global_info64 global{};
    // minizip cannot open a truly empty archive, but takes a cut-off end
    // record for one without entries: that must not pass as a finished update.
    if (!handle->zip || unzGetGlobalInfo64(handle->zip, &global) != UNZ_OK || global.number_entry == 0) {
        error = "not a ZIP archive or damaged";
        return nullptr;
    }
    handle->entryCount = global.number_entry > ZPOS64_T(INT_MAX) ? INT_MAX : int(global.number_entry);
    readEntries(*handle);
    if (entriesOverlap(handle->records)) {
        error = "entries overlap (a zip bomb)";
        return nullptr;
    }
    handle->output = std::make_unique<OutputRoot>(handle->extractionRoot);
    return handle;
}

Outcome entryInfo(ArchiveHandle& handle, int index, ArchiveEntry& entry)
{
    if (index < -1 || index >= handle.entryCount)
        return Outcome::failure("no entry " + std::to_string(index));
    if (index == -1) {
        entry = ArchiveEntry{};
        entry.index = handle.entryCount;
        return Outcome::success();
    }
    if (std::size_t(index) >= handle.records.size())
        return Outcome::failure("damaged central directory");
    const EntryRecord& record = handle.records[std::size_t(index)];
    if (!record.described)
        return Outcome::failure(record.problem);
    const unz_file_info64& info = record.info;
    ArchiveEntry described;
    described.index = index;
    described.storedName = record.storedName;
    if (!record.problem.empty()) {
        entry = described; // lets the failure name the entry
        return Outcome::failure(record.problem);
    }
    described.name = cleanEntryName(described.storedName);
    described.attributes = windowsAttributes(info);
    // Archivers on Windows and Java tools often leave a folder's attributes 0.
    if (endsWithSeparator(described.name))
        described.attributes |= attr::Directory;
    described.executeBits = executeBits(info);
    described.utf8Name = info.flag & kUtf8NameFlag;
    described.compressedSize = info.compressed_size;
    described.uncompressedSize = info.uncompressed_size;
    described.creationTime = record.times.creation;
    described.accessTime = record.times.access;
    described.modificationTime = record.times.modification;
    entry = std::move(described);
    return Outcome::success();
}

bool entryUnreachable(const ArchiveHandle& handle, int index)
{
    return index >= handle.unreachableFrom;
}

Outcome extractEntry(ArchiveHandle& handle, int index, const std::string& name)
{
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
        return handle.output->createFolders(folderBelowRoot(name),
                                            entry.utf8Name ? NameCoding::Utf8 : NameCoding::AnsiCodePage);
    return extractFile(handle, index, entry, name);
}

Outcome ensureFolder(const std::string& root, const std::string& path)
{
    return OutputRoot(root).createFolders(folderBelowRoot(path), NameCoding::Utf8);
}

} // namespace updfinish
