// Start-up of the preloadable virtual pad: the environment of the process it
// is loaded into decides whether the pad starts unplugged and where its
// control channel listens. The channel opens at the first hid_* call.

#include "ControlServer.h"
#include "VirtualPad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class PreloadedPad
{
public:
    PreloadedPad()
    {
        const char* absent = std::getenv("VIRTUALPAD_ABSENT");
        if (absent && std::strcmp(absent, "1") == 0)
            vpad::VirtualPad::instance().setAttached(false);
        vpad::VirtualPad::instance().setFirstHidCallHook([this] { openControlChannel(); });
    }

private:
    void openControlChannel()
    {
        const char* socketPath = std::getenv("VIRTUALPAD_CONTROL");
        if (!socketPath || !*socketPath)
            return;
        m_server = std::make_unique<vpad::ControlServer>(vpad::VirtualPad::instance(), socketPath);
        std::string error;
        if (!m_server->start(error)) {
            std::fprintf(stderr, "virtualpad: no control channel at %s: %s\n", socketPath, error.c_str());
            m_server.reset();
        }
    }

    std::unique_ptr<vpad::ControlServer> m_server;
};

PreloadedPad preloadedPad;

} // namespace
