// Feeds arbitrary bytes to what the web door makes of a stranger's bytes: the
// page's text frames (parseWebMessage) and the connection's first HTTP head
// (readHttpHead, judge, httpAnswer), the head cut where the door stops peeking.
// Beyond crashes, hangs and memory growth it stops where an answer breaks the
// rules the door relies on.

#include "HostContract.h"
#include "HttpHead.h"
#include "WebMessages.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr quint16 kPort = 12345;
const QStringList kOrigins{QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("https://records.example")};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "web fuzz: %s\n", what);
    std::abort();
}

void checkMessage(const QByteArray& text)
{
    const web::ParsedWebMessage parsed = web::parseWebMessage(text);
    if (parsed.ok()) {
        const int kind = parsed.request.kind;
        if (kind != contract::SignFirst && kind != contract::SignSecond && kind != contract::Fingerprint)
            fail("a request of no known kind was taken");
        if (!parsed.request.id.isString() && !parsed.request.id.isDouble())
            fail("a request was taken with an id that is neither a string nor a number");
        if (!QJsonDocument::fromJson(web::acceptedEvent(parsed.request.id)).isObject())
            fail("the accepted event is no JSON object");
    } else if (!QJsonDocument::fromJson(web::errorEvent(parsed.request.id, parsed.error)).isObject()) {
        fail("the error event is no JSON object");
    }
}

void checkHead(const QByteArray& received)
{
    const web::HttpHead head = web::readHttpHead(received);
    if (head.complete != received.contains("\r\n\r\n"))
        fail("a head was called complete without its empty line, or the other way round");
    if (!head.complete && head.malformed != (received.size() >= web::kMaxHeadBytes))
        fail("an unfinished head was judged before the limit");
    const web::Verdict verdict = web::judge(head, kPort, kOrigins);
    if (verdict == web::Verdict::Upgrade) {
        if (head.method != "GET" || !head.upgradeToWebSocket)
            fail("an upgrade without GET and Upgrade: websocket");
        if (head.hasOrigin && !kOrigins.contains(QString::fromUtf8(head.origin)))
            fail("a foreign origin was let in");
        return;
    }
    const QByteArray answer = web::httpAnswer(verdict, head, QByteArrayLiteral("{}"));
    if (!answer.startsWith("HTTP/1.1 ") || !answer.contains("\r\n\r\n"))
        fail("an answer that is no HTTP response");
    if (answer.contains("Access-Control-Allow-Origin") && !kOrigins.contains(QString::fromUtf8(head.origin)))
        fail("CORS headers for a foreign origin");
}

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    checkMessage(bytes);
    // The door peeks at most this much before it judges.
    checkHead(bytes.left(web::kMaxHeadBytes));
    return 0;
}
