#include "VirtualPad.h"

#include "BenchSupport.h"
#include "HostFrameRules.h"
#include "PadCodec.h"
#include "PadSignatureImage.h"
#include "PenReports.h"
#include "SignatureScript.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <unistd.h>

struct hid_device_
{
    bool open = true;
    bool unplugged = false; // reads and writes fail until closed
    bool stale = false;     // left over from before a reset(): silently inert
    bool nonblocking = false;
    bool blockingReadReported = false;
    const wchar_t* error = nullptr; // static texts only: hid_error's result stays valid
};

namespace vpad {

namespace {

const char kDevicePath[] = "virtualpad:0416:5031";
const wchar_t kUnpluggedError[] = L"virtual pad: device unplugged";
const wchar_t kInjectedWriteError[] = L"virtual pad: injected write failure";
const wchar_t kNoDeviceError[] = L"virtual pad: no such device";
constexpr uint8_t kAnnouncementByte2 = 0x00;
constexpr char kImageFillerByte = '\0';

bool isImageAnnouncement(uint8_t code)
{
    return code == codec::SignatureImageSize || code == codec::FingerprintImageSize;
}

QString byteHex(uint8_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

wchar_t* copyWide(const wchar_t* text)
{
    const size_t length = std::wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(std::malloc(length * sizeof(wchar_t)));
    std::wmemcpy(copy, text, length);
    return copy;
}

} // namespace

VirtualPad& VirtualPad::instance()
{
    // Never destroyed: the host's link thread may still call in while the process exits.
    static VirtualPad* pad = new VirtualPad;
    return *pad;
}

const char* VirtualPad::devicePath()
{
    return kDevicePath;
}

VirtualPad::VirtualPad() = default;

void VirtualPad::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    resetLocked();
}

void VirtualPad::resetLocked()
{
    for (auto& handle : m_handles) {
        handle->open = false;
        handle->stale = true;
    }
    m_attached = true;
    m_autoReply = true;
    m_readsUntilUnplug = -1;
    m_writesUntilUnplug = -1;
    m_unplugAtUploadPacket.reset();
    m_failNextWrite = false;
    m_corruptCheckBytes = 0;
    m_sequenceSkip = 0;
    m_reportPacingMs = 0;
    m_imageTruncation = -1;
    m_input.clear();
    m_nextSequence = 0;
    m_strokes.clear();
    m_strokesConfirmed = false;
    m_signatureOverride.clear();
    m_pendingImage.clear();
    m_announcementDelivered = false;
    m_upload.reset();
    m_outputReports.clear();
    m_commands.clear();
    m_protocolErrors.clear();
    m_lastUpload.clear();
    m_lastUploadCommand = 0;
    m_uploads.clear();
    m_storedPicture.clear();
    m_shownPicture.clear();
    m_openCount = 0;
    m_closeCount = 0;
    m_exitCount = 0;
    m_readCount = 0;
    m_globalError = nullptr;
    m_openError = 0;
}

// ---- presence and faults

void VirtualPad::setAttached(bool attached)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!attached) {
        unplugLocked();
        return;
    }
    if (!m_attached)
        announceHotplugLocked(true);
    m_attached = true;
}

int VirtualPad::watchHotplug()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hotplugWatchers.push_back(HotplugWatcher{fds[0], fds[1], {}});
    return fds[0];
}

void VirtualPad::unwatchHotplug(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_hotplugWatchers.begin(); it != m_hotplugWatchers.end(); ++it) {
        if (it->readFd == fd) {
            close(it->readFd);
            close(it->writeFd);
            m_hotplugWatchers.erase(it);
            return;
        }
    }
}

std::optional<bool> VirtualPad::takeHotplugEvent(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (HotplugWatcher& watcher : m_hotplugWatchers) {
        if (watcher.readFd != fd || watcher.events.empty())
            continue;
        char byte = 0;
        (void)!read(watcher.readFd, &byte, 1);
        const bool arrived = watcher.events.front();
        watcher.events.pop_front();
        return arrived;
    }
    return std::nullopt;
}

