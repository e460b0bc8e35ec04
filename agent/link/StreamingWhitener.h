#pragma once
// Decodes, whitens and re-encodes the signature PNG while its packets arrive,
// on a thread of its own so that the link thread keeps reading one packet per
// tick; after the last packet only that packet's rows are left to do. An
// image it cannot stream (no PNG, interlaced, not 8-bit RGB or RGBA, a
// transparent colour key) it gives up on, and the whole-file path takes it;
// so it does with one larger than the pad's screen, at its header, which the
// whole-file path then refuses.

#include <QByteArray>
#include <QByteArrayList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class StreamingWhitener
{
public:
    StreamingWhitener();
    ~StreamingWhitener();

    // Drops any image in progress; the bytes fed next start a new one.
    void start();
    void feed(const char* data, int size);
    // Waits for the bytes fed so far to be done. The whitened PNG when they
    // made a whole image; empty when it is incomplete or could not be streamed.
    QByteArray finish();

    // The libpng reader and writer; opaque, public only for their callbacks.
    struct Pipeline;

private:
    void run();
    void stop();

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArrayList m_pending; // guarded by m_mutex
    bool m_closed = false;    // guarded by m_mutex
    QByteArray m_result;      // written by the worker, read after it has ended
};
