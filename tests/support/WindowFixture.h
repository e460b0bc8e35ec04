#pragma once
// What the window tests share: a scratch working directory, the debug channel,
// modal message boxes closed as they appear, a window connected to the pad, and
// readers for the activity log and the frames the virtual pad received.

#include "Agent.h"
#include "DebugCapture.h"
#include "HostFrames.h"
#include "HostRequest.h"
#include "ImageFolder.h"
#include "PadProtocol.h"
#include "SigningSession.h"
#include "USBHIDWidget.h"
#include "VirtualPad.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace windowtest {

constexpr int kLinkTimeoutMs = 5000;

using DebugCapture = ::DebugCapture;

// Accepts each modal message box as soon as it is shown and remembers its title and text.
class MessageBoxCloser
{
public:
    MessageBoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_boxes << qMakePair(box->windowTitle(), box->text());
                box->accept();
            }
        });
        m_timer.start(10);
    }
    QList<QPair<QString, QString>> boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QList<QPair<QString, QString>> m_boxes;
};

// A fresh working directory with the runtime folder, as the program prepares it.
// Result files land in "../" of the working directory, so that is inside too.
class ScratchDirectory
{
public:
    ScratchDirectory()
        : m_previous(QDir::currentPath())
    {
        QDir(m_root.path()).mkpath(QStringLiteral("work/sigstash"));
        QDir::setCurrent(m_root.filePath(QStringLiteral("work")));
        g_imageFolder = QStringLiteral("./sigstash/");
    }
    ~ScratchDirectory()
    {
        QDir::setCurrent(m_previous);
        g_imageFolder.clear();
    }
    QString root() const { return m_root.path(); }

private:
    QString m_previous;
    QTemporaryDir m_root;
};

// The activity log's entries, the timestamps cut off. An entry whose message
// ends in a line feed shows as the entry followed by an empty line.
inline QStringList logEntries(const USBHIDWidget& window)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    QStringList entries;
    const QString text = window.findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
    if (text.isEmpty())
        return entries;
    for (const QString& line : text.split('\n')) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch())
            entries << line.mid(match.capturedLength());
        else if (!entries.isEmpty())
            entries.last() += '\n' + line;
        else
            entries << line; // not an entry at all: shows up in the comparison
    }
    return entries;
}

// The agent as the window's tests hold it: made and wired as the program makes
// it, and reached through its window.
class AgentWindow
{
public:
    void make() { m_agent = std::make_unique<app::Agent>(); }
    void reset() { m_agent.reset(); }
    app::Agent* agent() const { return m_agent.get(); }
    USBHIDWidget* get() const { return m_agent ? m_agent->window() : nullptr; }
    USBHIDWidget* operator->() const { return get(); }
    USBHIDWidget& operator*() const { return *get(); }
    explicit operator bool() const { return bool(m_agent); }

private:
    std::unique_ptr<app::Agent> m_agent;
};

// Whether the virtual pad answers the window's commands on its own once connected.
enum class PadReplies {
    Automatic,
    ByTheTest,
};

// A new window, connected, the pad's mirroring switched off, the start-up's
// commands and log entries out of the way.
inline void connectWindow(AgentWindow& window, PadReplies replies = PadReplies::Automatic)
{
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    window.make();
    QTRY_VERIFY(logEntries(*window).contains(QStringLiteral("连接成功!\n")));
    QVERIFY(pad.waitForCommand(pad::MirrorSwitch, kLinkTimeoutMs));
    if (replies == PadReplies::ByTheTest)
        pad.setAutoReply(false);
    pad.clearRecords();
    window->findChild<QTextEdit*>(QStringLiteral("textEdit"))->clear();
}

inline QList<QByteArray> padCommands(uint8_t code)
{
    QList<QByteArray> found;
    for (const QByteArray& frame : vpad::VirtualPad::instance().commands()) {
        if (uint8_t(frame[pad::kFrameCodeIndex]) == code)
            found << frame;
    }
    return found;
}

} // namespace windowtest
