#include "WindowMessageReceiver.h"

#include "MessageWindowWin.h"

#include <QDebug>

#include <windows.h>

#include <string>

// The system delivers the messages to a hidden window of this thread, whose
// procedure hands them to the handler while Qt's event loop runs. The name is
// held by a mutex of the session, so a second process finds it taken.

WindowMessageReceiver::WindowMessageReceiver(QObject* parent)
    : QObject(parent)
{
}

WindowMessageReceiver::~WindowMessageReceiver()
{
    delete static_cast<MessageWindow*>(m_window);
    if (m_nameMutex)
        CloseHandle(static_cast<HANDLE>(m_nameMutex));
}

bool WindowMessageReceiver::publish(const QString& name, Handler handler)
{
    const PublishResult claimed = claim(name);
    if (claimed == PublishResult::NameOwned)
        qWarning().noquote() << QStringLiteral("winmsg: \"%1\" is owned by a running window; not publishing").arg(name);
    if (claimed != PublishResult::Published)
        return false;
    serve(std::move(handler));
    return true;
}

WindowMessageReceiver::PublishResult WindowMessageReceiver::claim(const QString& name)
{
    if (m_nameMutex)
        return PublishResult::Failed;
    const std::wstring mutexName = L"Local\\winmsg-" + name.toStdWString();
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex) {
        qWarning().noquote() << QStringLiteral("winmsg: cannot claim \"%1\": error %2").arg(name).arg(GetLastError());
        return PublishResult::Failed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return PublishResult::NameOwned;
    }
    m_nameMutex = mutex;
    m_name = name;
    return PublishResult::Published;
}

void WindowMessageReceiver::serve(Handler handler)
{
    if (!m_nameMutex || m_window)
        return;
    m_handler = std::move(handler);
    auto* window = new MessageWindow(m_name.toStdWString(), [this](MSG& message, long& result) {
        return m_handler(QByteArrayLiteral("windows_generic_MSG"), &message, &result);
    });
    if (!window->handle())
        qWarning().noquote()
            << QStringLiteral("winmsg: cannot make the window \"%1\": error %2").arg(m_name).arg(window->lastError());
    m_window = window;
}
