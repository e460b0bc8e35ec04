// Stand-in for the fingerprint reader's module: each capture runs on a thread
// of its own and, after a delay, hands two renderings of a synthetic finger to
// the callback. The environment decides the result, the delay and whether a
// capture calls back at all (see README.md).

#include "CaptureSettings.h"
#include "FingerprintModule.h"
#include "FingerprintRendering.h"

#include <QFile>
#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Stop request shared between one capture thread and whoever ends it.
class StopSignal
{
public:
    void request()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requested = true;
        }
        m_wake.notify_all();
    }

    // True when stopped before the time was up.
    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, time, [this] { return m_requested; });
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_requested; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
};

struct Capture
{
    std::thread thread;
    std::shared_ptr<StopSignal> stop;
};

// The file's bytes as they are, or the synthetic finger when no file is named.
// A file that cannot be read gives an empty rendering.
QByteArray rendering(const QString& path, const FingerPose& pose)
{
    if (path.isEmpty())
        return renderFingerprintPng(pose);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void runCapture(FingerCallback callback, CaptureSettings settings, std::shared_ptr<StopSignal> stop)
{
    const QByteArray first = rendering(settings.firstImagePath, {});
    const QByteArray second = rendering(settings.secondImagePath, {7.0, 12.0, -9.0});

    if (!settings.callsBack) {
        stop->wait();
        return;
    }
    if (stop->waitFor(settings.delay))
        return;
    if (settings.result != 0) {
        callback(settings.result, "", 0, "", 0);
        return;
    }
    callback(0, first.constData(), first.size(), second.constData(), second.size());
}

// Once this returns, the capture's callback is neither running nor coming,
// unless this is called from inside that very callback, which cannot wait for itself.
void endCapture(Capture capture)
{
    if (!capture.thread.joinable())
        return;
    capture.stop->request();
    if (capture.thread.get_id() == std::this_thread::get_id())
        capture.thread.detach();
    else
        capture.thread.join();
}

// Every capture taken out of the session is ended by whoever took it, outside
// the lock, so a callback may call back into the module without a deadlock.
class CaptureSession
{
public:
    ~CaptureSession() { endCapture(exchange({})); }

    int open(FingerCallback callback)
    {
        Capture next;
        next.stop = std::make_shared<StopSignal>();
        next.thread = std::thread(runCapture, callback, CaptureSettings::fromEnvironment(), next.stop);
        endCapture(exchange(std::move(next)));
        return 0;
    }

    int quit()
    {
        endCapture(exchange({}));
        return 0;
    }

private:
    Capture exchange(Capture next)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_current, next);
        return next;
    }

    std::mutex m_mutex;
    Capture m_current;
};

CaptureSession& session()
{
    static CaptureSession instance;
    return instance;
}

} // namespace

extern "C" Q_DECL_EXPORT int OpenFigCom(FingerCallback callback)
{
    return session().open(callback);
}

extern "C" Q_DECL_EXPORT int QuitFigCom()
{
    return session().quit();
}
