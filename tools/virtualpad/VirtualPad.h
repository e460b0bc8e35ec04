#pragma once
// Model of the 5-inch signing pad behind the hidapi C functions. Tests drive
// it as the pad (frames, pen reports, images) and read back everything the
// host wrote; every output report is checked strictly and each violation is
// recorded as a protocol error.

#include "PadProtocol.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <hidapi/hidapi.h>

#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vpad {

struct CommandRule;

class VirtualPad
{
public:
    struct Point
    {
        int x, y, pressure; // raw pad units: 7999 spans the screen, pressure 0 = pen up
    };
    using Stroke = std::vector<Point>;
    static constexpr int kLastUploadPacket = -1;
    struct UploadedFile
    {
        uint8_t command; // UploadPicture, UploadBootLogo, UploadCaptionImage or UploadMenuImage
        QByteArray data; // the file, byte for byte
    };

    static VirtualPad& instance();
    // The device path hid_enumerate reports and hid_open_path accepts.
    static const char* devicePath();

    // Power-on state: attached, closed, auto-reply on, nothing queued, no
    // records, no faults, pen sequence back at 0.
    void reset();

    // Presence and faults.
    void setAttached(bool attached);
    bool isAttached() const;

    // The kernel's device events for the pad, as udev's monitor delivers them
    // (UdevMonitor.cpp): a watcher gets a descriptor that becomes readable
    // when the pad is plugged in or out, and takes the events in order
    // (true: it arrived). An unplug by a fault is an event too.
    int watchHotplug();
    void unwatchHotplug(int fd);
    std::optional<bool> takeHotplugEvent(int fd);
    void unplugAfterReads(int reads);
    void unplugAfterWrites(int writes);
    // The pad takes that packet of the next upload (from 1, or
    // kLastUploadPacket), then it is gone before it answers.
    void unplugAtUploadPacket(int packet);
    void failNextWrite();
    // Every hid_open_path fails with this errno (EACCES: no permission, EBUSY:
    // held by another program) while the pad is still found; 0 opens again.
    void setOpenError(int errnoValue);
    void corruptNextCheckBytes(int count);
    void skipSequenceNumbers(int count);
    // Pen reports of strokes played from now on are readable one every `ms`
    // milliseconds, as a pen writing in real time sends them; 0: all at once.
    void setReportPacing(int ms);
    void truncateNextImage(int bytes);
    void setAutoReply(bool on);

    // Acting as the pad.
    void pushInputReport(const QByteArray& report);
    void sendFrame(uint8_t code, uint8_t p1 = pad::kDefaultParams[0], uint8_t p2 = pad::kDefaultParams[1],
                   uint8_t p3 = pad::kDefaultParams[2], uint8_t p4 = pad::kDefaultParams[3]);
    void pressConfirm();
    void pressCancel();
    void pressResign();
    void playStrokes(const std::vector<Stroke>& strokes);
    void playSignature();
    void announceFingerprintImage(const QByteArray& file);
    void setSignatureImage(const QByteArray& file);
    // The file FetchSignatureImage would deliver now.
    QByteArray signatureImage() const;

    // Observation.
    QList<QByteArray> outputReports() const;
    QList<QByteArray> commands() const;
    QStringList protocolErrors() const;
    QByteArray lastUpload() const;
    uint8_t lastUploadCommand() const;
    // Every completed upload since the last clearRecords(), in order.
    QList<UploadedFile> uploads() const;
    QList<QByteArray> uploadsOf(uint8_t command) const;
    // The picture on the pad's screen: the last UploadPicture file at the time
    // of the last ShowPicture; empty when none was shown since reset().
    QByteArray shownPicture() const;
    bool isOpen() const;
    int openCount() const;
    int closeCount() const;
    int exitCount() const;
    int readCount() const;
    int pendingInputReports() const;
    bool waitForCommand(uint8_t code, int timeoutMs);
    // Empties output reports, commands, protocol errors and the uploads;
    // counters and the pad's state (the stored and the shown picture too) stay.
    void clearRecords();

    // Runs once, at the process's first hid_* call: the preloaded library opens
    // its control channel there, so wrappers that merely inherit LD_PRELOAD
    // (timeout, xvfb-run, shells) never take the socket.
    void setFirstHidCallHook(std::function<void()> hook);

