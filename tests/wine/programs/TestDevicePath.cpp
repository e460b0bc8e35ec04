// The pad's device path through Wine's own SetupAPI and HID class calls. No
// pad is attached to Wine, so the lookup must say "not found", and doing so
// again and again must not leak handles or heap. Wine lists HID devices of its
// own (845e:0001 and 845e:0002), and those the lookup must find: the path it
// gives opens the device with those numbers.

#include "usbDevicePath.h"

#include "Check.h"

#include <windows.h>
#include <winternl.h>
// After windows.h, which it builds on; MinGW-w64's header lacks extern "C".
extern "C" {
#include <hidsdi.h>
}

#include <cstdio>
#include <vector>

namespace {

constexpr std::uint16_t kPadVendor = 0x0416;
constexpr std::uint16_t kPadProduct = 0x5031;
constexpr int kWarmUpLookups = 20;
constexpr int kLookups = 500;
// Allocator bookkeeping may move a little; a leaked device list is kilobytes per lookup.
constexpr long long kHeapSlackBytes = 4096;

// GetProcessHandleCount answers 0 under Wine 8, so the handles are counted
// in the system's handle table, which both Windows and Wine fill.
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry
{
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable
{
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

long long handlesOfThisProcess()
{
    std::vector<char> buffer(1 << 16);
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(kSystemExtendedHandleInformation, buffer.data(), ULONG(buffer.size()),
                                              nullptr))
           == kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    CHECK_MSG(status == 0, "handle table: status " + std::to_string(status));
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    long long count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        count += table->entries[i].processId == GetCurrentProcessId();
    return count;
}

// Bytes in use on the process heap, where SetupAPI keeps its device lists.
long long heapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    long long bytes = 0;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += entry.cbData;
    }
    HeapUnlock(heap);
    return bytes;
}

// Wine's own HID devices.
constexpr std::uint16_t kWineVendor = 0x845e;
constexpr std::uint16_t kWineProducts[] = {0x0001, 0x0002};

std::string shownIds(std::uint16_t vendor, std::uint16_t product)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

// The path, in the ANSI code page, opens a device that says it has these numbers.
void foundPathNamesTheDevice(std::uint16_t product)
{
    const std::string path = lookUpDevicePath(kWineVendor, product);
    CHECK_MSG(!path.empty(), "not found: " + shownIds(kWineVendor, product));
    HANDLE device =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK_MSG(device != INVALID_HANDLE_VALUE, "cannot open " + path);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    const bool read = HidD_GetAttributes(device, &attributes);
    CloseHandle(device);
    CHECK(read);
    CHECK_EQ(shownIds(attributes.VendorID, attributes.ProductID), shownIds(kWineVendor, product));
}

void lookUp(int times)
{
    for (int i = 0; i < times; ++i)
        CHECK_EQ(lookUpDevicePath(kPadVendor, kPadProduct), std::string());
}

void noPadIsNotFound()
{
    CHECK_EQ(lookUpDevicePath(kPadVendor, kPadProduct), std::string());
    CHECK_EQ(lookUpDevicePath(0, 0), std::string());
}

void repeatedLookupsLeakNothing()
{
    lookUp(kWarmUpLookups);
    const long long handlesBefore = handlesOfThisProcess();
    const long long heapBefore = heapBytesInUse();
    lookUp(kLookups);
    const long long handlesAfter = handlesOfThisProcess();
    const long long heapAfter = heapBytesInUse();
    std::printf("  %d lookups: handles %lld -> %lld, heap bytes in use %lld -> %lld\n", kLookups, handlesBefore,
                handlesAfter, heapBefore, heapAfter);
    CHECK_EQ(handlesAfter, handlesBefore);
    CHECK_MSG(heapAfter - heapBefore <= kHeapSlackBytes, "heap grew by " + std::to_string(heapAfter - heapBefore));
}

} // namespace

int main()
{
    winetest::Suite suite;
    suite.run("no pad attached: not found", noPadIsNotFound);
    suite.run("repeated lookups leak no handle and no heap", repeatedLookupsLeakNothing);
    for (const std::uint16_t product : kWineProducts)
        suite.run("a device Wine lists is found: " + shownIds(kWineVendor, product),
                  [product] { foundPathNamesTheDevice(product); });
    return suite.finish();
}
