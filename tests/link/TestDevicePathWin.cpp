// The Windows device path lookup, run here against a scripted SetupAPI device
// list (win32fake/): which interface it picks, what it skips, and that it
// never hands the system a detail buffer too small for the structure.

#include "FakeWin32.h"
#include "usbDevicePath.h"

#include <QtTest>

using fakewin32::Interface;

namespace {

constexpr std::uint16_t kVendor = 0x0416;
constexpr std::uint16_t kProduct = 0x5031;
// The path holds ASCII characters only, which lets lookUp() build the expected narrow string from
// it one character at a time.
const std::wstring kPadPath = L"\\\\?\\hid#vid_0416&pid_5031#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

Interface pad()
{
    return Interface{kPadPath, kVendor, kProduct};
}

Interface otherDevice(const std::wstring& path)
{
    return Interface{path, 0x046d, 0xc52b};
}

} // namespace

// The macro must stand at global scope and ahead of the first addColumn or QFETCH that names this
// type, because QtTest stores the column through Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<Interface>)

class TestDevicePathWin : public QObject
{
    Q_OBJECT
private slots:
    void lookUp_data();
    void lookUp();
    void deviceSetRefused();
};

void TestDevicePathWin::lookUp_data()
{
    QTest::addColumn<std::vector<Interface>>("interfaces");
    QTest::addColumn<bool>("found");

    Interface sizeZero = otherDevice(L"\\\\?\\hid#size-query-failed");
    sizeZero.sizeAnswer = 0;
    // An answer of 2 bytes is not zero, yet it cannot hold the fixed part of the detail structure,
    // so a test for zero alone would let it through.
    Interface sizeBelowFixedPart = otherDevice(L"\\\\?\\hid#short-size");
    sizeBelowFixedPart.sizeAnswer = 2;
    Interface padSizeZero = pad();
    padSizeZero.sizeAnswer = 0;
    Interface padDetailFails = pad();
    padDetailFails.detailFails = true;
    Interface padCannotOpen = pad();
    padCannotOpen.openFails = true;
    Interface otherProduct = pad();
    otherProduct.productId = kProduct + 1;
    Interface otherVendor = pad();
    otherVendor.vendorId = kVendor + 1;

    QTest::newRow("no HID interfaces") << std::vector<Interface>{} << false;
    QTest::newRow("the pad alone") << std::vector<Interface>{pad()} << true;
    QTest::newRow("the pad after another device")
        << std::vector<Interface>{otherDevice(L"\\\\?\\hid#mouse"), pad()} << true;
    // Here and in the next row the faulty interface stands ahead of the pad, so the row passes
    // only if the lookup skips it and goes on down the list.
    QTest::newRow("size query answers 0, then the pad") << std::vector<Interface>{sizeZero, pad()} << true;
    QTest::newRow("size below the fixed part, then the pad")
        << std::vector<Interface>{sizeBelowFixedPart, pad()} << true;
    QTest::newRow("only the pad, its size query answers 0") << std::vector<Interface>{padSizeZero} << false;
    QTest::newRow("the pad's detail cannot be fetched") << std::vector<Interface>{padDetailFails} << false;
    QTest::newRow("the pad cannot be opened") << std::vector<Interface>{padCannotOpen} << false;
    QTest::newRow("same vendor, other product") << std::vector<Interface>{otherProduct} << false;
    QTest::newRow("other vendor, same product") << std::vector<Interface>{otherVendor} << false;
}

void TestDevicePathWin::lookUp()
{
    QFETCH(std::vector<Interface>, interfaces);
    QFETCH(bool, found);
    fakewin32::reset(interfaces);

    const std::string path = lookUpDevicePath(kVendor, kProduct);

    const std::string expected = found ? std::string(kPadPath.begin(), kPadPath.end()) : std::string();
    QCOMPARE(path, expected);
    const fakewin32::World& world = fakewin32::world();
    // The message may be evaluated even when the check passes, so front() is guarded against an
    // empty list.
    QVERIFY2(world.misuses.empty(), world.misuses.empty() ? "" : world.misuses.front().c_str());
    // This holds for the rows that find nothing too: however the lookup ends, it must release the
    // one device set it made and close the files it opened.
    QCOMPARE(world.deviceSetsDestroyed, world.deviceSetsMade);
    QCOMPARE(world.deviceSetsMade, 1);
    QCOMPARE(world.filesClosed, world.filesOpened);
}

void TestDevicePathWin::deviceSetRefused()
{
    // The list holds a pad that would match, so an empty result can come only from the refused
    // device set. With no set made there is none to destroy.
    fakewin32::reset({pad()});
    fakewin32::world().deviceSetFails = true;

    QCOMPARE(lookUpDevicePath(kVendor, kProduct), std::string());
    QCOMPARE(fakewin32::world().deviceSetsDestroyed, 0);
}

QTEST_APPLESS_MAIN(TestDevicePathWin)
#include "TestDevicePathWin.moc"
