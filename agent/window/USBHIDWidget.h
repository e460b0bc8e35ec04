#pragma once
// The main window: a service console for the pad that normally stays hidden.
// It talks to the link worker only through the worker's requests and signals.

#include "FingerprintModule.h"
#include "ScreenType.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>

class HandWriteWidget;
class QImage;
class QThread;
class QTimer;
class QTranslator;
class usbThread;
class HostNoticeSender;
class WindowMessageReceiver;

namespace host {
class RequestService;
class WebDoor;
struct Ticket;
} // namespace host

namespace Ui {
class USBHIDWidget;
}

class USBHIDWidget : public QWidget
{
    Q_OBJECT

public:
    explicit USBHIDWidget(QWidget* parent = nullptr);
    ~USBHIDWidget() override;

    // "yyyy.MM.dd hh:mm:ss message" into the activity log and the debug channel.
    void appendLog(const QString& message);
    // The same from any thread: the entry is made on the window's thread.
    void appendLogFromAnyThread(const QString& message);

    // Serves host messages on a receiver that already holds the window's name
    // ("padagent"); the window takes the receiver over.
    void publishToHosts(WindowMessageReceiver* claimed);
    // Opens the web door when the settings allow a page origin; a door that
    // cannot listen is logged and padagent runs on without it.
    void openWebDoor();
    // The hidden window as a service console, in front on the current desktop.
    // Closing it hides it again.
    void showConsole();
    // One notice to the host's "PrintDlg" window; safe from any thread, never
    // waits on the host (sent in order from a thread of its own).
    void notifyHost(int notice);
    // Where every door hands its requests and hears their outcomes.
    host::RequestService* requests() const { return m_requests; }

    // Handed to the fingerprint module, which calls it without any context.
    static void fingerCallFunction(int result, const char* image1, int length1, const char* image2, int length2);

signals:
    void sg_usbThread();
    void sgCloseMess();
    void sgImage(QString path);

private slots:
    // The console's buttons; their numbers are fixed by the form.
    //   pushButton     fetch the signature image   | pushButton_11  upload a boot logo
    //   pushButton_2   upload a picture            | pushButton_12  compose fingerprint and signature
    //   pushButton_3   show the uploaded picture   | pushButton_13  connect
    //   pushButton_4   sign (Chinese screen)       | pushButton_14  disconnect
    //   pushButton_5   screen off                  | pushButton_15  English signing screen
    //   pushButton_6   capture a fingerprint       | pushButton_16  whiteboard screen
    //                  (the module's second image) | pushButton_17  screen on
    //   pushButton_7   restart the pad             | pushButton_18  mirroring off
    //   pushButton_8   stop the fingerprint module | pushButton_19  French screen (menu picture)
    //   pushButton_9   ask to sign again           | pushButton_20  capture a fingerprint (first image)
    //   pushButton_10  mirroring on                | createBtn      send the signing form
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_7_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_8_clicked();
    void on_pushButton_9_clicked();
    void on_pushButton_10_clicked();
    void on_pushButton_11_clicked();
    void on_pushButton_12_clicked();
    void on_pushButton_13_clicked();
    void on_pushButton_14_clicked();
    void closeWidget();
    void disposeUSBHIDWinFail(bool isOK);
    bool dateOfInspection(QString& tmpTime);
    void on_createBtn_clicked();
    void on_pushButton_15_clicked();
    void on_pushButton_16_clicked();
    void on_pushButton_17_clicked();
    void on_pushButton_18_clicked();
    void on_pushButton_20_clicked();
    void on_pushButton_19_clicked();
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    friend class TestUSBHIDWidget;
    friend class TestWindowMirror;
    friend class TestHostMessaging;
    friend class TestImageRequests;

    void setButtonsEnabled(bool on);
    void resetFlags();
    void connectWorker();
    void connectWorkerReports();
    void connectRequestService();
    void startRequestedWork(const host::Ticket& ticket);
    void endLiveMirroring(const host::Ticket& ticket);
    void loadFingerprintModule();
    void showModuleProblems(QStringList problems);
    void startFingerprintCapture(const QString& caller);
    void stopFingerprintCapture(const QString& caller);
    void requestScreen(int screenType);
    void logImageReception(bool start);

    // Mirror panel: dresses the panel like the pad screen it imitates.
    void setMirrorPanel(int panelMode);
    void switchUiLanguage(int index);

    // The file dialog and the pad's limits; empty when nothing is to be sent.
    QString choosePadPicture(const QString& sizeText, QWidget* boxParent);

    void onFingerprintImage(const QString& path);
    void makeFingerprintShowTimer();
    bool centerFingerprint(const QImage& fingerprint);
    int composeFingerprintSignature(QImage first, QImage second);

    void handleResponse(int code, QByteArray data);
    void onSignatureSaved(const QString& path);
    void stampSignedForm();
    void fetchAfterConfirmation();

    Ui::USBHIDWidget* ui = nullptr;
    QThread* m_thread = nullptr;
    usbThread* m_usbThread = nullptr;
    HandWriteWidget* m_handWrite = nullptr;
    QTranslator* m_translator = nullptr;
    int m_screenType = screens::NoScreen;
    bool m_mirrorOn = false;
    bool m_formShown = false;
    bool m_useFormImage = false;
    bool m_confirmSeen = false;
    bool m_formSending = false;
    bool m_imageRequested = false;
    bool m_showAfterUpload = false;
    // Shows the centred fingerprint once its upload is through; a lost link
    // stops it, so the request never reaches the pad of a later connection.
    QTimer* m_showFingerprintTimer = nullptr;
    OpenFigComFunction m_openFigCom = nullptr;
    QuitFigComFunction m_quitFigCom = nullptr;
    bool m_moduleInstalled = false; // the module's file is there (it comes with the reader)
    bool m_captureStarted = false;  // stopped when the window goes
    QString m_picturePath;
    WindowMessageReceiver* m_hostMessages = nullptr;
    HostNoticeSender* m_hostNotices = nullptr;
    host::RequestService* m_requests = nullptr;
    host::WebDoor* m_webDoor = nullptr;
    // The live or ink request that switched mirroring on, to switch it off at its end.
    quint64 m_liveMirrorTicket = 0;
    // The fetch a confirmation schedules while mirroring; a lost link stops it.
    QTimer* m_fetchTimer = nullptr;
    // Counts the link's closes: work that lets events run in between tells by
    // it whether the link it began on is still the one.
    quint64 m_linkGeneration = 0;
};

// The one window, for the fingerprint callback, which may come on the module's
// thread at any moment: set by the window's constructor, cleared first thing by
// its destructor, and read and written under g_windowLock.
extern USBHIDWidget* g_window;
extern QMutex g_windowLock;
// Which rendering the fingerprint callback keeps: true the module's first, false
// its second. Set on the GUI thread, read on the module's thread.
extern std::atomic<bool> g_fingerprintFirstImage;
