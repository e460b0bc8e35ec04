// Host requests as the window-message door reads them, without a window: the
// payload up to its first zero byte or cbData, split into drive and base name,
// the request the result files follow afterwards, and the door's requests on
// the service beside another door's.

#include "HostContract.h"
#include "HostMessage.h"
#include "HostRequest.h"
#include "StrictInk.h"
#include "WindowMessageDoor.h"

#include <QTemporaryDir>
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
    void requestCarriesTheHostsNames();
    void namesSupersedeOnlyAnotherDoorsRequest();
    void inkIsWholeWhenTheHostHears();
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
    data.dwData = contract::SignSecond;
    data.cbData = DWORD(announced);
    data.lpData = nullBuffer ? nullptr : buffer.data();

    const HostMessage message = readHostMessage(data);
    QCOMPARE(message.kind, ULONG_PTR(contract::SignSecond));
    QCOMPARE(message.payload, payload);
    QCOMPARE(message.drive, drive);
    QCOMPARE(message.baseName, baseName);
}

void TestHostMessage::following_data()
{
    QTest::addColumn<quint64>("kind");
    QTest::addColumn<int>("kindAfter");
    QTest::addColumn<bool>("workRequested");

    QTest::newRow("first signature") << quint64(contract::SignFirst) << int(contract::SignFirst) << true;
    QTest::newRow("second signature") << quint64(contract::SignSecond) << int(contract::SignSecond) << true;
    QTest::newRow("fingerprint") << quint64(contract::Fingerprint) << int(contract::Fingerprint) << true;
    QTest::newRow("unknown kind keeps the last") << quint64(9) << int(contract::SignSecond) << false;
    QTest::newRow("zero keeps the last") << quint64(0) << int(contract::SignSecond) << false;
    QTest::newRow("a request kind beyond 32 bits is none")
        << (quint64(1) << 32 | contract::SignFirst) << int(contract::SignSecond) << false;
}

// The names are always taken over, the kind only when the message is a request.
void TestHostMessage::following()
{
    QFETCH(quint64, kind);
    QFETCH(int, kindAfter);
    QFETCH(bool, workRequested);

    setHostRequest(HostRequest{QStringLiteral("C"), QStringLiteral("OLD"), contract::SignSecond});
    requests::RequestService service;
    QSignalSpy work(&service, &requests::RequestService::workRequested);
    HostMessage message;
    message.kind = ULONG_PTR(kind);
    message.drive = QStringLiteral("E");
    message.baseName = QStringLiteral("NEW");

    windowmessage::WindowMessageDoor door(&service);
    QCOMPARE(door.passHostMessage(message), std::nullopt);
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

    QTest::newRow("connected") << true << false << long(contract::PadConnected);
    QTest::newRow("busy") << true << true << long(contract::PadBusy);
    QTest::newRow("absent") << false << false << long(contract::PadAbsent);
    QTest::newRow("absent while a request waits") << false << true << long(contract::PadAbsent);
}

// The question starts nothing and leaves the names alone.
void TestHostMessage::padStatus()
{
    QFETCH(bool, connected);
    QFETCH(bool, running);
    QFETCH(long, reply);

    requests::RequestService service;
    service.setPadConnected(connected);
    if (running)
        service.submit(requests::Request{contract::SignFirst});
    setHostNames(QStringLiteral("C"), QStringLiteral("OLD"));
    QSignalSpy work(&service, &requests::RequestService::workRequested);
    HostMessage message;
    message.kind = ULONG_PTR(contract::PadStatusQuery);
    message.drive = QStringLiteral("E");
    message.baseName = QStringLiteral("NEW");

    windowmessage::WindowMessageDoor door(&service);
    QCOMPARE(door.passHostMessage(message), std::optional<long>(reply));
    QCOMPARE(work.count(), 0);
    QCOMPARE(hostRequest().drive, QStringLiteral("C"));
    QCOMPARE(hostRequest().baseName, QStringLiteral("OLD"));
    QCOMPARE(service.busy(), running);
}

void TestHostMessage::requestCarriesTheHostsNames()
{
    requests::RequestService service;
    windowmessage::WindowMessageDoor door(&service);
    QSignalSpy work(&service, &requests::RequestService::workRequested);
    HostMessage message;
    message.kind = contract::SignSecond;
    message.drive = QStringLiteral("E");
    message.baseName = QStringLiteral("N");
    message.ink = true;
    door.passHostMessage(message);

    QCOMPARE(work.count(), 1);
    const auto ticket = work.at(0).at(0).value<requests::Ticket>();
    QCOMPARE(ticket.kind, int(contract::SignSecond));
    QVERIFY(ticket.ink);
    QVERIFY(!ticket.target.handBack);
    QCOMPARE(hostRequest().drive, QStringLiteral("E"));
    QCOMPARE(hostRequest().baseName, QStringLiteral("N"));
    QCOMPARE(hostRequest().kind, int(contract::SignSecond));
}

// A running request of another door would save under names no longer the
// host's; one of the host's own goes on under the names it was given.
void TestHostMessage::namesSupersedeOnlyAnotherDoorsRequest()
{
    requests::RequestService service;
    windowmessage::WindowMessageDoor door(&service);
    QSignalSpy superseded(&service, &requests::RequestService::requestSuperseded);
    HostMessage names;
    names.kind = 7;
    names.baseName = QStringLiteral("OTHER");
    HostMessage request = names;
    request.kind = contract::SignFirst;

    door.passHostMessage(request);
    door.passHostMessage(names);
    QVERIFY(service.busy());
    QCOMPARE(superseded.count(), 0);

    const requests::Ticket foreign = service.submit(requests::Request{contract::SignFirst});
    names.baseName = QStringLiteral("THIRD");
    door.passHostMessage(names);
    QVERIFY(!service.busy());
    QCOMPARE(superseded.count(), 2);
    QCOMPARE(superseded.at(1).at(0).value<requests::Ticket>().id, foreign.id);
    QCOMPARE(hostRequest().baseName, QStringLiteral("THIRD"));
}

QTEST_GUILESS_MAIN(TestHostMessage)
#include "TestHostMessage.moc"

// The moment notice 4 leaves, the InkML beside the picture is complete and
// the owner's alone; the picture keeps its own mode.
void TestHostMessage::inkIsWholeWhenTheHostHears()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("A17_sig.png"));
    QFile png(picture);
    QVERIFY(png.open(QIODevice::WriteOnly) && png.write("png") == 3);
    png.close();
    const QFile::Permissions pictureMode = QFileInfo(picture).permissions();

    requests::RequestService service;
    windowmessage::WindowMessageDoor door(&service);
    QStringList seenAtNotice;
    connect(&door, &windowmessage::WindowMessageDoor::hostNotified, this, [&](int notice) {
        QFile ink(folder.filePath(QStringLiteral("A17_sig.inkml")));
        const bool whole = ink.open(QIODevice::ReadOnly) && readStrictInk(QString::fromUtf8(ink.readAll())).ok();
        seenAtNotice << QStringLiteral("%1 %2").arg(notice).arg(whole ? "whole" : "missing");
    });
    const QString inkml = QStringLiteral("<ink xmlns=\"http://www.w3.org/2003/InkML\"/>");
    service.reportSignatureOfNoRequest(requests::Result{picture, QByteArray(), inkml});

    QCOMPARE(seenAtNotice, QStringList{QStringLiteral("4 whole")});
    const QFileInfo written(folder.filePath(QStringLiteral("A17_sig.inkml")));
    QCOMPARE(written.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFileInfo(picture).permissions(), pictureMode);
}