    // Entry points of the hid_* functions.
    hid_device_info* hidEnumerate(unsigned short vendorId, unsigned short productId);
    void hidFreeEnumeration(hid_device_info* devices);
    hid_device* hidOpenPath(const char* path);
    int hidSetNonblocking(hid_device* device, int nonblock);
    int hidRead(hid_device* device, unsigned char* data, size_t length);
    int hidWrite(hid_device* device, const unsigned char* data, size_t length);
    const wchar_t* hidError(hid_device* device);
    void hidClose(hid_device* device);
    int hidExit();

private:
    enum class ReportKind {
        Frame,
        Pen,
        ImagePacket,
        Raw
    };
    struct QueuedReport
    {
        QByteArray bytes;
        ReportKind kind;
        // Not readable before then: a paced pen report.
        std::chrono::steady_clock::time_point notBefore{};
    };
    struct Upload
    {
        uint8_t command = 0;
        uint8_t ackCode = 0;
        uint8_t doneCode = 0;
        uint32_t size = 0;
        int packetsExpected = 0;
        int packetsReceived = 0;
        bool ackDelivered = false;
        bool earlyDataReported = false;
        int unplugAfterPacket = 0; // 0: the pad stays
        QByteArray data;
    };

    VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void noteHidCall();
    void resetLocked();
    void unplugLocked();
    bool takeCheckByteCorruptionLocked();
    void queueFrameLocked(uint8_t code, const uint8_t (&params)[4]);
    void queueReplyLocked(uint8_t code);
    void queueImageAnnouncementLocked(uint8_t code, const QByteArray& file);
    QByteArray signatureImageLocked() const;
    void protocolErrorLocked(const QString& text);
    hid_device* findHandleLocked(hid_device* device, const char* call);
    void noteDeliveredLocked(const QueuedReport& report);
    bool checkEnvelopeLocked(const unsigned char* data, size_t length);
    void receiveReportLocked(const uint8_t* payload);
    int queuedImagePacketsLocked() const;
    void receiveCommandLocked(const uint8_t* frame);
    void acknowledgeImageLocked();
    void startUploadLocked(const CommandRule& rule, const uint8_t* frame);
    void receiveUploadPacketLocked(const uint8_t* payload);
    void finishUploadLocked();

    std::function<void()> m_firstHidCallHook;
    std::once_flag m_firstHidCall;
    mutable std::mutex m_mutex;
    struct HotplugWatcher
    {
        int readFd = -1;
        int writeFd = -1;
        std::deque<bool> events;
    };
    std::vector<HotplugWatcher> m_hotplugWatchers;
    void announceHotplugLocked(bool arrived);
    std::condition_variable m_commandArrived;

    bool m_attached = true;
    bool m_autoReply = true;
    int m_readsUntilUnplug = -1;
    int m_writesUntilUnplug = -1;
    std::optional<int> m_unplugAtUploadPacket;
    bool m_failNextWrite = false;
    int m_openError = 0;
    std::wstring m_openErrorText;
    int m_corruptCheckBytes = 0;
    int m_sequenceSkip = 0;
    int m_reportPacingMs = 0;
    int m_imageTruncation = -1;

    std::deque<QueuedReport> m_input;
    uint8_t m_nextSequence = 0;
    std::vector<Stroke> m_strokes;
    bool m_strokesConfirmed = false;
    QByteArray m_signatureOverride;
    QByteArray m_pendingImage;
    bool m_announcementDelivered = false;
    std::optional<Upload> m_upload;

    QList<QByteArray> m_outputReports;
    QList<QByteArray> m_commands;
    QStringList m_protocolErrors;
    QByteArray m_lastUpload;
    uint8_t m_lastUploadCommand = 0;
    QList<UploadedFile> m_uploads;
    QByteArray m_storedPicture;
    QByteArray m_shownPicture;
    int m_openCount = 0;
    int m_closeCount = 0;
    int m_exitCount = 0;
    int m_readCount = 0;

    std::vector<std::unique_ptr<hid_device>> m_handles; // kept for the process's life, so stale handles stay checkable
    const wchar_t* m_globalError = nullptr;
};

} // namespace vpad
