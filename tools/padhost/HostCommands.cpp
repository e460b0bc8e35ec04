/*
 * Carries out padhost's commands, each returning the exit status, with results on stdout and
 * complaints on stderr. Sending alone and asking for the status block until the reply is there and
 * publish no window. Listening and requesting publish a NoticeWindow first and then run the event
 * loop, during which notices arrive. A request also sends from a second thread and ends when reply
 * and notice are both in, or earlier on a failure, the timeout or a quit.
 */
#include "HostCommands.h"

#include "HostContract.h"

#include "NoticeWindow.h"
#include "RequestSender.h"
#include "ResultFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

namespace {

// Lines written here end with Qt::endl, which flushes, so a reader on a pipe gets each one as soon
// as it is printed.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

void fail(const QString& message)
{
    err() << "padhost: " << message << Qt::endl;
}

// Works on bytes, not on decoded text, so a payload that is not valid UTF-8 can still be shown:
// the bytes 41 0A 00 become A\x0a\0, and a UTF-8 character beyond ASCII becomes one \x group per
// byte.
QString escaped(const QByteArray& bytes)
{
    QString text;
    for (const char byte : bytes) {
        // Unsigned, so that bytes from 0x80 up print as two hex digits and not as a negative
        // number.
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0)
            text += QStringLiteral("\\0");
        else if (byte == '"' || byte == '\\')
            text += QStringLiteral("\\") + QLatin1Char(byte);
        else if (value >= 0x20 && value < 0x7F)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// For failures only: whatever is not NoWindow gets the second text.
QString describeOutcome(SendOutcome outcome, const QString& target)
{
    if (outcome == SendOutcome::NoWindow)
        return QStringLiteral("no window \"%1\" (is it running?)").arg(target);
    return QStringLiteral("\"%1\" did not handle the request (reply 0, or no reply within 5 s)").arg(target);
}

bool publishOrFail(NoticeWindow* window, const QString& name)
{
    if (window->publish(name))
        return true;
    fail(QStringLiteral("cannot publish the window \"%1\"").arg(name));
    return false;
}

} // namespace

int runListen(const QString& name, int timeoutSeconds)
{
    NoticeWindow window;
    if (!publishOrFail(&window, name))
        return exitstatus::kFailure;
    QObject::connect(&window, &NoticeWindow::noticeReceived,
                     [](quint64 kind, quint64 wParam, const QByteArray& payload) {
                         out() << QStringLiteral("notice kind=%1 wParam=%2 payload=\"%3\" (%4 bytes)")
                                      .arg(kind)
                                      .arg(wParam)
                                      .arg(escaped(payload))
                                      .arg(payload.size())
                               << Qt::endl;
                     });
    // With 0 no timer is set and the loop runs until something else quits the application, such as
    // a termination signal. Both ends count as success.
    if (timeoutSeconds > 0)
        QTimer::singleShot(timeoutSeconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return exitstatus::kSuccess;
}

int runSend(const RequestCommand& request)
{
    const SendOutcome outcome = sendRequest(request.target, request.kind, request.payload);
    if (outcome != SendOutcome::Handled) {
        fail(describeOutcome(outcome, request.target));
        return exitstatus::kFailure;
    }
    out() << "reply 1" << Qt::endl;
    return exitstatus::kSuccess;
}

int runRequest(const RequestCommand& request)
{
    NoticeWindow window;
    if (!publishOrFail(&window, request.ownName))
        return exitstatus::kFailure;
    const quint64 expectedNotice = resultfile::noticeFor(request.kind);
    // With the working folder /srv/agent and the payload ";A17", kind 1 gives
    // /srv/agent/../A17_sig.png, which cleanPath shortens to /srv/A17_sig.png.
    const QString resultPath = QDir::cleanPath(
        QDir(request.workdir).absoluteFilePath(resultfile::relativePath(request.kind, request.payload)));
    const QString inkRelative = resultfile::inkRelativePath(request.kind, request.payload);
    const QString inkPath =
        inkRelative.isEmpty() ? QString() : QDir::cleanPath(QDir(request.workdir).absoluteFilePath(inkRelative));
    int status = exitstatus::kFailure; // also when a signal ends the wait
    bool handled = false;
    bool noticed = false;
    bool finished = false;
    // The first outcome wins: a timeout or a reply that comes after it changes neither the status
    // nor the message.
    const auto finish = [&](int code, const QString& message) {
        if (finished)
            return;
        finished = true;
        if (!message.isEmpty())
            fail(message);
        status = code;
        QCoreApplication::quit();
    };
    // Reply and notice may come in either order, so both handlers call this, and it goes on only
    // once the second of them is in.
    const auto finishWhenBoth = [&] {
        if (!handled || !noticed)
            return;
        if (!QFileInfo::exists(resultPath)) {
            finish(exitstatus::kFailure,
                   QStringLiteral("notice %1 came but \"%2\" does not exist").arg(expectedNotice).arg(resultPath));
            return;
        }
        // Printed before the strokes are looked for, so a missing InkML still leaves the picture's
        // path on stdout, though the status is then 1.
        out() << resultPath << Qt::endl;
        // The strokes come with the picture, or the agent said why not.
        if (!inkPath.isEmpty() && !QFileInfo::exists(inkPath)) {
            finish(exitstatus::kFailure, QStringLiteral("\"%1\" does not exist").arg(inkPath));
            return;
        }
        if (!inkPath.isEmpty())
            out() << inkPath << Qt::endl;
        finish(exitstatus::kSuccess, QString());
    };
    QObject::connect(&window, &NoticeWindow::noticeReceived, [&](quint64 kind, quint64, const QByteArray& data) {
        // Only a host that asked with the option "failures" hears of them.
        if (kind == contract::RequestFailed) {
            finish(exitstatus::kFailure,
                   QStringLiteral("the request failed: %1").arg(QString::fromUtf8(data.left(data.indexOf('\0')))));
            return;
        }
        // Another kind of notice does not end the wait; the timeout keeps running.
        if (kind != expectedNotice)
            return;
        noticed = true;
        finishWhenBoth();
    });
    // Declared after the window and the variables the handlers use, so it is destroyed first. Its
    // destructor waits for a send still under way, which can hold back the return beyond the
    // timeout.
    RequestSender sender;
    QObject::connect(&sender, &RequestSender::finished, [&](SendOutcome outcome) {
        if (outcome != SendOutcome::Handled) {
            finish(exitstatus::kFailure, describeOutcome(outcome, request.target));
            return;
        }
        handled = true;
        finishWhenBoth();
    });
    // Started before the send, so the limit covers the time the request itself takes.
    QTimer::singleShot(request.timeoutSeconds * 1000, &window, [&] {
        finish(exitstatus::kFailure,
               QStringLiteral("no notice %1 within %2 s").arg(expectedNotice).arg(request.timeoutSeconds));
    });
    sender.send(request.target, request.kind, request.payload);
    QCoreApplication::exec();
    return status;
}

int runStatus(const QString& target)
{
    const SendReply reply = sendForReply(target, contract::PadStatusQuery, QByteArray(1, '\0'));
    if (reply.outcome != SendOutcome::Handled) {
        fail(describeOutcome(reply.outcome, target));
        return exitstatus::kFailure;
    }
    // A reply of 0 was already turned away above as NotHandled, so only nonzero values get here.
    switch (reply.value) {
    case contract::PadConnected:
        out() << "connected" << Qt::endl;
        return exitstatus::kSuccess;
    case contract::PadAbsent:
        out() << "absent" << Qt::endl;
        return exitstatus::kSuccess;
    case contract::PadBusy:
        out() << "busy" << Qt::endl;
        return exitstatus::kSuccess;
    default:
        fail(QStringLiteral("\"%1\" gave no pad status (reply %2)").arg(target).arg(reply.value));
        return exitstatus::kFailure;
    }
}
