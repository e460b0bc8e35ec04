#include "AnsweredRun.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxWaitMs = 20000;
constexpr int kCreateWaitMs = 60000;
constexpr auto kPoll = std::chrono::milliseconds(2);

double millisecondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A viewable top-level window named "updfinish": the question box.
Window findBox(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window box = 0;
    for (unsigned i = 0; i < count && !box; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name && std::strcmp(name, "updfinish") == 0
            && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            box = children[i];
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return box;
}

Window waitForBox(Display* display, pid_t child)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBoxWaitMs);
    while (Clock::now() < deadline) {
        if (const Window box = findBox(display))
            return box;
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return 0;
        std::this_thread::sleep_for(kPoll);
    }
    return 0;
}

// Creations seen so far in the watched folder.
int drainCreations(int watch)
{
    alignas(inotify_event) char buffer[4096];
    int created = 0;
    ssize_t got;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            created += (event->mask & IN_CREATE) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return created;
}

void pressAltY(Display* display)
{
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode yes = XKeysymToKeycode(display, XK_y);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, yes, True, CurrentTime);
    XTestFakeKeyEvent(display, yes, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XFlush(display);
}

} // namespace

AnswerBench::AnswerBench()
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    m_server = ::fork();
    if (m_server == 0) {
        ::close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char number[16] = {};
    const ssize_t got = ::read(ready[0], number, sizeof number - 1);
    ::close(ready[0]);
    if (got <= 0)
        return;
    m_displayName = ":" + std::string(number, std::size_t(got));
    while (!m_displayName.empty() && (m_displayName.back() == '\n'))
        m_displayName.pop_back();
    m_display = XOpenDisplay(m_displayName.c_str());
}

AnswerBench::~AnswerBench()
{
    if (m_display)
        XCloseDisplay(m_display);
    if (m_server > 0) {
        ::kill(m_server, SIGTERM);
        ::waitpid(m_server, nullptr, 0);
    }
}

AnsweredRun AnswerBench::run(const std::filesystem::path& program, const std::filesystem::path& folder,
                             const std::string& archiveName, double readingSeconds)
{
    AnsweredRun result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", m_displayName.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("XAUTHORITY");
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execl(program.c_str(), program.c_str(), archiveName.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const Window box = waitForBox(m_display, child);
    if (!box)
        ::kill(child, SIGTERM);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    std::this_thread::sleep_for(std::chrono::duration<double>(readingSeconds));
    result.createdBeforeTheAnswer = drainCreations(watch);

    Clock::time_point exited{};
    int status = 0;
    if (box) {
        XSetInputFocus(m_display, box, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    const Clock::time_point answered = Clock::now();
    if (box)
        pressAltY(m_display);
    std::thread waiter([&] {
        ::waitpid(child, &status, 0);
        exited = Clock::now();
    });
    pollfd created{watch, POLLIN, 0};
    if (box && ::poll(&created, 1, kCreateWaitMs) == 1)
        result.firstCreatedMs = millisecondsSince(answered, Clock::now());
    waiter.join();
    ::close(watch);
    result.exitMs = millisecondsSince(answered, exited);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace bench
