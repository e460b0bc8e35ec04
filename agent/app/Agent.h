#pragma once
// The composition root: padagent's rooms made and wired, nothing else. The
// request service, the signing session below the window, the doors on the
// service, and the window drawing what the session announces. The window owns
// none of them.

#include <QObject>

#include <memory>

class USBHIDWidget;
class WindowMessageReceiver;

namespace requests {
class RequestService;
}
namespace session {
class SigningSession;
}
namespace windowmessage {
class WindowMessageDoor;
}
namespace web {
class WebDoor;
}
namespace dbus {
class DbusDoor;
}

namespace app {

class Agent
{
public:
    // Everything made and wired; the session asks for the pad at once.
    Agent();
    // The window goes first, the session (and with it the link thread) last
    // but for the service.
    ~Agent();

    USBHIDWidget* window() const { return m_window.get(); }
    requests::RequestService* requests() const { return m_requests.get(); }
    session::SigningSession* session() const { return m_session.get(); }
    windowmessage::WindowMessageDoor* windowMessages() const { return m_windowMessages.get(); }

    // Serves host messages on a receiver that already holds the agent's name.
    void publishToHosts(WindowMessageReceiver* claimed);
    // Opens the web door when the settings allow a page origin; a door that
    // cannot listen is logged and padagent runs on without it.
    void openWebDoor();
    // Opens the D-Bus door where there is a session bus, unless the settings
    // switch it off; a name already taken is logged and padagent runs on
    // without the door.
    void openDbusDoor();

private:
    std::unique_ptr<requests::RequestService> m_requests;
    std::unique_ptr<session::SigningSession> m_session;
    std::unique_ptr<windowmessage::WindowMessageDoor> m_windowMessages;
    std::unique_ptr<web::WebDoor> m_webDoor;
    std::unique_ptr<dbus::DbusDoor> m_dbusDoor;
    std::unique_ptr<USBHIDWidget> m_window;
};

} // namespace app
