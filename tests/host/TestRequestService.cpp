// The request service: every request it takes ends with exactly one outcome,
// whichever door it came through and whatever happens to it.

#include "RequestService.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using host::Door;
using host::RequestService;
using host::Ticket;

namespace {

// Every outcome the service announced, in order, as "<what> <id>".
class OutcomeLog
{
public:
    explicit OutcomeLog(RequestService& service)
    {
        QObject::connect(&service, &RequestService::signatureSaved, [this](const Ticket& t, const QString& path) {
            m_lines << QStringLiteral("signature %1 %2").arg(t.id).arg(path);
        });
        QObject::connect(&service, &RequestService::fingerprintWritten, [this](const Ticket& t, const QString& path) {
            m_lines << QStringLiteral("fingerprint %1 %2").arg(t.id).arg(path);
        });
        QObject::connect(&service, &RequestService::requestFailed, [this](const Ticket& t, const QString& reason) {
            m_lines << QStringLiteral("failed %1 %2").arg(t.id).arg(reason);
        });
        QObject::connect(&service, &RequestService::requestSuperseded,
                         [this](const Ticket& t) { m_lines << QStringLiteral("superseded %1").arg(t.id); });
    }
    QStringList lines() const { return m_lines; }

private:
    QStringList m_lines;
};

host::DoorRequest request(int kind, Door door = Door::WindowMessage)
{
    return host::DoorRequest{kind, QString(), QStringLiteral("B"), door};
}

} // namespace

class TestRequestService : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void storesTheRequestAndAsksForTheWork();
    void refusesWhatIsNoRequest();
    void namesFromWindowMessagesSupersedeOnlyOtherDoors();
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
            service.reportSignatureSaved(detail);
        else if (what == QLatin1String("fingerprint"))
            service.reportFingerprintWritten(detail);
        else
            service.reportFailure(detail);
    }
    QCOMPARE(log.lines(), expected);
    QVERIFY(!service.busy());
}

void TestRequestService::storesTheRequestAndAsksForTheWork()
{
    RequestService service;
    QSignalSpy work(&service, &RequestService::workRequested);
    const Ticket ticket = service.submit(host::DoorRequest{2, QStringLiteral("E"), QStringLiteral("N"), Door::Web});
    QCOMPARE(ticket.door, Door::Web);
    QCOMPARE(ticket.kind, 2);
    QCOMPARE(work.count(), 1);
    QCOMPARE(work.at(0).at(0).value<Ticket>().id, ticket.id);
    QCOMPARE(hostRequest().drive, QStringLiteral("E"));
    QCOMPARE(hostRequest().baseName, QStringLiteral("N"));
    QCOMPARE(hostRequest().kind, 2);
    QCOMPARE(service.current().id, ticket.id);
}

void TestRequestService::refusesWhatIsNoRequest()
{
    setHostRequest(HostRequest{QStringLiteral("C"), QStringLiteral("OLD"), 1});
    RequestService service;
    QSignalSpy work(&service, &RequestService::workRequested);
    for (int kind : {0, 4, -1})
        QCOMPARE(service.submit(request(kind)).id, quint64(0));
    QCOMPARE(work.count(), 0);
    QCOMPARE(hostRequest().baseName, QStringLiteral("OLD"));
    QVERIFY(!service.busy());
}

void TestRequestService::namesFromWindowMessagesSupersedeOnlyOtherDoors()
{
    RequestService service;
    OutcomeLog log(service);
    service.submit(request(1, Door::WindowMessage));
    service.takeOverNames(QString(), QStringLiteral("OTHER"));
    QVERIFY(service.busy());
    service.submit(request(1, Door::Web));
    service.takeOverNames(QString(), QStringLiteral("THIRD"));
    QVERIFY(!service.busy());
    QCOMPARE(log.lines(), (QStringList{"superseded 1", "superseded 2"}));
    QCOMPARE(hostRequest().baseName, QStringLiteral("THIRD"));
}

void TestRequestService::outcomesFromAnotherThreadArriveInOrder()
{
    RequestService service;
    OutcomeLog log(service);
    service.submit(request(3));
    QThread* module = QThread::create([&service] {
        service.reportFingerprintWritten(QStringLiteral("f.png"));
        service.reportFailure(QStringLiteral("late"));
    });
    module->start();
    QVERIFY(module->wait(5000));
    delete module;
    QVERIFY(log.lines().isEmpty()); // handled on the service's thread only
    QTRY_COMPARE(log.lines(), (QStringList{"fingerprint 1 f.png"}));
}

QTEST_GUILESS_MAIN(TestRequestService)
#include "TestRequestService.moc"
