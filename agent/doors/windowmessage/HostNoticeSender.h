#pragma once

#include <QByteArray>
#include <QObject>

class QThread;

// Sends the notices to the host's "PrintDlg" window from a thread of its own,
// one at a time and in the order they were posted, each with the message
// layer's own time limit. Whoever posts never waits on the host.
class HostNoticeSender : public QObject
{
    Q_OBJECT
public:
    explicit HostNoticeSender(QObject* parent = nullptr);
    // Waits for the notice being sent; those still queued are dropped.
    ~HostNoticeSender() override;

    // Safe from any thread; returns at once. text: the notice's data, sent
    // with a terminating zero.
    void post(int notice, const QByteArray& text = QByteArrayLiteral("test"));

private:
    QThread* m_thread;
    QObject* m_sender; // lives on m_thread
};