// One byte per event keeps the descriptor readable while events wait.
void VirtualPad::announceHotplugLocked(bool arrived)
{
    for (HotplugWatcher& watcher : m_hotplugWatchers) {
        watcher.events.push_back(arrived);
        const char byte = 1;
        (void)!write(watcher.writeFd, &byte, 1);
    }
}

bool VirtualPad::isAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

void VirtualPad::unplugLocked()
{
    if (m_attached)
        announceHotplugLocked(false);
    m_attached = false;
    for (auto& handle : m_handles) {
        if (handle->open && !handle->stale) {
            handle->unplugged = true;
            handle->error = kUnpluggedError;
        }
    }
    m_readsUntilUnplug = -1;
    m_writesUntilUnplug = -1;
    m_unplugAtUploadPacket.reset();
    m_input.clear();
    m_upload.reset();
    m_pendingImage.clear();
    m_announcementDelivered = false;
}

void VirtualPad::unplugAfterReads(int reads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reads <= 0)
        unplugLocked();
    else
        m_readsUntilUnplug = reads;
}

void VirtualPad::unplugAfterWrites(int writes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writes <= 0)
        unplugLocked();
    else
        m_writesUntilUnplug = writes;
}

void VirtualPad::unplugAtUploadPacket(int packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugAtUploadPacket = packet;
}

void VirtualPad::setOpenError(int errnoValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openError = errnoValue;
}

void VirtualPad::failNextWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNextWrite = true;
}

void VirtualPad::corruptNextCheckBytes(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptCheckBytes = std::max(0, count);
}

void VirtualPad::skipSequenceNumbers(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequenceSkip = count;
}

void VirtualPad::setReportPacing(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportPacingMs = ms;
}

void VirtualPad::truncateNextImage(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageTruncation = std::max(0, bytes);
}

void VirtualPad::setAutoReply(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoReply = on;
}

// ---- acting as the pad

void VirtualPad::pushInputReport(const QByteArray& report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.push_back({report, ReportKind::Raw});
}

void VirtualPad::sendFrame(uint8_t code, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueFrameLocked(code, {p1, p2, p3, p4});
}

bool VirtualPad::takeCheckByteCorruptionLocked()
{
    if (m_corruptCheckBytes == 0)
        return false;
    --m_corruptCheckBytes;
    return true;
}

void VirtualPad::queueFrameLocked(uint8_t code, const uint8_t (&params)[4])
{
    QByteArray report = codec::frameReport(code, params);
    if (takeCheckByteCorruptionLocked())
        report[codec::kFrameCheckIndex] = char(report[codec::kFrameCheckIndex] ^ 0xFF);
    m_input.push_back({report, ReportKind::Frame});
}

void VirtualPad::queueReplyLocked(uint8_t code)
{
    if (m_autoReply)
        queueFrameLocked(code, codec::kDefaultParams);
}

void VirtualPad::queueImageAnnouncementLocked(uint8_t code, const QByteArray& file)
{
    m_pendingImage = file;
    m_announcementDelivered = false;
    uint8_t params[4];
    codec::putSizeField(params, kAnnouncementByte2, static_cast<uint32_t>(file.size()));
    queueFrameLocked(code, params);
}

void VirtualPad::pressConfirm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueFrameLocked(codec::SignConfirmed, codec::kDefaultParams);
    m_strokesConfirmed = true;
}

void VirtualPad::pressCancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueFrameLocked(codec::SignCancelled, codec::kDefaultParams);
    m_strokes.clear();
}

void VirtualPad::pressResign()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueFrameLocked(codec::ResignRequested, codec::kDefaultParams);
    m_strokes.clear();
}

