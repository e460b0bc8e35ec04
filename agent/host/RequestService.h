#pragma once
// The one way in for host requests, whichever door they come through (window
// messages, the web door), and the one way out for their outcomes. Every
// request the service takes ends with exactly one outcome: a result, a
// failure, or another request that took over first.

#include "HostRequest.h"
#include "InkRecording.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace host {

// Where a request came from. Console: no request at all, the technician's own
// buttons; their results are still announced, under the host's last names.
enum class Door {
    Console,
    WindowMessage,
    Web,
};

struct DoorRequest
{
    int kind = SignFirst;
    QString drive;
    QString baseName;
    Door door = Door::WindowMessage;
    // The signer's pen live, for a signature: the pad mirrors while it lasts.
    bool live = false;
    // See HostRequest::folder.
    QString folder{};
    // The signer's strokes as InkML with the signature; the pad mirrors meanwhile.
    bool ink = false;
};

// Names one request in the outcomes; id 0 with Door::Console when a result
// belongs to no request.
struct Ticket
{
    quint64 id = 0;
    Door door = Door::Console;
    int kind = 0;
    bool live = false;
    bool ink = false;
};

bool isSignatureKind(int kind);
bool isRequestKind(int kind);

// Lives on the GUI thread. The outcome calls may come from any thread; the
// outcome signals are always emitted on the service's thread, in the order
// the outcomes were reported.
class RequestService : public QObject
{
    Q_OBJECT
public:
    explicit RequestService(QObject* parent = nullptr);

    // Stores the request as the host's last one and asks for the work; a
    // request still running is superseded first. A kind that is no request
    // (see isRequestKind) is refused with ticket id 0.
    Ticket submit(const DoorRequest& request);
    // The names alone, for the result files from now on; a running request
    // from another door loses them, so it is superseded.
    void takeOverNames(const QString& drive, const QString& baseName);

    bool busy() const { return m_current.id != 0; }
    Ticket current() const { return m_current; }
    // Whether the link to the pad is open, as the window last heard.
    void setPadConnected(bool connected) { m_padConnected = connected; }
    bool padConnected() const { return m_padConnected; }
    // PadAbsent, PadBusy (a request is running) or PadConnected.
    PadStatusReply padStatus() const;

    void reportSignatureSaved(const QString& path);
    void reportFingerprintWritten(const QString& path);
    // The running request fails; without one, nothing happens.
    void reportFailure(const QString& reason);
    // A point of the signer's pen with its report's sequence number: passed on
    // while a live request runs, recorded while an ink request runs.
    void reportPen(int x, int y, int pressure, int sequence);
    // The link read the pen report with this sequence number at readAtMs on
    // penClockMs(), before passing on its points: the time the ink records.
    void reportPenRead(int sequence, qint64 readAtMs);

signals:
    void workRequested(const host::Ticket& ticket);
    void penMoved(const host::Ticket& ticket, int x, int y, int pressure);
    // The strokes of an ink request, just before its signatureSaved; the
    // service keeps nothing of them afterwards.
    void inkRecorded(const host::Ticket& ticket, const QString& inkml);
    // Something the activity log should say (never pen data).
    void logLine(const QString& line);
    void signatureSaved(const host::Ticket& ticket, const QString& path);
    void fingerprintWritten(const host::Ticket& ticket, const QString& path);
    void requestFailed(const host::Ticket& ticket, const QString& reason);
    void requestSuperseded(const host::Ticket& ticket);

private:
    void finishSignature(const QString& path);
    void finishFingerprint(const QString& path);
    void fail(const QString& reason);
    // The running request when it is of the wanted sort, and no longer running.
    Ticket takeCurrentIf(bool wanted);
    void finishInk(const Ticket& ticket, const QString& picturePath);

    Ticket m_current;
    quint64 m_lastId = 0;
    bool m_padConnected = false;
    InkRecording m_ink;
};

} // namespace host

Q_DECLARE_METATYPE(host::Ticket)
