#pragma once
// The signing session: the one room that drives the pad. It owns the link
// worker and its thread, the fingerprint reader and the ink of the running
// request. It takes the work a request asks for (the signing screen, the
// fetch after the signer confirms, the wait while mirroring, the
// fingerprint), hears the link's outcomes and pen reports directly and
// reports them to the request service. The console's buttons ask for the
// same work through here; the window only draws what the session announces.

#include "Failure.h"
#include "FingerprintReader.h"
#include "InkRecording.h"
#include "RequestService.h"
#include "ScreenType.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;
class QTimer;
class usbThread;
class TestUSBHIDWidget;
class TestWindowMirror;
class TestHostMessaging;
class TestImageRequests;
class TestSigningSession;

namespace session {

class SigningSession : public QObject
{
    Q_OBJECT
public:
    explicit SigningSession(requests::RequestService* requests, QObject* parent = nullptr);
    // Stops a started fingerprint capture, then the link thread.
    ~SigningSession() override;

    // Starts the link thread, binds the fingerprint module beside the program
    // and asks for the pad. Called once whoever draws has connected.
    void start();

    // The pad's state as the session last set it.
    bool mirrorOn() const { return m_mirrorOn; }
    int screenType() const { return m_screenType; }
    // Counts the link's closes: work that lets events run in between tells by
    // it whether the link it began on is still the one.
    quint64 linkGeneration() const { return m_linkGeneration; }

    void connectPad();
    void disconnectPad();
    // One plain command to the pad (param and data as the command wants them).
    void command(uint command, uint param, const QString& text = QString(), const QByteArray& data = QByteArray());

    // A new signature on this screen: a confirmation or image request the pad
    // left unanswered is given up.
    void beginSignature(int screenType);
    // The pad shows this screen; the value that reaches the pad is the one stored.
    void requestScreen(int screenType);
    // The signature image, once per confirmation.
    void fetchSignatureImage();
    // Mirroring toggles, as the console's two buttons always did.
    void switchMirroringOn();
    void switchMirroringOff();
    // After a signature on the signing form (or no screen at all) while
    // mirroring, the pad is back on its plain screen.
    void forgetScreen() { m_screenType = screens::NoScreen; }
    // The menu picture (the French screen) and the signing form as the pad's screens.
    void showMenuPicture(const QString& picturePath);
    void sendSigningForm(const QByteArray& jpeg);

    // firstImage: which of the module's renderings is kept. caller names the
    // console button for the debug line.
    void startFingerprint(bool firstImage, const QString& caller);
    void stopFingerprint(const QString& caller);

    // Handed to the fingerprint module by the reader this session owns.
    static void fingerprintCallback(int result, const char* image1, int length1, const char* image2, int length2);

    // The link's outcomes, as the worker announces them.
    void onConnectResult(bool ok);
    void onLinkClosed();
    void onResponse(int code, const QByteArray& data);
    void onImageSaved(const QString& path);
    void onImageHandedBack(const QByteArray& png, const ResultTarget& target);
    void onImageReception(bool start);
    void onPen(int x, int y, int pressure, int sequence);
    void onPenRead(int sequence, qint64 readAtMs);
    void onPadIdentified(const QString& manufacturer, const QString& product, const QString& serial);

signals:
    // For the activity log: one line each, in the order the work happened.
    void logLine(const QString& line);
    void linkOpened(bool ok);
    void linkClosed();
    // Every answer and report of the pad, after the session has acted on it.
    void padResponse(int code, const QByteArray& data);
    void penMoved(int x, int y, int pressure, int sequence);
    void screenRequested(int screenType);
    void mirroringSwitched(bool on);
    // The signature as saved, or as handed back to a door.
    void signatureSaved(const QString& path);
    void signatureHandedBack(const QByteArray& png);
    // A picture the pad is about to show, for the mirror panel.
    void pictureShown(const QImage& picture);
    void moduleProblems(const QStringList& problems);

private:
    void connectWorker();
    void connectRequests();
    void startRequestedWork(const requests::Ticket& ticket);
    void endRequest(const requests::Ticket& ticket, bool cancelled);
    void returnPadToIdle(const requests::Ticket& ticket);
    void fetchAfterConfirmation();
    bool runningRequestTakes(bool signature, quint64 handedBackTo) const;
    // The running request's strokes, naming the picture they belong to and the pad.
    QString inkOfTheRequest(const QByteArray& picture) const;
    void onFingerprintCaptured(const fingerprint::Capture& capture);
    void showFingerprint(const fingerprint::Capture& capture);
    void resetPadState();
    QTimer* makeSingleShot(int intervalMs);

    requests::RequestService* m_requests;
    QThread* m_thread;
    usbThread* m_usbThread;
    fingerprint::FingerprintReader* m_reader;
    ink::InkRecording m_ink;
    // The open pad as its USB enumeration names it, for the ink.
    QStringList m_padNames;
    // The request the session is working for; id 0 when none.
    requests::Ticket m_current;
    // The live or ink request that switched mirroring on, to switch it off at its end.
    quint64 m_liveMirrorTicket = 0;
    int m_screenType = screens::NoScreen;
    bool m_mirrorOn = false;
    bool m_confirmSeen = false;
    bool m_imageRequested = false;
    quint64 m_linkGeneration = 0;
    // The fetch a confirmation schedules while mirroring; a lost link stops it.
    QTimer* m_fetchTimer;
    // Shows the centred fingerprint once its upload is through; a lost link
    // stops it, so the request never reaches the pad of a later connection.
    QTimer* m_showFingerprintTimer;

    friend class ::TestUSBHIDWidget;
    friend class ::TestWindowMirror;
    friend class ::TestHostMessaging;
    friend class ::TestImageRequests;
    friend class ::TestSigningSession;
};

} // namespace session
