// Feeds arbitrary sequences of input reports (command frames, pen reports,
// size announcements of any size, image packets, raw bytes), interleaved with
// host requests, resets, failed writes and failed reads, into the engine's
// intake and dispatcher. The HID library is stubbed below, so the engine's own
// transport code runs unchanged. Beyond crashes, hangs and memory growth it
// stops at the first time the engine and the device disagree about whether
// the link is open.

#include "HostRequest.h"
#include "PadProtocol.h"
#include "USBHIDData.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

#include <hidapi/hidapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <unistd.h>

namespace {

// ---- the stubbed device

struct Device
{
    // Set by hid_open_path and cleared by hid_close, so it tells what the device side believes;
    // checkAgreement compares it with the engine's own view.
    bool open = false;
    // One-shot: hid_write clears it while reporting the failure, so setting it twice before a
    // write still fails just one write.
    bool failNextWrite = false;
    bool failNextRead = false;
    // Reports waiting to be read, oldest at the front. A successful hid_read removes one of them.
    std::deque<QByteArray> input;
};

// Shared by the stubs, which are plain C functions and have no other way to reach it. It is
// replaced at the start of each fuzz input.
Device device;
// The stubs never look through this handle, so it only has to be a non-null hid_device pointer.
hid_device* const kHandle = reinterpret_cast<hid_device*>(&device);
char kPath[] = "fuzz:pad";

// Aborting is what makes the fuzzer count a broken rule as a crash and keep the input that led to
// it.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "link fuzz: %s\n", what);
    std::abort();
}

// ---- reading the input

