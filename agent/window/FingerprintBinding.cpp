// Binding of the fingerprint module that sits next to the program.

#include "USBHIDWidget.h"

#include "FingerprintFile.h"
#include "ProcessValues.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QMessageBox>
#include <QMutexLocker>

#include <cstring>

std::atomic<bool> g_fingerprintFirstImage{false};

namespace {

constexpr int kFingerprintWritten = 3; // notice kind

QByteArray bufferBytes(const char* buffer, int length)
{
    return buffer && length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// The module's buffers are printed up to their first zero byte, never beyond their length.
QByteArray bufferText(const char* buffer, int length)
{
    if (!buffer || length <= 0)
        return QByteArray();
    const void* zero = std::memchr(buffer, 0, size_t(length));
    const int textLength = zero ? int(static_cast<const char*>(zero) - buffer) : length;
    return QByteArray(buffer, textLength);
}

} // namespace

// The library is never unloaded: the local QLibrary going away leaves it mapped,
// so the resolved addresses and the callback stay valid for the process's life.
void USBHIDWidget::loadFingerprintModule()
{
    const QString path = QCoreApplication::applicationDirPath() + '/' + kFingerprintLibraryName;
    qDebug().noquote() << path;
    QLibrary library(path);
    if (!library.load()) {
        QMessageBox::information(nullptr, QStringLiteral("NO"), library.errorString());
        return;
    }
    m_openFigCom = reinterpret_cast<OpenFigComFunction>(library.resolve(kOpenFigComSymbol));
    m_quitFigCom = reinterpret_cast<QuitFigComFunction>(library.resolve(kQuitFigComSymbol));
    if (!m_quitFigCom)
        QMessageBox::information(nullptr, QStringLiteral("NO"),
                                 QStringLiteral("Linke to Function is not OK!!!! closefig"));
    if (!m_openFigCom)
        QMessageBox::information(nullptr, QStringLiteral("NO"),
                                 QStringLiteral("Linke to Function is not OK!!!! openfig"));
}

void USBHIDWidget::startFingerprintCapture(const QString& caller)
{
    if (!m_openFigCom) {
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, no capture started");
        return;
    }
    const int result = m_openFigCom(&USBHIDWidget::fingerCallFunction);
    m_captureStarted = true;
    qDebug().noquote().nospace() << caller << result;
}

void USBHIDWidget::stopFingerprintCapture(const QString& caller)
{
    if (!m_quitFigCom) {
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, nothing to stop");
        return;
    }
    const int result = m_quitFigCom();
    m_captureStarted = false;
    qDebug().noquote().nospace() << caller << result;
}

// Runs on the module's thread: it touches no widget. The window stays locked
// while the file is written and announced, so it cannot go away meanwhile.
void USBHIDWidget::fingerCallFunction(int result, const char* image1, int length1, const char* image2,
                                      int length2)
{
    {
        QDebug line = qDebug().noquote();
        line << "USBHIDWidget::fingerCallFunction:" << result;
        // Quoted, so the encoded bytes show escaped rather than raw.
        line.quote() << bufferText(image1, length1) << length1 << bufferText(image2, length2) << length2;
    }
    if (result != 0)
        return;
    // Copied at once: the buffers live only during this call.
    const QByteArray rendering = g_fingerprintFirstImage ? bufferBytes(image1, length1) : bufferBytes(image2, length2);

    QMutexLocker lock(&g_windowLock);
    if (!g_window) {
        qDebug().noquote() << QStringLiteral("指纹到达时窗口已关闭，未保存");
        return;
    }
    const host::FingerprintFile file = host::writeFingerprintFile(hostRequest(), rendering);
    if (!file.written()) {
        g_window->appendLogFromAnyThread(file.problem);
        return;
    }
    emit g_window->sgImage(file.path);
    g_window->notifyHost(kFingerprintWritten);
}
