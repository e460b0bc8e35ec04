#include "DebugCapture.h"
#include "PadProtocol.h"
#include "PadReports.h"
#include "VirtualPad.h"
#include "usbReadWrite.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

class TestUsbReadWrite : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writeFillsAndCounts_data();
    void writeFillsAndCounts();
    void failedWriteReturnsLibraryResult();
    void readWithNothingWaitingLeavesBuffer();
    void readDeliversReport();
    void closedTransportTouchesNothing();
    void closeTwiceReleasesOnce();
    void openWithoutPadFails();
    void failedOpenSaysWhy_data();
    void failedOpenSaysWhy();
    void errorTextAfterUnplug();

private:
    vpad::VirtualPad& m_pad = vpad::VirtualPad::instance();
};

void TestUsbReadWrite::init()
{
    m_pad.reset();
}

void TestUsbReadWrite::writeFillsAndCounts_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");

    const QByteArray frame = QByteArray::fromHex("A4511112AAAB53B5");
    QTest::newRow("6 bytes") << frame.left(6) << 6;
    QTest::newRow("command frame") << frame << 8;
    QTest::newRow("full 512 bytes") << frame + QByteArray(pad::kPayloadSize - 8, char(pad::kFiller)) << 512;
}

void TestUsbReadWrite::writeFillsAndCounts()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, result);

    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    QCOMPARE(transport.writeReport(payload), result);

    const QByteArray expected = QByteArray(1, char(pad::kReportId)) + payload
                                + QByteArray(pad::kPayloadSize - payload.size(), char(pad::kFiller));
    QCOMPARE(m_pad.outputReports(), QList<QByteArray>{expected});
}

void TestUsbReadWrite::failedWriteReturnsLibraryResult()
{
    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    m_pad.failNextWrite();
    QCOMPARE(transport.writeReport(QByteArray::fromHex("A4511112AAAB53B5")), -1);
    QVERIFY(!transport.lastError().isEmpty());
}

void TestUsbReadWrite::readWithNothingWaitingLeavesBuffer()
{
    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    QByteArray buffer(pad::kPayloadSize, 'k');
    QCOMPARE(transport.readReport(buffer), 0);
    QCOMPARE(buffer, QByteArray(pad::kPayloadSize, 'k'));
}

void TestUsbReadWrite::readDeliversReport()
{
    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    const QByteArray report = penReport(4);
    m_pad.pushInputReport(report);
    QByteArray buffer(pad::kPayloadSize, char(pad::kFiller));
    QCOMPARE(transport.readReport(buffer), pad::kPayloadSize);
    QCOMPARE(buffer, report);
}

void TestUsbReadWrite::closedTransportTouchesNothing()
{
    usbReadWrite transport;
    QByteArray buffer(pad::kPayloadSize, 'k');
    QCOMPARE(transport.readReport(buffer), usbReadWrite::kNotOpen);
    QCOMPARE(transport.writeReport(QByteArray(8, 'x')), usbReadWrite::kNotOpen);
    QCOMPARE(transport.lastError(), QString());
    QCOMPARE(m_pad.readCount(), 0);
    QCOMPARE(m_pad.outputReports().size(), 0);
}

// The pad's names as its USB enumeration gives them, while it is open only.
void TestUsbReadWrite::closeTwiceReleasesOnce()
{
    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    const PadIdentity open = transport.identity();
    QCOMPARE(QStringList({open.manufacturer, open.product, open.serial}),
             QStringList({"Virtual", "Virtual 5-inch signing pad", "VPAD0001"}));
    transport.closeDevice();
    QCOMPARE(transport.identity().serial, QString());
    transport.closeDevice();
    QCOMPARE(m_pad.closeCount(), 1);
    QCOMPARE(m_pad.exitCount(), 1);
    QVERIFY(!m_pad.isOpen());
    QCOMPARE(m_pad.protocolErrors(), QStringList());
}

void TestUsbReadWrite::openWithoutPadFails()
{
    m_pad.setAttached(false);
    usbReadWrite transport;
    QVERIFY(!transport.openDevice(pad::kVendorId, pad::kProductId));
    QVERIFY(!transport.openDevice(0x1234, 0x5678));
    QCOMPARE(m_pad.openCount(), 0);
}

// "连接失败!" looks the same for every cause; the debug channel tells them apart.
void TestUsbReadWrite::failedOpenSaysWhy_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<int>("openErrno");  // 0: the open itself works
    QTest::addColumn<QString>("reason"); // empty: no reason logged

    const auto notOpenable = [](int error) {
        return QStringLiteral("pad found but not openable: %1: %2")
            .arg(QString::fromLatin1(vpad::VirtualPad::devicePath()), QString::fromLocal8Bit(std::strerror(error)));
    };
    QTest::newRow("no pad") << false << 0 << QStringLiteral("pad not found: no HID device 0416:5031");
    QTest::newRow("no permission") << true << EACCES << notOpenable(EACCES);
    QTest::newRow("held by another program") << true << EBUSY << notOpenable(EBUSY);
    QTest::newRow("opened") << true << 0 << QString();
}

void TestUsbReadWrite::failedOpenSaysWhy()
{
    QFETCH(bool, attached);
    QFETCH(int, openErrno);
    QFETCH(QString, reason);

    m_pad.setAttached(attached);
    m_pad.setOpenError(openErrno);
    DebugCapture debug;
    usbReadWrite transport;
    QCOMPARE(transport.openDevice(pad::kVendorId, pad::kProductId), reason.isEmpty());
    QCOMPARE(debug.lines(), reason.isEmpty() ? QStringList() : QStringList{reason});
}

void TestUsbReadWrite::errorTextAfterUnplug()
{
    usbReadWrite transport;
    QVERIFY(transport.openDevice(pad::kVendorId, pad::kProductId));
    m_pad.unplugAfterReads(0);
    QByteArray buffer(pad::kPayloadSize, 'k');
    QCOMPARE(transport.readReport(buffer), -1);
    QVERIFY(!transport.lastError().isEmpty());
}

QTEST_GUILESS_MAIN(TestUsbReadWrite)
#include "TestUsbReadWrite.moc"
