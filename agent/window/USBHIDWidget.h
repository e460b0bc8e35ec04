#pragma once
// The main window: a service console for the pad that normally stays hidden.
// It draws (the canvas, the mirror panel, the activity log) from what the
// signing session announces; its buttons ask the session for the work.

#include "ScreenType.h"
#include "WinMsg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class HandWriteWidget;
class QImage;
class QPixmap;
class QTranslator;

namespace session {
class SigningSession;
} // namespace session

namespace Ui {
class USBHIDWidget;
}

class USBHIDWidget : public QWidget
{
    Q_OBJECT

public:
    // Whoever takes the host's WM_COPYDATA messages; the reply value, if the
    // message has one of its own.
    using HostMessageHandler = std::function<std::optional<long>(const COPYDATASTRUCT& data)>;

    explicit USBHIDWidget(session::SigningSession* session, QWidget* parent = nullptr);
    ~USBHIDWidget() override;

    // "yyyy.MM.dd hh:mm:ss message" into the activity log and the debug channel.
    void appendLog(const QString& message);

    // The window-message door, which gets each WM_COPYDATA the window receives.
    void setHostMessageHandler(HostMessageHandler handler) { m_hostMessages = std::move(handler); }
    // A message of the window-message layer, as Qt hands the window's own on Windows.
    bool handleNativeMessage(const QByteArray& eventType, void* message, long* result);
    // The hidden window as a service console, in front on the current desktop.
    // Closing it hides it again.
    void showConsole();
    // One notice to the host's "PrintDlg" window: the window-message door sends
    // it, never waiting on the host.
    void notifyHost(int notice);

    // Handed to the fingerprint module, which calls it without any context.
    static void fingerCallFunction(int result, const char* image1, int length1, const char* image2, int length2);

signals:
    void sgCloseMess();
    void hostNoticeRequested(int notice);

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
    void connectSession();
    void showModuleProblems(QStringList problems);

    // Mirror panel: dresses the panel like the pad screen it imitates.
    void setMirrorPanel(int panelMode);
    void switchUiLanguage(int index);
    void showScreenRequested(int screenType);
    void showMirroring(bool on);

    // The file dialog and the pad's limits; empty when nothing is to be sent.
    QString choosePadPicture(const QString& sizeText, QWidget* boxParent);

    int composeFingerprintSignature(QImage first, QImage second);

    void handleResponse(int code, QByteArray data);
    void onSignatureSaved(const QString& path);
    void showSignature(const QPixmap& signature);
    void stampSignedForm();

    Ui::USBHIDWidget* ui = nullptr;
    session::SigningSession* m_session;
    HandWriteWidget* m_handWrite = nullptr;
    QTranslator* m_translator = nullptr;
    bool m_formShown = false;
    bool m_useFormImage = false;
    bool m_formSending = false;
    bool m_showAfterUpload = false;
    QString m_picturePath;
    HostMessageHandler m_hostMessages;
};
