#pragma once
// The one way in for host requests, whichever door they come through, and the
// one way out for their outcomes. It names no door: each door keeps the
// tickets of the requests it handed in and listens for those alone. Every
// request the service takes ends with exactly one outcome: a result, a
// failure, or another request that took over first.

#include "Failure.h"
#include "HostContract.h"
#include "ResultTarget.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace requests {

struct Request
{
    int kind = contract::SignFirst;
    // Where the result goes: files named for the request, or the bytes back.
    ResultTarget target{};
    // The signer's pen live, for a signature: the pad mirrors while it lasts.
    bool live = false;
    // The signer's strokes as InkML with the signature; the pad mirrors meanwhile.
    bool ink = false;
};

// Names one request in the outcomes; id 0 when a result belongs to no request
// (the technician's own buttons, a re-sign on the pad).
struct Ticket
{
    quint64 id = 0;
    int kind = 0;
    bool live = false;
    bool ink = false;
    ResultTarget target{};
};

// A signature or a fingerprint: the file written (empty when the bytes were
// handed back), the bytes when handed back, and the strokes of an ink request.
struct Result
{
    QString path;
    QByteArray bytes{};
    QString inkml{};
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

    // Asks for the work; a request still running is superseded first. A kind
    // that is no request (see isRequestKind) is refused with ticket id 0.
    Ticket submit(const Request& request);
    // The running request, if any, is superseded without a new one.
    void supersede();
    // The running request with this id fails as cancelled; false when it is not the one running.
    bool cancel(quint64 id);

    bool busy() const { return m_current.id != 0; }
    Ticket current() const { return m_current; }
    // Whether the link to the pad is open, as the session last heard.
    void setPadConnected(bool connected) { m_padConnected = connected; }
    bool padConnected() const { return m_padConnected; }
    // PadAbsent, PadBusy (a request is running) or PadConnected.
    contract::PadStatusReply padStatus() const;

    void reportSignature(const Result& result);
    void reportFingerprint(const Result& result);
    // A result that belongs to no request (announced with ticket id 0): a
    // re-sign on the pad after its request ended, the console's own buttons.
    void reportSignatureOfNoRequest(const Result& result);
    void reportFingerprintOfNoRequest(const Result& result);
    // The running request fails; without one, nothing happens.
    void reportFailure(contract::Failure reason);
    // A point of the signer's pen: passed on while a live request runs.
    void reportPen(int x, int y, int pressure);
    // The signer confirmed on the pad: the running signature request's picture
    // is on its way. No outcome: the request still ends with exactly one.
    void reportConfirmed();

signals:
    void workRequested(const requests::Ticket& ticket);
    void penMoved(const requests::Ticket& ticket, int x, int y, int pressure);
    void signatureConfirmed(const requests::Ticket& ticket);
    void signatureSaved(const requests::Ticket& ticket, const requests::Result& result);
    void fingerprintWritten(const requests::Ticket& ticket, const requests::Result& result);
    void requestFailed(const requests::Ticket& ticket, contract::Failure reason);
    void requestSuperseded(const requests::Ticket& ticket);

private:
    void finishSignature(const Result& result);
    void finishFingerprint(const Result& result);
    void fail(contract::Failure reason);
    // The running request when it is of the wanted sort, and no longer running.
    Ticket takeCurrentIf(bool wanted);

    Ticket m_current;
    quint64 m_lastId = 0;
    bool m_padConnected = false;
};

} // namespace requests

Q_DECLARE_METATYPE(requests::Ticket)
Q_DECLARE_METATYPE(requests::Result)
