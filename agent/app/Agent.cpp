#include "Agent.h"

#include "HostContract.h"
#include "HostRequest.h"
#include "RequestService.h"
#include "SigningSession.h"
#include "USBHIDWidget.h"
#include "WindowMessageDoor.h"
#ifdef PADAGENT_WEB_DOOR
#include "WebDoor.h"
#include "WebDoorSettings.h"
#endif
#ifdef PADAGENT_DBUS_DOOR
#include "DbusDoor.h"
#include "DbusDoorSettings.h"
#endif

namespace app {

Agent::Agent()
    : m_requests(std::make_unique<requests::RequestService>())
    , m_session(std::make_unique<session::SigningSession>(m_requests.get()))
    , m_windowMessages(std::make_unique<windowmessage::WindowMessageDoor>(m_requests.get()))
    , m_window(std::make_unique<USBHIDWidget>(m_session.get()))
{
    setHostRequestKind(contract::SignFirst);
    USBHIDWidget* window = m_window.get();
    windowmessage::WindowMessageDoor* door = m_windowMessages.get();
    window->setHostMessageHandler([door](const COPYDATASTRUCT& data) { return door->take(data); });
    QObject::connect(window, &USBHIDWidget::hostNoticeRequested, door, &windowmessage::WindowMessageDoor::notifyHost);
    QObject::connect(door, &windowmessage::WindowMessageDoor::logLine, window, &USBHIDWidget::appendLog);
    m_session->start();
}

Agent::~Agent()
{
    m_window.reset();
    m_dbusDoor.reset();
    m_webDoor.reset();
    m_windowMessages.reset();
    m_session.reset();
}

void Agent::publishToHosts(WindowMessageReceiver* claimed)
{
    USBHIDWidget* window = m_window.get();
    m_windowMessages->publish(claimed, [window](const QByteArray& eventType, void* message, long* result) {
        return window->handleNativeMessage(eventType, message, result);
    });
}

void Agent::openWebDoor()
{
#ifdef PADAGENT_WEB_DOOR
    m_webDoor = std::make_unique<web::WebDoor>(m_requests.get(), web::readWebDoorSettings());
    QObject::connect(m_webDoor.get(), &web::WebDoor::logLine, m_window.get(), &USBHIDWidget::appendLog);
    m_webDoor->open();
#endif
}

void Agent::openDbusDoor()
{
#ifdef PADAGENT_DBUS_DOOR
    m_dbusDoor = std::make_unique<dbus::DbusDoor>(m_requests.get(), dbus::readDbusDoorSettings());
    dbus::DbusDoor* door = m_dbusDoor.get();
    QObject::connect(door, &dbus::DbusDoor::logLine, m_window.get(), &USBHIDWidget::appendLog);
    // The pad's coming and going reaches the service outside any request: the
    // door announces it to the session.
    QObject::connect(m_session.get(), &session::SigningSession::linkOpened, door, &dbus::DbusDoor::announceChanges);
    QObject::connect(m_session.get(), &session::SigningSession::linkClosed, door, &dbus::DbusDoor::announceChanges);
    door->open();
#endif
}

} // namespace app