void VirtualPad::playStrokes(const std::vector<Stroke>& strokes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strokesConfirmed) {
        m_strokes.clear();
        m_strokesConfirmed = false;
    }
    m_strokes.insert(m_strokes.end(), strokes.begin(), strokes.end());
    const std::vector<Point> points = penPoints(strokes);
    // Paced reports follow the last paced one still queued (and whatever
    // waits behind it), or start one interval from now.
    auto notBefore = std::chrono::steady_clock::now();
    for (const QueuedReport& queued : m_input)
        notBefore = std::max(notBefore, queued.notBefore);
    for (size_t first = 0; first < points.size(); first += codec::kPenPointsPerReport) {
        const auto sequence = static_cast<uint8_t>(m_nextSequence + m_sequenceSkip);
        m_sequenceSkip = 0;
        m_nextSequence = static_cast<uint8_t>(sequence + 1);
        if (m_reportPacingMs > 0)
            notBefore += std::chrono::milliseconds(m_reportPacingMs);
        m_input.push_back({penReport(&points[first], sequence, takeCheckByteCorruptionLocked()), ReportKind::Pen,
                           m_reportPacingMs > 0 ? notBefore : std::chrono::steady_clock::time_point{}});
    }
}

void VirtualPad::playSignature()
{
    playStrokes(builtInSignature());
}

void VirtualPad::announceFingerprintImage(const QByteArray& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueImageAnnouncementLocked(codec::FingerprintImageSize, file);
}

void VirtualPad::setSignatureImage(const QByteArray& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signatureOverride = file;
}

QByteArray VirtualPad::signatureImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return signatureImageLocked();
}

QByteArray VirtualPad::signatureImageLocked() const
{
    return m_signatureOverride.isEmpty() ? renderSignaturePng(m_strokes) : m_signatureOverride;
}

// ---- observation

QList<QByteArray> VirtualPad::outputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputReports;
}

QList<QByteArray> VirtualPad::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

QStringList VirtualPad::protocolErrors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocolErrors;
}

QByteArray VirtualPad::lastUpload() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastUpload;
}

uint8_t VirtualPad::lastUploadCommand() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastUploadCommand;
}

QList<VirtualPad::UploadedFile> VirtualPad::uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

QList<QByteArray> VirtualPad::uploadsOf(uint8_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> files;
    for (const UploadedFile& upload : m_uploads) {
        if (upload.command == command)
            files << upload.data;
    }
    return files;
}

QByteArray VirtualPad::shownPicture() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shownPicture;
}

bool VirtualPad::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& handle : m_handles) {
        if (handle->open)
            return true;
    }
    return false;
}

int VirtualPad::openCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCount;
}

int VirtualPad::closeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closeCount;
}

int VirtualPad::exitCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exitCount;
}

int VirtualPad::readCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readCount;
}

int VirtualPad::pendingInputReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_input.size());
}

bool VirtualPad::waitForCommand(uint8_t code, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_commandArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const QByteArray& frame : m_commands) {
            if (uint8_t(frame[codec::kFrameCodeIndex]) == code)
                return true;
        }
        return false;
    });
}

void VirtualPad::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputReports.clear();
    m_commands.clear();
    m_protocolErrors.clear();
    m_lastUpload.clear();
    m_lastUploadCommand = 0;
    m_uploads.clear();
}

void VirtualPad::protocolErrorLocked(const QString& text)
{
    m_protocolErrors << text;
}

// ---- hidapi entry points

void VirtualPad::setFirstHidCallHook(std::function<void()> hook)
{
    m_firstHidCallHook = std::move(hook);
}

void VirtualPad::noteHidCall()
{
    std::call_once(m_firstHidCall, [this] {
        if (m_firstHidCallHook)
            m_firstHidCallHook();
    });
}

hid_device_info* VirtualPad::hidEnumerate(unsigned short vendorId, unsigned short productId)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool vendorMatches = vendorId == 0 || vendorId == codec::kVendorId;
    const bool productMatches = productId == 0 || productId == codec::kProductId;
    if (!m_attached || !vendorMatches || !productMatches)
        return nullptr;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(kDevicePath);
    info->vendor_id = codec::kVendorId;
    info->product_id = codec::kProductId;
    info->serial_number = copyWide(L"VPAD0001");
    info->manufacturer_string = copyWide(L"Virtual");
    info->product_string = copyWide(L"Virtual 5-inch signing pad");
    info->bus_type = HID_API_BUS_USB;
    return info;
}

