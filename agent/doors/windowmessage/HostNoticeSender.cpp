#include "HostNoticeSender.h"

#include "HostNotice.h"

#include <QThread>

HostNoticeSender::HostNoticeSender(QObject* parent)
    : QObject(parent)
    , m_thread(new QThread(this))
    , m_sender(new QObject)
{
    m_sender->moveToThread(m_thread);
    m_thread->start();
}

HostNoticeSender::~HostNoticeSender()
{
    m_thread->quit();
    m_thread->wait();
    delete m_sender;
}

void HostNoticeSender::post(int notice, const QByteArray& text)
{
    // Queued calls to one object run in the order they were made.
    QMetaObject::invokeMethod(
        m_sender, [notice, text] { sendHostNotice(notice, text.toStdString()); }, Qt::QueuedConnection);
}
