#pragma once
// What the web door makes of a connection's first HTTP request, before any
// WebSocket handshake: who may in, what is a plain status question.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace web {

// The request line and the headers the door looks at; names compared without case.
struct HttpHead
{
    bool complete = false; // the empty line that ends the head has arrived
    bool malformed = false;
    QByteArray method;
    QByteArray path;
    QByteArray host;
    QByteArray origin;
    bool hasOrigin = false;
    bool upgradeToWebSocket = false;
    bool privateNetworkPreflight = false; // Access-Control-Request-Private-Network: true
};

constexpr int kMaxHeadBytes = 8192;

// Reads the head from the bytes received so far (nothing is consumed).
HttpHead readHttpHead(const QByteArray& received);

enum class Verdict {
    Upgrade,       // on to the WebSocket handshake
    Status,        // GET /status
    Preflight,     // OPTIONS /status from an allowed page
    BadRequest,    // 400: not HTTP as expected
    WrongHost,     // 421: a Host this door is not (DNS rebinding)
    ForeignOrigin, // 403: a page whose origin is not allowed
    NotFound,      // 404
};

// Host must name the loopback and this port exactly; a request with an
// Origin must carry an allowed one; without Origin it is a local program.
Verdict judge(const HttpHead& head, quint16 port, const QStringList& origins);

// The whole HTTP answer for every verdict but Upgrade. CORS headers go only
// to allowed origins.
QByteArray httpAnswer(Verdict verdict, const HttpHead& head, const QByteArray& statusJson);

} // namespace web
