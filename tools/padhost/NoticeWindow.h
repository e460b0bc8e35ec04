#pragma once

#include "WindowMessageReceiver.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The host's window: published under a name, it reports each WM_COPYDATA it
// receives and answers that it handled it.
class NoticeWindow : public QObject
{
    Q_OBJECT
public:
    explicit NoticeWindow(QObject* parent = nullptr);

    bool publish(const QString& name);

signals:
    void noticeReceived(quint64 kind, quint64 wParam, const QByteArray& payload);

private:
    bool handle(const QByteArray& eventType, void* message);

    WindowMessageReceiver* m_receiver;
};