void VirtualPad::hidFreeEnumeration(hid_device_info* devices)
{
    while (devices) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices->serial_number);
        std::free(devices->manufacturer_string);
        std::free(devices->product_string);
        std::free(devices);
        devices = next;
    }
}

hid_device* VirtualPad::hidOpenPath(const char* path)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached || !path || std::strcmp(path, kDevicePath) != 0) {
        m_globalError = kNoDeviceError;
        return nullptr;
    }
    if (m_openError != 0) {
        // As hidapi's hidraw back end leaves it: errno from open(2), and its text.
        m_openErrorText = L"Failed to open a device with path '" + std::wstring(path, path + std::strlen(path)) + L"': "
                          + QString::fromLocal8Bit(std::strerror(m_openError)).toStdWString();
        m_globalError = m_openErrorText.c_str();
        errno = m_openError;
        return nullptr;
    }
    for (const auto& handle : m_handles) {
        if (handle->open)
            protocolErrorLocked(QStringLiteral("hid_open_path while an earlier handle is still open"));
    }
    m_globalError = nullptr;
    m_handles.push_back(std::make_unique<hid_device>());
    ++m_openCount;
    return m_handles.back().get();
}

hid_device* VirtualPad::findHandleLocked(hid_device* device, const char* call)
{
    if (!device) {
        protocolErrorLocked(QStringLiteral("%1 with a null handle").arg(QLatin1String(call)));
        return nullptr;
    }
    for (const auto& handle : m_handles) {
        if (handle.get() != device)
            continue;
        if (handle->stale)
            return nullptr;
        if (!handle->open) {
            protocolErrorLocked(QStringLiteral("%1 on a closed handle").arg(QLatin1String(call)));
            return nullptr;
        }
        return device;
    }
    protocolErrorLocked(QStringLiteral("%1 with an unknown handle").arg(QLatin1String(call)));
    return nullptr;
}

int VirtualPad::hidSetNonblocking(hid_device* device, int nonblock)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    hid_device* handle = findHandleLocked(device, "hid_set_nonblocking");
    if (!handle)
        return -1;
    handle->nonblocking = nonblock != 0;
    return 0;
}

int VirtualPad::hidRead(hid_device* device, unsigned char* data, size_t length)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_readCount;
    hid_device* handle = findHandleLocked(device, "hid_read");
    if (!handle)
        return -1;
    if (handle->unplugged)
        return -1;
    if (!handle->nonblocking && !handle->blockingReadReported) {
        handle->blockingReadReported = true;
        protocolErrorLocked(QStringLiteral("hid_read on a handle that was not set non-blocking"));
    }
    int result = 0;
    if (m_input.empty()) {
        if (std::optional<QByteArray> flood = BenchSupport::instance().floodReport())
            m_input.push_back({*flood, ReportKind::Pen});
    }
    const bool due = !m_input.empty() && m_input.front().notBefore <= std::chrono::steady_clock::now();
    if (due && data && length > 0) {
        const QueuedReport report = m_input.front();
        m_input.pop_front();
        result = static_cast<int>(std::min<size_t>(length, size_t(report.bytes.size())));
        std::memcpy(data, report.bytes.constData(), size_t(result));
        noteDeliveredLocked(report);
        if (report.kind == ReportKind::ImagePacket)
            BenchSupport::instance().noteImagePacketRead();
    }
    handle->error = nullptr;
    if (m_readsUntilUnplug > 0 && --m_readsUntilUnplug == 0)
        unplugLocked();
    return result;
}

