#include "WindowMessageReceiver.h"

#include <QDebug>

#include <windows.h>

#include <string>

// Windows delivers window messages to the window's nativeEvent by itself. The
// name is held by a mutex of the session, so a second process finds it taken.

WindowMessageReceiver::WindowMessageReceiver(QObject* parent)
    : QObject(parent)
{
}

WindowMessageReceiver::~WindowMessageReceiver()
{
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
    m_handler = std::move(handler);
}
