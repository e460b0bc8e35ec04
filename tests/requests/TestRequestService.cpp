// The request service: every request it takes ends with exactly one outcome,
// whichever door it came through and whatever happens to it.

#include "OutcomeLog.h"
#include "RequestService.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using contract::Failure;
using requests::RequestService;
using requests::Result;
using requests::Ticket;

namespace {

requests::Request request(int kind)
{
    requests::Request asked;
    asked.kind = kind;
    return asked;
}

Failure failureNamed(const QString& text)
{
    for (Failure failure : {Failure::NoPad, Failure::LinkLost, Failure::ImageNotSaved, Failure::ImageNotReadable,
                            Failure::FileNameRefused, Failure::CancelledOnPad, Failure::FingerprintNotWritten}) {
        if (contract::failureText(failure) == text)
            return failure;
    }
    qFatal("no failure reads \"%s\"", qPrintable(text));
}

} // namespace

class TestRequestService : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void asksForTheWorkWithTheTarget();
    void refusesWhatIsNoRequest();
    void supersedeEndsOnlyARunningRequest();
    void outcomesFromAnotherThreadArriveInOrder();
};

// Each row: the requests taken (kinds), then what is reported, then the outcomes.
void TestRequestService::outcomes_data()
{
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("signature saved") << QList<int>{1} << QStringList{"signature a.png"}
                                     << QStringList{"signature 1 a.png"};
    QTest::newRow("second signature saved") << QList<int>{2} << QStringList{"signature a.png", "signature b.png"}
                                            << QStringList{"signature 1 a.png", "signature 0 b.png"};
    QTest::newRow("fingerprint written") << QList<int>{3} << QStringList{"fingerprint f.png"}
                                         << QStringList{"fingerprint 1 f.png"};
    QTest::newRow("a signature does not end a fingerprint request")
        << QList<int>{3} << QStringList{"signature a.png", "fingerprint f.png"}
        << QStringList{"signature 0 a.png", "fingerprint 1 f.png"};
    QTest::newRow("a fingerprint does not end a signature request")
        << QList<int>{1} << QStringList{"fingerprint f.png", "failure no pad"}
        << QStringList{"fingerprint 0 f.png", "failed 1 no pad"};
    QTest::newRow("failure ends it once")
        << QList<int>{1} << QStringList{"failure link lost", "failure no pad"} << QStringList{"failed 1 link lost"};
    QTest::newRow("no failure without a request") << QList<int>{} << QStringList{"failure no pad"} << QStringList{};
    QTest::newRow("the next request supersedes")
        << QList<int>{1, 3} << QStringList{"fingerprint f.png"} << QStringList{"superseded 1", "fingerprint 2 f.png"};
    // The signer's confirmation is no outcome: the picture still ends the request.
    QTest::newRow("confirmed, then the picture") << QList<int>{1} << QStringList{"confirm", "signature a.png"}
                                                 << QStringList{"confirmed 1", "signature 1 a.png"};
    QTest::newRow("confirmed for the running request only")
        << QList<int>{1, 2} << QStringList{"confirm", "failure link lost"}
        << QStringList{"superseded 1", "confirmed 2", "failed 2 link lost"};
    QTest::newRow("no confirmation after the outcome")
        << QList<int>{1} << QStringList{"signature a.png", "confirm"} << QStringList{"signature 1 a.png"};
    QTest::newRow("no confirmation without a request") << QList<int>{} << QStringList{"confirm"} << QStringList{};
    QTest::newRow("a fingerprint request hears of no confirmation")
        << QList<int>{3} << QStringList{"confirm", "fingerprint f.png"} << QStringList{"fingerprint 1 f.png"};
}

void TestRequestService::outcomes()
{
    QFETCH(QList<int>, kinds);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, expected);

    RequestService service;
    OutcomeLog log(service);
    for (int kind : kinds)
        QVERIFY(service.submit(request(kind)).id != 0);
    for (const QString& report : reports) {
        const QString what = report.section(' ', 0, 0);
        const QString detail = report.section(' ', 1);
        if (what == QLatin1String("signature"))
            service.reportSignature(Result{detail});
        else if (what == QLatin1String("fingerprint"))
            service.reportFingerprint(Result{detail});
        else if (what == QLatin1String("confirm"))
            service.reportConfirmed();
        else
            service.reportFailure(failureNamed(detail));
    }
    QCOMPARE(log.lines(), expected);
    QVERIFY(!service.busy());
}

void TestRequestService::asksForTheWorkWithTheTarget()
{
    RequestService service;
    QSignalSpy work(&service, &RequestService::workRequested);
    requests::Request asked = request(2);
    asked.target.handBack = true;
    const Ticket ticket = service.submit(asked);
    QCOMPARE(ticket.kind, 2);
    QVERIFY(ticket.target.handBack);
    QCOMPARE(work.count(), 1);
    const Ticket worked = work.at(0).at(0).value<Ticket>();
    QCOMPARE(worked.id, ticket.id);
    QVERIFY(worked.target.handBack);
    QCOMPARE(service.current().id, ticket.id);
}

void TestRequestService::refusesWhatIsNoRequest()
{
    RequestService service;
    QSignalSpy work(&service, &RequestService::workRequested);
    for (int kind : {0, 4, -1})
        QCOMPARE(service.submit(request(kind)).id, quint64(0));
    QCOMPARE(work.count(), 0);
    QVERIFY(!service.busy());
}

void TestRequestService::supersedeEndsOnlyARunningRequest()
{
    RequestService service;
    OutcomeLog log(service);
    service.supersede();
    service.submit(request(1));
    service.supersede();
    service.supersede();
    QVERIFY(!service.busy());
    QCOMPARE(log.lines(), (QStringList{"superseded 1"}));
}

void TestRequestService::outcomesFromAnotherThreadArriveInOrder()
{
    RequestService service;
    OutcomeLog log(service);
    service.submit(request(3));
    QThread* module = QThread::create([&service] {
        service.reportFingerprint(Result{QStringLiteral("f.png")});
        service.reportFailure(Failure::LinkLost);
    });
    module->start();
    QVERIFY(module->wait(5000));
    delete module;
    QVERIFY(log.lines().isEmpty()); // handled on the service's thread only
    QTRY_COMPARE(log.lines(), (QStringList{"fingerprint 1 f.png"}));
}

QTEST_GUILESS_MAIN(TestRequestService)
#include "TestRequestService.moc"
