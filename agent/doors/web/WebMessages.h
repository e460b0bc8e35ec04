#pragma once
// The web door's messages, JSON text frames (docs/web-door.md).
//   page -> agent: {"id": <string or number>, "request": "signature" |
//                   "signature-again" | "fingerprint", "live": <bool>}
//   agent -> page: events carrying the request's id.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

namespace web {

struct WebRequest
{
    QJsonValue id; // a string or a number, sent back as it came
    int kind = 0;
    bool live = false;
    bool ink = false;
    // "cancel": calls off the page's running request that has this id.
    bool cancel = false;
};

struct ParsedWebMessage
{
    WebRequest request;
    QString error; // why the text is no request; empty when it is one
    bool ok() const { return error.isEmpty(); }
};

ParsedWebMessage parseWebMessage(const QByteArray& text);

struct PenPoint
{
    int x = 0;
    int y = 0;
    int pressure = 0;
};

QByteArray acceptedEvent(const QJsonValue& id);
QByteArray penEvent(const QJsonValue& id, const QVector<PenPoint>& points);
// The signer confirmed on the pad; the picture follows.
QByteArray confirmedEvent(const QJsonValue& id);
// "signature" or "fingerprint", with the saved file's bytes in base64, and
// the strokes as InkML text when they were asked for.
QByteArray resultEvent(const QJsonValue& id, const QString& event, const QByteArray& png,
                       const QString& inkml = QString());
QByteArray failedEvent(const QJsonValue& id, const QString& reason);
QByteArray supersededEvent(const QJsonValue& id);
// For a message that is no request; with the message's id when it had one.
QByteArray errorEvent(const QJsonValue& id, const QString& reason);

} // namespace web
