// The signing session between the request service and the link: what each
// outcome the link announces becomes for the running request. The link thread
// is not started; the test announces the link's outcomes itself.

#include "OutcomeLog.h"
#include "PadProtocol.h"
#include "PenClock.h"
#include "RequestService.h"
#include "SigningSession.h"
#include "usbThread.h"

#include <QSignalSpy>
#include <QtTest>

using contract::Failure;
using requests::Request;
using requests::RequestService;
using requests::Result;
using requests::Ticket;

namespace {

Request signature(bool handBack, bool ink = false)
{
    Request request;
    request.kind = contract::SignFirst;
    request.target.handBack = handBack;
    request.ink = ink;
    return request;
}

} // namespace

class TestSigningSession : public QObject
{
    Q_OBJECT
private slots:
    void linkOutcomes_data();
    void linkOutcomes();
    void inkGoesWithTheSignatureOfAnInkRequest();
    void captureAfterItsRequestGoesToTheHost();
};

// Each row: the request (none, "files", "bytes"), then what the link announces,
// then the service's outcomes.
void TestSigningSession::linkOutcomes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("link");
    QTest::addColumn<QStringList>("outcomes");

    QTest::newRow("file saved") << "files" << QStringList{"saved"} << QStringList{"signature 1 a.png"};
    QTest::newRow("bytes handed back") << "bytes" << QStringList{"handed back"} << QStringList{"signature 1 - 3 bytes"};
    // The bytes were meant for a request that has ended: the host's request
    // must not be told of a picture nobody saved.
    QTest::newRow("bytes for a request that wants a file")
        << "files" << QStringList{"handed back", "saved"} << QStringList{"signature 1 a.png"};
    QTest::newRow("bytes with no request") << "none" << QStringList{"handed back"} << QStringList{};
    QTest::newRow("a file with no request belongs to nobody")
        << "none" << QStringList{"saved"} << QStringList{"signature 0 a.png"};
    QTest::newRow("cancelled on the pad")
        << "files" << QStringList{"cancel"} << QStringList{"failed 1 cancelled on the pad"};
    QTest::newRow("not saved") << "bytes" << QStringList{"not saved"} << QStringList{"failed 1 image not saved"};
    QTest::newRow("link lost") << "files" << QStringList{"closed", "saved"}
                               << QStringList{"failed 1 link lost", "signature 0 a.png"};
    QTest::newRow("no pad") << "bytes" << QStringList{"no pad"} << QStringList{"failed 1 no pad"};
}

void TestSigningSession::linkOutcomes()
{
    QFETCH(QString, request);
    QFETCH(QStringList, link);
    QFETCH(QStringList, outcomes);

    RequestService service;
    session::SigningSession session(&service);
    OutcomeLog log(service);
    if (request != QLatin1String("none"))
        service.submit(signature(request == QLatin1String("bytes")));
    for (const QString& outcome : link) {
        if (outcome == QLatin1String("saved"))
            session.onImageSaved(QStringLiteral("a.png"));
        else if (outcome == QLatin1String("handed back"))
            session.onImageHandedBack(QByteArray("png"));
        else if (outcome == QLatin1String("cancel"))
            session.onResponse(pad::SignCancelled, QByteArray());
        else if (outcome == QLatin1String("not saved"))
            emit session.m_usbThread->sgSaveImageFailed(Failure::ImageNotSaved);
        else if (outcome == QLatin1String("closed"))
            session.onLinkClosed();
        else if (outcome == QLatin1String("no pad"))
            session.onConnectResult(false);
    }
    QCOMPARE(log.lines(), outcomes);
}

void TestSigningSession::inkGoesWithTheSignatureOfAnInkRequest()
{
    RequestService service;
    session::SigningSession session(&service);
    OutcomeLog log(service);
    service.submit(signature(true, true));
    session.onPenRead(7, contract::penClockMs());
    for (int i = 0; i < pad::kPenPointsPerReport; ++i)
        session.onPen(1000 + i, 2000, 500, 7);
    session.onImageHandedBack(QByteArray("png"));
    service.submit(signature(true));
    session.onPen(1000, 2000, 500, 8);
    session.onImageHandedBack(QByteArray("png"));
    QCOMPARE(log.lines(), (QStringList{"signature 1 - 3 bytes ink", "signature 2 - 3 bytes"}));
}

// A fingerprint the module delivers after a page's request ended is the host's.
void TestSigningSession::captureAfterItsRequestGoesToTheHost()
{
    RequestService service;
    session::SigningSession session(&service);
    Request fingerprint;
    fingerprint.kind = contract::Fingerprint;
    fingerprint.target.handBack = true;
    service.submit(fingerprint);
    QVERIFY(session.m_reader->handsBack());
    service.supersede();
    QVERIFY(!session.m_reader->handsBack());
}

QTEST_GUILESS_MAIN(TestSigningSession)
#include "TestSigningSession.moc"
