// The signing session between the request service and the link: what each
// outcome the link announces becomes for the running request. The link thread
// is not started; the test announces the link's outcomes itself.

#include "OutcomeLog.h"
#include "PadProtocol.h"
#include "PenClock.h"
#include "RequestService.h"
#include "SigningSession.h"
#include "StrictInk.h"
#include "usbThread.h"

#include <QCryptographicHash>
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
    void aReSignOnThePadStartsTheInkAfresh();
    void fingerprintsAfterTheirRequest();
};

// Each row: the request (none, "files", "bytes"), then what the link announces,
// then the service's outcomes.
void TestSigningSession::linkOutcomes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("link");
    QTest::addColumn<QStringList>("outcomes");

    QTest::newRow("file saved") << "files" << QStringList{"saved"} << QStringList{"signature 1 a.png"};
    QTest::newRow("bytes handed back") << "bytes" << QStringList{"handed back to 1"}
                                       << QStringList{"signature 1 - 3 bytes"};
    // The bytes were meant for a request that has ended: nobody may be told
    // of a picture nobody saved.
    QTest::newRow("bytes for a request that wants a file")
        << "files" << QStringList{"handed back to 7", "saved"} << QStringList{"signature 1 a.png"};
    QTest::newRow("bytes for another page's request")
        << "bytes" << QStringList{"handed back to 7", "handed back to 1"} << QStringList{"signature 1 - 3 bytes"};
    QTest::newRow("bytes with no request") << "none" << QStringList{"handed back to 1"} << QStringList{};
    // The host's file, saved while a page waits for bytes, is the host's.
    QTest::newRow("a file while a page waits") << "bytes" << QStringList{"saved", "handed back to 1"}
                                               << QStringList{"signature 0 a.png", "signature 1 - 3 bytes"};
    QTest::newRow("a file with no request belongs to nobody")
        << "none" << QStringList{"saved"} << QStringList{"signature 0 a.png"};
    QTest::newRow("cancelled on the pad")
        << "files" << QStringList{"cancel"} << QStringList{"failed 1 cancelled on the pad"};
    QTest::newRow("cancelled by the one who asked")
        << "files" << QStringList{"cancel request"} << QStringList{"failed 1 cancelled"};
    QTest::newRow("not saved") << "bytes" << QStringList{"not saved"} << QStringList{"failed 1 image not saved"};
    QTest::newRow("link lost") << "files" << QStringList{"closed", "saved"}
                               << QStringList{"failed 1 link lost", "signature 0 a.png"};
    QTest::newRow("no pad") << "bytes" << QStringList{"no pad"} << QStringList{"failed 1 no pad"};
    // The pad repeats its confirmation until the image is asked for: one report.
    QTest::newRow("confirmed once") << "bytes" << QStringList{"confirmed", "confirmed", "handed back to 1"}
                                    << QStringList{"confirmed 1", "signature 1 - 3 bytes"};
    // A re-sign after the picture arrived is a new confirmation, but of no request.
    QTest::newRow("a confirmation after the outcome")
        << "bytes" << QStringList{"confirmed", "received", "handed back to 1", "confirmed"}
        << QStringList{"confirmed 1", "signature 1 - 3 bytes"};
    QTest::newRow("a confirmation with no request") << "none" << QStringList{"confirmed"} << QStringList{};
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
        else if (outcome.startsWith(QLatin1String("handed back to ")))
            session.onImageHandedBack(QByteArray("png"), ResultTarget{true, outcome.section(' ', 3).toULongLong()});
        else if (outcome == QLatin1String("cancel request"))
            QVERIFY(service.cancel(1));
        else if (outcome == QLatin1String("cancel"))
            session.onResponse(pad::SignCancelled, QByteArray());
        else if (outcome == QLatin1String("confirmed"))
            session.onResponse(pad::SignConfirmed, QByteArray());
        else if (outcome == QLatin1String("received")) {
            session.onImageReception(true);
            session.onImageReception(false);
        } else if (outcome == QLatin1String("not saved"))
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
    session.onImageHandedBack(QByteArray("png"), ResultTarget{true, 1});
    service.submit(signature(true));
    session.onPen(1000, 2000, 500, 8);
    session.onImageHandedBack(QByteArray("png"), ResultTarget{true, 2});
    QCOMPARE(log.lines(), (QStringList{"signature 1 - 3 bytes ink", "signature 2 - 3 bytes"}));
}

// Written, re-signed on the pad, written again, confirmed: the ink holds the
// second signature only, as the picture does, and names that picture and the pad.
void TestSigningSession::aReSignOnThePadStartsTheInkAfresh()
{
    RequestService service;
    session::SigningSession session(&service);
    QSignalSpy saved(&service, &RequestService::signatureSaved);
    service.submit(signature(true, true));
    session.onPadIdentified(QStringLiteral("Maker"), QStringLiteral("Pad"), QStringLiteral("SN42"));
    for (int i = 0; i < pad::kPenPointsPerReport; ++i)
        session.onPen(1000 + i, 2000, 500, 7);
    session.onResponse(pad::ResignRequested, QByteArray());
    for (int i = 0; i < pad::kPenPointsPerReport; ++i)
        session.onPen(3000 + i, 4000, 600, 8);
    const QByteArray png("the second picture");
    session.onImageHandedBack(png, ResultTarget{true, 1});

    QCOMPARE(saved.size(), 1);
    const StrictInk ink = readStrictInk(saved.first().at(1).value<Result>().inkml);
    QVERIFY2(ink.ok(), qPrintable(ink.error));
    QCOMPARE(ink.strokes().size(), 1);
    QCOMPARE(ink.strokes().first().size(), pad::kPenPointsPerReport);
    QCOMPARE(ink.strokes().first().first().first(), qint64(3000));
    QVERIFY(ink.annotations.value(QStringLiteral("picture"))
                .endsWith(QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex())));
    QCOMPARE(ink.inkSource.value(QStringLiteral("serialNo")), QStringLiteral("SN42"));
    QCOMPARE(ink.inkSource.value(QStringLiteral("manufacturer")), QStringLiteral("Maker"));
}

// A fingerprint the module delivers after its request ended: a page's bytes
// are nobody's, the host's file is announced as belonging to no request.
void TestSigningSession::fingerprintsAfterTheirRequest()
{
    RequestService service;
    session::SigningSession session(&service);
    OutcomeLog log(service);
    Request fingerprint;
    fingerprint.kind = contract::Fingerprint;
    fingerprint.target.handBack = true;
    const Ticket page = service.submit(fingerprint);
    QVERIFY(session.m_reader->handsBack());
    service.supersede();
    session.onFingerprintCaptured(fingerprint::Capture{QString(), QByteArray("png"), QString(), page.id});
    session.onFingerprintCaptured(fingerprint::Capture{QStringLiteral("F_fig.png")});
    QCOMPARE(log.lines(), (QStringList{"superseded 1", "fingerprint 0 F_fig.png"}));
}

QTEST_GUILESS_MAIN(TestSigningSession)
#include "TestSigningSession.moc"