// The host can only act on an acknowledgement or an announcement once it has read it.
void VirtualPad::noteDeliveredLocked(const QueuedReport& report)
{
    if (report.kind == ReportKind::Pen || report.kind == ReportKind::ImagePacket
        || report.bytes.size() < codec::kFrameSize)
        return;
    const auto code = uint8_t(report.bytes[codec::kFrameCodeIndex]);
    if (m_upload && code == m_upload->ackCode)
        m_upload->ackDelivered = true;
    if (isImageAnnouncement(code))
        m_announcementDelivered = true;
}

int VirtualPad::hidWrite(hid_device* device, const unsigned char* data, size_t length)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (data)
        m_outputReports << QByteArray(reinterpret_cast<const char*>(data), int(length));
    hid_device* handle = findHandleLocked(device, "hid_write");
    if (!handle)
        return -1;
    if (handle->unplugged)
        return -1;
    if (m_failNextWrite) {
        m_failNextWrite = false;
        handle->error = kInjectedWriteError;
        return -1;
    }
    handle->error = nullptr;
    if (checkEnvelopeLocked(data, length))
        receiveReportLocked(data + 1);
    if (m_writesUntilUnplug > 0 && --m_writesUntilUnplug == 0)
        unplugLocked();
    return static_cast<int>(length);
}

const wchar_t* VirtualPad::hidError(hid_device* device)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!device)
        return m_globalError;
    hid_device* handle = findHandleLocked(device, "hid_error");
    return handle ? handle->error : nullptr;
}

void VirtualPad::hidClose(hid_device* device)
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    hid_device* handle = findHandleLocked(device, "hid_close");
    if (!handle)
        return;
    handle->open = false;
    ++m_closeCount;
    // Transfers do not outlive the connection; queued frames and pen reports do.
    m_upload.reset();
    m_pendingImage.clear();
    m_announcementDelivered = false;
    m_input.erase(std::remove_if(m_input.begin(), m_input.end(),
                                 [](const QueuedReport& report) { return report.kind == ReportKind::ImagePacket; }),
                  m_input.end());
}

int VirtualPad::hidExit()
{
    noteHidCall();
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_exitCount;
    return 0;
}

// ---- what the pad does with the host's reports

bool VirtualPad::checkEnvelopeLocked(const unsigned char* data, size_t length)
{
    if (!data) {
        protocolErrorLocked(QStringLiteral("hid_write with a null buffer"));
        return false;
    }
    if (length != size_t(codec::kOutputReportSize)) {
        protocolErrorLocked(
            QStringLiteral("output report of %1 bytes, expected %2").arg(length).arg(codec::kOutputReportSize));
        return false;
    }
    if (data[0] != codec::kReportId) {
        protocolErrorLocked(
            QStringLiteral("output report ID %1, expected %2").arg(byteHex(data[0]), byteHex(codec::kReportId)));
        return false;
    }
    return true;
}

void VirtualPad::receiveReportLocked(const uint8_t* payload)
{
    const FrameCheck check = checkHostFrame(payload);
    // Until the host has read the acknowledgement the pad still takes commands
    // (an image may come in between); what is not one is early upload data.
    if (m_upload && (m_upload->ackDelivered || !check.accepted)) {
        receiveUploadPacketLocked(payload);
        return;
    }
    for (const QString& error : check.errors)
        protocolErrorLocked(error);
    if (check.accepted)
        receiveCommandLocked(payload);
}

int VirtualPad::queuedImagePacketsLocked() const
{
    return static_cast<int>(std::count_if(m_input.begin(), m_input.end(), [](const QueuedReport& report) {
        return report.kind == ReportKind::ImagePacket;
    }));
}

