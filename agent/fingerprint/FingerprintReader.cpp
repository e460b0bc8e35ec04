#include "FingerprintReader.h"

#include "FingerprintFile.h"
#include "FingerprintModuleBinding.h"
#include "HostRequest.h"

#include <QDebug>
#include <QMutexLocker>

namespace fingerprint {

namespace {

const QString kNoModuleInstalled = QStringLiteral("No fingerprint module is installed");

// The one reader, for the module's callback, which comes without context at
// any moment: set by the constructor, cleared first thing by the destructor,
// read and written under g_readerLock.
FingerprintReader* g_reader = nullptr;
QMutex g_readerLock;

QByteArray bufferBytes(const char* buffer, int length)
{
    return buffer && length > 0 ? QByteArray(buffer, length) : QByteArray();
}

} // namespace

FingerprintReader::FingerprintReader(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<fingerprint::Capture>();
    QMutexLocker lock(&g_readerLock);
    g_reader = this;
}

FingerprintReader::~FingerprintReader()
{
    {
        QMutexLocker lock(&g_readerLock);
        if (g_reader == this)
            g_reader = nullptr;
    }
    if (m_captureStarted)
        stop(QStringLiteral("USBHIDWidget::~USBHIDWidget(): "));
}

void FingerprintReader::load(const QString& path)
{
    const FingerprintModuleBinding binding = bindFingerprintModule(path);
    m_installed = binding.installed;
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
    if (!problems.isEmpty())
        emit moduleProblems(problems);
}

void FingerprintReader::start(bool firstImage, const ResultTarget& target, const QString& caller)
{
    m_firstImage = firstImage;
    setTarget(target);
    if (!m_openFigCom) {
        if (!m_installed)
            emit logLine(kNoModuleInstalled);
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, no capture started");
        return;
    }
    const int result = m_openFigCom(&FingerprintReader::moduleCallback);
    m_captureStarted = true;
    qDebug().noquote().nospace() << caller << result;
}

void FingerprintReader::stop(const QString& caller)
{
    if (!m_quitFigCom) {
        if (!m_installed)
            emit logLine(kNoModuleInstalled);
        qDebug().noquote() << caller + QStringLiteral("fingerprint module not bound, nothing to stop");
        return;
    }
    const int result = m_quitFigCom();
    m_captureStarted = false;
    qDebug().noquote().nospace() << caller << result;
}

// Runs on the module's thread. The reader stays locked while the fingerprint
// is written and announced, so it cannot go away meanwhile.
void FingerprintReader::moduleCallback(int result, const char* image1, int length1, const char* image2, int length2)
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
    QMutexLocker lock(&g_readerLock);
    if (!g_reader) {
        qDebug().noquote() << QStringLiteral("指纹到达时窗口已关闭，未保存");
        return;
    }
    // Copied at once: the buffers live only during this call.
    g_reader->deliver(g_reader->m_firstImage ? bufferBytes(image1, length1) : bufferBytes(image2, length2));
}

void FingerprintReader::deliver(const QByteArray& rendering)
{
    if (const quint64 request = m_handBackTo) {
        emit captured(Capture{QString(), rendering, QString(), request});
        return;
    }
    const FingerprintFile file = writeFingerprintFile(hostRequest(), rendering);
    emit captured(Capture{file.path, QByteArray(), file.problem});
}

} // namespace fingerprint
