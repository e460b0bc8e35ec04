// A test executable that links the virtual pad first and, behind it, a
// library linked with the system's hidapi: the library's hid_* calls must
// land in the virtual pad.

#include "HidCaller.h"
#include "VirtualPad.h"

#include <QtTest>

class TestVirtualPadLinking : public QObject
{
    Q_OBJECT

private slots:
    void hidCallsOfALaterLibraryReachTheVirtualPad()
    {
        vpad::VirtualPad::instance().reset();
        QCOMPARE(firstPadPathSeenByCaller(), QByteArray(vpad::VirtualPad::devicePath()));

        vpad::VirtualPad::instance().setAttached(false);
        QCOMPARE(firstPadPathSeenByCaller(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestVirtualPadLinking)
#include "TestVirtualPadLinking.moc"
