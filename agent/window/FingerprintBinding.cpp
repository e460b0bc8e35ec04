// The window's use of the fingerprint module; the binding itself is host integration.

#include "USBHIDWidget.h"

#include "FingerprintModuleBinding.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

std::atomic<bool> g_fingerprintFirstImage{false};

void USBHIDWidget::loadFingerprintModule()
{
    const QString path = QCoreApplication::applicationDirPath() + '/' + kFingerprintLibraryName;
    qDebug().noquote() << path;
    const FingerprintModuleBinding binding = bindFingerprintModule(path);
    if (!binding.loaded) {
        QMessageBox::information(nullptr, QStringLiteral("NO"), binding.loadError);
        return;
    }
    m_openFigCom = binding.openFigCom;
    m_quitFigCom = binding.quitFigCom;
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
    qDebug().noquote().nospace() << caller << result;
}

void USBHIDWidget::stopFingerprintCapture(const QString& caller)
{
    if (!m_quitFigCom) {
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, nothing to stop");
        return;
    }
    const int result = m_quitFigCom();
    qDebug().noquote().nospace() << caller << result;
}

// Runs on the module's thread. Storing and announcing the capture comes with host messaging.
void USBHIDWidget::fingerCallFunction(int result, const char* image1, int length1, const char* image2,
                                      int length2)
{
    QDebug line = qDebug().noquote();
    line << "USBHIDWidget::fingerCallFunction:" << result;
    // Quoted, so the encoded bytes show escaped rather than raw.
    line.quote() << fingerprintBufferText(image1, length1) << length1 << fingerprintBufferText(image2, length2)
                 << length2;
}