void VirtualPad::receiveCommandLocked(const uint8_t* frame)
{
    const uint8_t code = frame[codec::kFrameCodeIndex];
    if (const int unread = queuedImagePacketsLocked())
        protocolErrorLocked(
            QStringLiteral("%1 sent while %2 image packets were still unread").arg(commandName(code)).arg(unread));
    m_commands << QByteArray(reinterpret_cast<const char*>(frame), codec::kFrameSize);
    BenchSupport::instance().noteCommand(code);
    m_commandArrived.notify_all();

    const CommandRule* rule = findCommandRule(code);
    if (code == codec::ShowPicture)
        m_shownPicture = m_storedPicture;
    if (code == codec::ImageSizeAck)
        acknowledgeImageLocked();
    else if (code == codec::FetchSignatureImage && m_autoReply)
        queueImageAnnouncementLocked(codec::SignatureImageSize, signatureImageLocked());
    else if (rule->doneReply != 0)
        startUploadLocked(*rule, frame);
    else if (rule->reply != 0)
        queueReplyLocked(rule->reply);
}

void VirtualPad::acknowledgeImageLocked()
{
    if (!m_announcementDelivered) {
        protocolErrorLocked(QStringLiteral("ImageSizeAck without an image-size announcement read before it"));
        return;
    }
    m_announcementDelivered = false;
    QByteArray bytes = m_pendingImage;
    m_pendingImage.clear();
    if (m_imageTruncation >= 0) {
        bytes.truncate(m_imageTruncation);
        m_imageTruncation = -1;
    }
    for (int offset = 0; offset < bytes.size(); offset += codec::kPayloadSize) {
        QByteArray packet = bytes.mid(offset, codec::kPayloadSize);
        packet.append(codec::kPayloadSize - packet.size(), kImageFillerByte);
        m_input.push_back({packet, ReportKind::ImagePacket});
    }
}

void VirtualPad::startUploadLocked(const CommandRule& rule, const uint8_t* frame)
{
    Upload upload;
    upload.command = rule.code;
    upload.ackCode = rule.reply;
    upload.doneCode = rule.doneReply;
    upload.size = codec::sizeField(frame);
    upload.packetsExpected = codec::packetsFor(upload.size);
    if (m_unplugAtUploadPacket) {
        upload.unplugAfterPacket =
            *m_unplugAtUploadPacket == kLastUploadPacket ? upload.packetsExpected : *m_unplugAtUploadPacket;
        m_unplugAtUploadPacket.reset();
    }
    m_upload = upload;
    queueReplyLocked(rule.reply);
    if (upload.packetsExpected == 0)
        finishUploadLocked();
}

void VirtualPad::receiveUploadPacketLocked(const uint8_t* payload)
{
    Upload& upload = *m_upload;
    if (!upload.ackDelivered && !upload.earlyDataReported) {
        upload.earlyDataReported = true;
        protocolErrorLocked(QStringLiteral("%1 data sent before the pad's acknowledgement %2 was read")
                                .arg(commandName(upload.command), byteHex(upload.ackCode)));
    }
    ++upload.packetsReceived;
    const int fileBytes = std::min<int>(codec::kPayloadSize, int(upload.size) - upload.data.size());
    upload.data.append(reinterpret_cast<const char*>(payload), fileBytes);
    if (upload.packetsReceived == upload.unplugAfterPacket) {
        unplugLocked();
        return;
    }
    if (upload.packetsReceived < upload.packetsExpected)
        return;
    for (int i = fileBytes; i < codec::kPayloadSize; ++i) {
        if (payload[i] != codec::kFiller) {
            protocolErrorLocked(QStringLiteral("%1 last packet (%2 of %3): byte %4 after the file's end is %5, "
                                               "expected the filler %6")
                                    .arg(commandName(upload.command))
                                    .arg(upload.packetsReceived)
                                    .arg(upload.packetsExpected)
                                    .arg(i)
                                    .arg(byteHex(payload[i]), byteHex(codec::kFiller)));
            break;
        }
    }
    finishUploadLocked();
}

void VirtualPad::finishUploadLocked()
{
    m_lastUpload = m_upload->data;
    m_lastUploadCommand = m_upload->command;
    m_uploads << UploadedFile{m_upload->command, m_upload->data};
    if (m_upload->command == codec::UploadPicture)
        m_storedPicture = m_upload->data;
    const uint8_t doneCode = m_upload->doneCode;
    m_upload.reset();
    queueReplyLocked(doneCode);
}

} // namespace vpad
