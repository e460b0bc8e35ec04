#include "HttpHead.h"

#include <QList>

namespace web {

namespace {

bool headerIs(const QByteArray& line, const char* name, QByteArray* value)
{
    const int colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
        return false;
    *value = line.mid(colon + 1).trimmed();
    return true;
}

bool listHas(const QByteArray& list, const QByteArray& token)
{
    for (const QByteArray& part : list.split(','))
        if (part.trimmed().toLower() == token)
            return true;
    return false;
}

void readHeader(const QByteArray& line, HttpHead& head)
{
    QByteArray value;
    if (headerIs(line, "host", &value)) {
        // Two Host headers are a trick, not a mistake.
        head.malformed = head.malformed || !head.host.isEmpty();
        head.host = value;
    } else if (headerIs(line, "origin", &value)) {
        head.malformed = head.malformed || head.hasOrigin;
        head.origin = value;
        head.hasOrigin = true;
    } else if (headerIs(line, "upgrade", &value)) {
        head.upgradeToWebSocket = listHas(value, "websocket");
    } else if (headerIs(line, "access-control-request-private-network", &value)) {
        head.privateNetworkPreflight = value.toLower() == "true";
    }
}

QByteArray reasonPhrase(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Status:
        return "200 OK";
    case Verdict::Preflight:
        return "204 No Content";
    case Verdict::WrongHost:
        return "421 Misdirected Request";
    case Verdict::ForeignOrigin:
        return "403 Forbidden";
    case Verdict::NotFound:
        return "404 Not Found";
    case Verdict::BadRequest:
    case Verdict::Upgrade:
        break;
    }
    return "400 Bad Request";
}

} // namespace

HttpHead readHttpHead(const QByteArray& received)
{
    HttpHead head;
    const int end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        head.malformed = received.size() >= kMaxHeadBytes;
        return head;
    }
    head.complete = true;
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3 || !request.at(2).startsWith("HTTP/1.")) {
        head.malformed = true;
        return head;
    }
    head.method = request.at(0);
    head.path = request.at(1);
    for (int i = 1; i < lines.size(); ++i)
        readHeader(lines.at(i).trimmed(), head);
    return head;
}

Verdict judge(const HttpHead& head, quint16 port, const QStringList& origins)
{
    if (!head.complete || head.malformed)
        return Verdict::BadRequest;
    const QByteArray portText = ':' + QByteArray::number(port);
    const QList<QByteArray> hosts = {"127.0.0.1" + portText, "[::1]" + portText, "localhost" + portText};
    if (!hosts.contains(head.host.toLower()))
        return Verdict::WrongHost;
    if (head.hasOrigin && !origins.contains(QString::fromUtf8(head.origin)))
        return Verdict::ForeignOrigin;
    const QByteArray path = head.path.split('?').first();
    if (head.upgradeToWebSocket && head.method == "GET" && path == "/")
        return Verdict::Upgrade;
    if (path != "/status")
        return Verdict::NotFound;
    if (head.method == "GET")
        return Verdict::Status;
    if (head.method == "OPTIONS")
        return Verdict::Preflight;
    return Verdict::NotFound;
}

QByteArray httpAnswer(Verdict verdict, const HttpHead& head, const QByteArray& statusJson)
{
    const QByteArray body = verdict == Verdict::Status ? statusJson : QByteArray();
    QByteArray answer = "HTTP/1.1 " + reasonPhrase(verdict) + "\r\n";
    if (head.hasOrigin && (verdict == Verdict::Status || verdict == Verdict::Preflight)) {
        answer += "Access-Control-Allow-Origin: " + head.origin + "\r\nVary: Origin\r\n";
        if (verdict == Verdict::Preflight) {
            answer += "Access-Control-Allow-Methods: GET\r\nAccess-Control-Max-Age: 600\r\n";
            if (head.privateNetworkPreflight)
                answer += "Access-Control-Allow-Private-Network: true\r\n";
        }
    }
    if (!body.isEmpty())
        answer += "Content-Type: application/json\r\nCache-Control: no-store\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return answer;
}

} // namespace web
