// Host requests as the host library reads them, without a window: the payload
// up to its first zero byte or cbData, split into drive and base name, and the
// request the result files follow afterwards.

#include "HostContract.h"
#include "HostMessage.h"

#include <QtTest>

class TestHostMessage : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void following_data();
    void following();
    void padStatus_data();
    void padStatus();
};

void TestHostMessage::reading_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("announced");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("baseName");

    QTest::newRow("drive and name") << QByteArray("D;A17\0", 6) << false << 6 << "D;A17"
                                    << "D"
                                    << "A17";
    QTest::newRow("no terminating zero") << QByteArray("D;A17", 5) << false << 5 << "D;A17"
                                         << "D"
                                         << "A17";
    QTest::newRow("cbData cuts the text") << QByteArray("E;ABCDEF\0", 9) << false << 5 << "E;ABC"
                                          << "E"
                                          << "ABC";
    QTest::newRow("zero inside") << QByteArray("E;AB\0CD", 7) << false << 7 << "E;AB"
                                 << "E"
                                 << "AB";
    QTest::newRow("no separator") << QByteArray("lonely\0", 7) << false << 7 << "lonely"
                                  << "lonely"
                                  << "";
    QTest::newRow("third field ignored") << QByteArray(";X;Y", 4) << false << 4 << ";X;Y"
                                         << ""
                                         << "X";
    QTest::newRow("null buffer") << QByteArray() << true << 8 << ""
                                 << ""
                                 << "";
    QTest::newRow("UTF-8") << QByteArray(";\xEA\xB9\x80", 4) << false << 4 << QString::fromUtf8(";\xEA\xB9\x80") << ""
                           << QString::fromUtf8("\xEA\xB9\x80");
}

void TestHostMessage::reading()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, nullBuffer);
    QFETCH(int, announced);
    QFETCH(QString, payload);
    QFETCH(QString, drive);
    QFETCH(QString, baseName);

    COPYDATASTRUCT data;
    data.dwData = host::SignSecond;
    data.cbData = DWORD(announced);
    data.lpData = nullBuffer ? nullptr : buffer.data();

    const HostMessage message = readHostMessage(data);
    QCOMPARE(message.kind, ULONG_PTR(host::SignSecond));
    QCOMPARE(message.payload, payload);
    QCOMPARE(message.drive, drive);
    QCOMPARE(message.baseName, baseName);
}

void TestHostMessage::following_data()
{
    QTest::addColumn<quint64>("kind");
    QTest::addColumn<int>("kindAfter");
    QTest::addColumn<bool>("workRequested");

    QTest::newRow("first signature") << quint64(host::SignFirst) << int(host::SignFirst) << true;
    QTest::newRow("second signature") << quint64(host::SignSecond) << int(host::SignSecond) << true;
    QTest::newRow("fingerprint") << quint64(host::Fingerprint) << int(host::Fingerprint) << true;
    QTest::newRow("unknown kind keeps the last") << quint64(9) << int(host::SignSecond) << false;
    QTest::newRow("zero keeps the last") << quint64(0) << int(host::SignSecond) << false;
    QTest::newRow("a request kind beyond 32 bits is none")
        << (quint64(1) << 32 | host::SignFirst) << int(host::SignSecond) << false;
}

// The names are always taken over, the kind only when the message is a request.
void TestHostMessage::following()
{
    QFETCH(quint64, kind);
    QFETCH(int, kindAfter);
    QFETCH(bool, workRequested);

    setHostRequest(HostRequest{QStringLiteral("C"), QStringLiteral("OLD"), host::SignSecond});
    host::RequestService service;
    QSignalSpy work(&service, &host::RequestService::workRequested);
    HostMessage message;
    message.kind = ULONG_PTR(kind);
    message.drive = QStringLiteral("E");
    message.baseName = QStringLiteral("NEW");

    QCOMPARE(passHostMessage(service, message), std::nullopt);
    const HostRequest after = hostRequest();
    QCOMPARE(after.drive, QStringLiteral("E"));
    QCOMPARE(after.baseName, QStringLiteral("NEW"));
    QCOMPARE(after.kind, kindAfter);
    QCOMPARE(work.count(), workRequested ? 1 : 0);
    QCOMPARE(service.busy(), workRequested);
}

void TestHostMessage::padStatus_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("running");
    QTest::addColumn<long>("reply");

    QTest::newRow("connected") << true << false << long(host::PadConnected);
    QTest::newRow("busy") << true << true << long(host::PadBusy);
    QTest::newRow("absent") << false << false << long(host::PadAbsent);
    QTest::newRow("absent while a request waits") << false << true << long(host::PadAbsent);
}

// The question starts nothing and leaves the names alone.
void TestHostMessage::padStatus()
{
    QFETCH(bool, connected);
    QFETCH(bool, running);
    QFETCH(long, reply);

    host::RequestService service;
    service.setPadConnected(connected);
    if (running)
        service.submit(host::DoorRequest{host::SignFirst, QString(), QStringLiteral("RUNNING")});
    setHostNames(QStringLiteral("C"), QStringLiteral("OLD"));
    QSignalSpy work(&service, &host::RequestService::workRequested);
    HostMessage message;
    message.kind = ULONG_PTR(host::PadStatusQuery);
    message.drive = QStringLiteral("E");
    message.baseName = QStringLiteral("NEW");

    QCOMPARE(passHostMessage(service, message), std::optional<long>(reply));
    QCOMPARE(work.count(), 0);
    QCOMPARE(hostRequest().drive, QStringLiteral("C"));
    QCOMPARE(hostRequest().baseName, QStringLiteral("OLD"));
    QCOMPARE(service.busy(), running);
}

QTEST_GUILESS_MAIN(TestHostMessage)
#include "TestHostMessage.moc"
