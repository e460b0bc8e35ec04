#pragma once
// Listens on a Unix socket and answers control lines for the virtual pad,
// on threads of its own: no Qt event loop is needed in the host process.

#include <QByteArray>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace vpad {

class VirtualPad;

class ControlServer
{
public:
    ControlServer(VirtualPad& pad, std::string socketPath);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool start(std::string& error);
    void stop();

private:
    struct Session
    {
        std::thread thread;
        std::atomic<bool> done{false};
        int fd = -1;
    };

    bool bindSocket(std::string& error);
    void acceptLoop();
    void serve(Session& session);
    bool answerCompleteLines(int fd, QByteArray& pending);
    bool waitReadable(int fd);
    void reapFinishedSessions();

    VirtualPad& m_pad;
    const std::string m_path;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    pid_t m_owner = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_sessionsMutex;
    std::list<std::unique_ptr<Session>> m_sessions;
};

} // namespace vpad