class Input
{
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    // Yields 0 once the input has run out, so an operation cut short still completes with zeros.
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // Takes what is left when count is larger: 16 asked with 5 left gives 5 bytes, and none at the
    // end. m_pos never passes m_size, so the subtraction cannot wrap.
    QByteArray bytes(size_t count)
    {
        const size_t n = std::min(count, m_size - m_pos);
        QByteArray taken(reinterpret_cast<const char*>(m_data + m_pos), int(n));
        m_pos += n;
        return taken;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Uses at most four parameter bytes; with fewer, the remaining positions keep what
// writeDefaultFrame put there.
QByteArray frameReport(uint8_t code, const QByteArray& params, bool breakCheck)
{
    QByteArray report(pad::kPayloadSize, '\0');
    auto* r = reinterpret_cast<uint8_t*>(report.data());
    pad::writeDefaultFrame(r, code);
    for (int i = 0; i < params.size() && i < 4; ++i)
        r[pad::kFrameParam1Index + i] = uint8_t(params[i]);
    // Comes after the parameters, so that the check byte is updated for the final contents.
    pad::updateCheckByte(r);
    if (breakCheck)
        r[pad::kFrameCheckIndex] ^= 0x5A;
    return report;
}

QByteArray penReport(Input& in)
{
    // May come back short near the end of the input; the append below fills it with zeros up to
    // the full payload size.
    QByteArray report = in.bytes(pad::kPayloadSize);
    report.append(pad::kPayloadSize - report.size(), '\0');
    auto* r = reinterpret_cast<uint8_t*>(report.data());
    // The marks overwrite fuzzed bytes so that the report is framed as a pen report, while the
    // rest stays arbitrary.
    r[pad::kFrameStartIndex] = pad::kStartMark;
    r[pad::kFrameCodeIndex] = pad::kPenReportMark;
    r[pad::kFrameEndIndex] = pad::kEndMark;
    pad::updateCheckByte(r);
    return report;
}

QByteArray announcement(Input& in)
{
    // An odd byte picks the signature, an even one the fingerprint, which is also the choice at
    // the end of the input.
    const uint8_t code = (in.byte() & 1) ? pad::SignatureImageSize : pad::FingerprintImageSize;
    return frameReport(code, in.bytes(4), false);
}

// Two input bytes yield up to 255 full-size packets, so a long image transfer does not need an
// equally long fuzz input.
void queueFillerPackets(Input& in)
{
    const int count = in.byte();
    const char fill = char(in.byte());
    for (int i = 0; i < count; ++i)
        device.input.emplace_back(pad::kPayloadSize, fill);
}

void hostRequest(USBHIDData& engine, Input& in)
{
    const uint8_t code = in.byte();
    const uint8_t param = in.byte();
    // One length byte counts blocks of 16, so the data can reach 255 * 16 = 4080 bytes, or less if
    // the input ends first.
    const QByteArray data = in.bytes(size_t(in.byte()) * 16);
    engine.sendCommand(code, param, QString(), data);
}

// One tick of the link thread, with the worker's reaction to a failed read.
void poll(USBHIDData& engine)
{
    if (!engine.isOpen())
        return;
    if (engine.pollRead() < 0)
        engine.closeUSBHID();
}

// Belongs between engine calls, when both sides have settled; during an open or close one side
// changes before the other.
void checkAgreement(const USBHIDData& engine)
{
    if (engine.isOpen() != device.open)
        fail(engine.isOpen() ? "engine open without a device" : "engine forgot an open device");
}

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

// ---- the hidapi functions the transport calls

extern "C" {

// Reports one pad whatever ids are asked for. The zeroed memory leaves the next pointer null,
// which ends the list there.
hid_device_info* hid_enumerate(unsigned short, unsigned short)
{
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = kPath;
    return info;
}

void hid_free_enumeration(hid_device_info* devices)
{
    // Frees the struct alone: path points to the static kPath, not to the heap.
    std::free(devices);
}

// Always succeeds, but a second open without a close between them ends the run.
hid_device* hid_open_path(const char*)
{
    if (device.open)
        fail("the pad was opened a second time");
    device.open = true;
    return kHandle;
}

int hid_set_nonblocking(hid_device*, int)
{
    return 0;
}

int hid_read(hid_device*, unsigned char* data, size_t length)
{
    // Checked before the queue, so a failed read loses no report.
    if (device.failNextRead) {
        device.failNextRead = false;
        return -1;
    }
    // 0 is hidapi's answer for a non-blocking read with nothing waiting.
    if (device.input.empty())
        return 0;
    const QByteArray report = device.input.front();
    device.input.pop_front();
    // The report has already left the queue, so whatever exceeds length is dropped, not kept for
    // the next read.
    const size_t n = std::min(length, size_t(report.size()));
    std::memcpy(data, report.constData(), n);
    return int(n);
}

int hid_write(hid_device*, const unsigned char*, size_t length)
{
    if (device.failNextWrite) {
        device.failNextWrite = false;
        return -1;
    }
    return int(length);
}

const wchar_t* hid_error(hid_device*)
{
    return L"fuzz: stubbed error";
}

void hid_close(hid_device*)
{
    if (!device.open)
        fail("a closed pad was closed again");
    device.open = false;
}

int hid_exit()
{
    return 0;
}

} // extern "C"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(discardMessages);
    // A decodable image is saved as "../fuzz_sig.png": keep it in a scratch folder.
    const QString scratch = QDir::temp().filePath(QStringLiteral("link-fuzz-%1/work").arg(getpid()));
    // The image path climbs one level, so the file lands in link-fuzz-<pid>; the process id keeps
    // parallel fuzzers out of each other's folder.
    QDir().mkpath(scratch);
    QDir::setCurrent(scratch);
    setHostRequest({QString(), QStringLiteral("fuzz"), 1});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Clears the queue and flags left by the previous input, so that a finding can be replayed
    // from its own bytes alone.
    device = Device();
    Input in(data, size);
    USBHIDData engine;
    engine.connectUSBHID();
    while (!in.atEnd()) {
        // The remainder picks the operation: byte 14 gives 2, a frame with a broken check byte.
        switch (in.byte() % 12) {
        case 0:
            device.input.push_back(in.bytes(pad::kPayloadSize));
            break;
        case 1:
            device.input.push_back(frameReport(in.byte(), in.bytes(4), false));
            break;
        case 2:
            device.input.push_back(frameReport(in.byte(), in.bytes(4), true));
            break;
        case 3:
            device.input.push_back(penReport(in));
            break;
        case 4:
            device.input.push_back(announcement(in));
            break;
        case 5:
            queueFillerPackets(in);
            break;
        case 6:
            hostRequest(engine, in);
            break;
        case 7:
            device.failNextWrite = true;
            break;
        case 8:
            device.failNextRead = true;
            break;
        case 9:
            engine.resetState();
            break;
        case 10:
            engine.connectUSBHID();
            break;
        case 11:
            engine.closeUSBHID();
            break;
        }
        checkAgreement(engine);
        // At most four polls per operation, so a long queue outlasts it and later requests, resets
        // and closes meet a backlog.
        for (int tick = 0; tick < 4 && !device.input.empty(); ++tick) {
            poll(engine);
            checkAgreement(engine);
        }
    }
    // Has to stop on a closed link too: poll does nothing then, and the queue would never empty.
    while (!device.input.empty() && engine.isOpen()) {
        poll(engine);
        checkAgreement(engine);
    }
    return 0;
}
