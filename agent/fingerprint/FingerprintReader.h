#pragma once
// The fingerprint reader: the module that comes with it (loaded once, never
// unloaded), the captures it runs, and what becomes of each fingerprint it
// delivers: the host's file, or the bytes for a door that wants them back.

#include "FingerprintModule.h"
#include "ResultTarget.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace fingerprint {

// One delivered fingerprint: the file written (or the bytes handed back), or
// why nothing was written.
struct Capture
{
    QString path;
    QByteArray bytes{};
    QString problem{};
    // The request the bytes were handed back for; 0 for a file.
    quint64 request = 0;
    bool written() const { return problem.isEmpty(); }
};

class FingerprintReader : public QObject
{
    Q_OBJECT
public:
    explicit FingerprintReader(QObject* parent = nullptr);
    // From here on a late callback of the module finds no reader; a started
    // capture is stopped.
    ~FingerprintReader() override;

    // Binds the module at path. Not installed is no fault; a module that does
    // not load or lacks a function is, and moduleProblems says so.
    void load(const QString& path);
    bool installed() const { return m_installed; }
    // Which of the module's renderings the running capture keeps.
    bool firstImage() const { return m_firstImage; }
    bool handsBack() const { return m_handBackTo != 0; }

    // caller names the console button or request for the debug line.
    void start(bool firstImage, const ResultTarget& target, const QString& caller);
    // Where fingerprints go from now on.
    void setTarget(const ResultTarget& target) { m_handBackTo = target.handBack ? target.request : 0; }
    void stop(const QString& caller);

    // Handed to the module, which calls it on a thread of its own.
    static void moduleCallback(int result, const char* image1, int length1, const char* image2, int length2);

signals:
    // For the activity log, on the reader's thread.
    void logLine(const QString& line);
    void moduleProblems(const QStringList& problems);
    // From the module's thread; a queued connection brings it home.
    void captured(const fingerprint::Capture& capture);

private:
    void deliver(const QByteArray& rendering);

    OpenFigComFunction m_openFigCom = nullptr;
    QuitFigComFunction m_quitFigCom = nullptr;
    bool m_installed = false;
    bool m_captureStarted = false;
    // Set on the reader's thread, read on the module's.
    // The request fingerprints are handed back to; 0: the host's file.
    std::atomic<quint64> m_handBackTo{0};
    std::atomic<bool> m_firstImage{false};
};

} // namespace fingerprint

Q_DECLARE_METATYPE(fingerprint::Capture)
