#include "WindowMessageReceiver.h"

// Windows delivers WM_COPYDATA to the window's nativeEvent by itself.

WindowMessageReceiver::WindowMessageReceiver(QObject* parent) : QObject(parent) {}

WindowMessageReceiver::~WindowMessageReceiver() = default;

bool WindowMessageReceiver::publish(const QString& name, Handler)
{
    m_name = name;
    return true;
}
