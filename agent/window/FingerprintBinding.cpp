// The window's use of the fingerprint module; the binding itself is host integration.

#include "USBHIDWidget.h"

#include "FingerprintFile.h"
#include "FingerprintModuleBinding.h"
#include "HostContract.h"
#include "HostRequest.h"
#include "RequestService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMutexLocker>

std::atomic<bool> g_fingerprintFirstImage{false};

namespace {

const QString kNoModuleInstalled = QStringLiteral("No fingerprint module is installed");

QByteArray bufferBytes(const char* buffer, int length)
{
    return buffer && length > 0 ? QByteArray(buffer, length) : QByteArray();
}

} // namespace

void USBHIDWidget::loadFingerprintModule()
{
    const QString path = QCoreApplication::applicationDirPath() + '/' + kFingerprintLibraryName;
    const FingerprintModuleBinding binding = bindFingerprintModule(path);
    m_moduleInstalled = binding.installed;
    // Not installed is no fault: signatures work, fingerprint requests say why they do nothing.
    if (!binding.installed) {
        qDebug().noquote() << QStringLiteral("fingerprint module not installed: ") + path;
        return;
    }
    qDebug().noquote() << path;
    QStringList problems;
    if (!binding.loaded)
        problems << binding.loadError;
    m_openFigCom = binding.openFigCom;
    m_quitFigCom = binding.quitFigCom;
    if (binding.loaded && !m_quitFigCom)
        problems << QStringLiteral("Linke to Function is not OK!!!! closefig");
    if (binding.loaded && !m_openFigCom)
        problems << QStringLiteral("Linke to Function is not OK!!!! openfig");
    for (const QString& problem : problems)
        appendLog(problem);
    showModuleProblems(problems);
}

// The window is normally hidden: a box that waited for OK here would keep the
// agent from ever publishing itself or connecting. Each box shows once the
// one before it is closed, in the order found.
void USBHIDWidget::showModuleProblems(QStringList problems)
{
    if (problems.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("NO"), problems.takeFirst(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this, problems] { showModuleProblems(problems); });
    box->show();
}

void USBHIDWidget::startFingerprintCapture(const QString& caller)
{
    if (!m_openFigCom) {
        if (!m_moduleInstalled)
            appendLog(kNoModuleInstalled);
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
        if (!m_moduleInstalled)
            appendLog(kNoModuleInstalled);
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, nothing to stop");
        return;
    }
    const int result = m_quitFigCom();
    m_captureStarted = false;
    qDebug().noquote().nospace() << caller << result;
}

// Runs on the module's thread: it touches no widget. The window stays locked
// while the file is written and announced, so it cannot go away meanwhile.
void USBHIDWidget::fingerCallFunction(int result, const char* image1, int length1, const char* image2, int length2)
{
    {
        QDebug line = qDebug().noquote();
        line << "USBHIDWidget::fingerCallFunction:" << result;
        // Quoted, so the encoded bytes show escaped rather than raw.
        line.quote() << fingerprintBufferText(image1, length1) << length1 << fingerprintBufferText(image2, length2)
                     << length2;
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
        g_window->m_requests->reportFailure(QStringLiteral("fingerprint not written"));
        return;
    }
    // Announced first: the host may read its file while the picture goes to the pad.
    g_window->m_requests->reportFingerprintWritten(file.path);
    emit g_window->sgImage(file.path);
}
