// Binding the fingerprint module: not installed, unloadable, partial and complete. A library
// stays loaded for the process's life, so each case runs in a process of its
// own (one CTest entry per data row); the library under test is put beside
// this program first.

#include "WindowFixture.h"

#include "ui_USBHIDWidget.h"

#include <QFile>
#include <QLibrary>
#include <QPushButton>
#include <QtTest>

namespace {

QString moduleBesideProgram()
{
    return QCoreApplication::applicationDirPath() + '/' + kFingerprintLibraryName;
}

} // namespace

class TestFingerprintBinding : public QObject
{
    Q_OBJECT

private slots:
    void binding_data();
    void binding();
};

void TestFingerprintBinding::binding_data()
{
    QTest::addColumn<QString>("library"); // empty: none beside the program; "garbage": a file no loader takes
    QTest::addColumn<QStringList>("boxTexts");
    QTest::addColumn<QString>("moduleLine"); // the one debug line about the module
    QTest::addColumn<QString>("openLine");
    QTest::addColumn<QString>("quitLine");

    const QString closefig = QStringLiteral("Linke to Function is not OK!!!! closefig");
    const QString openfig = QStringLiteral("Linke to Function is not OK!!!! openfig");
    const QString notBoundOpen =
        QStringLiteral("USBHIDWidget::on_pushButton_6_clicked(): fingerprint module not bound, no capture started");
    const QString notBoundQuit =
        QStringLiteral("USBHIDWidget::on_pushButton_8_clicked(): fingerprint module not bound, nothing to stop");

    const QString module = moduleBesideProgram();
    const QString notInstalled = QStringLiteral("fingerprint module not installed: ") + module;

    // The module comes with the reader: without one nothing is wrong, so no box.
    QTest::newRow("missing") << QString() << QStringList() << notInstalled << notBoundOpen << notBoundQuit;
    // A module that is there but does not load is a fault: its box carries Qt's
    // own load error, filled in by the test.
    QTest::newRow("unloadable") << QStringLiteral("garbage") << QStringList{QString()} << module << notBoundOpen
                                << notBoundQuit;
    QTest::newRow("neither") << STUB_NEITHER << QStringList{closefig, openfig} << module << notBoundOpen
                             << notBoundQuit;
    QTest::newRow("openOnly") << STUB_OPEN_ONLY << QStringList{closefig} << module
                              << "USBHIDWidget::on_pushButton_6_clicked(): 7" << notBoundQuit;
    QTest::newRow("quitOnly") << STUB_QUIT_ONLY << QStringList{openfig} << module << notBoundOpen
                              << "USBHIDWidget::on_pushButton_8_clicked(): 9";
    QTest::newRow("complete") << SIMULATED_MODULE << QStringList() << module
                              << "USBHIDWidget::on_pushButton_6_clicked(): 0"
                              << "USBHIDWidget::on_pushButton_8_clicked(): 0";
}

void TestFingerprintBinding::binding()
{
    QFETCH(QString, library);
    QFETCH(QStringList, boxTexts);
    QFETCH(QString, moduleLine);
    QFETCH(QString, openLine);
    QFETCH(QString, quitLine);

    const QString module = moduleBesideProgram();
    if (QLibrary(module).isLoaded())
        QSKIP("a module is already bound in this process; each case needs a process of its own (CTest runs them so)");
    QFile::remove(module);
    if (library == QLatin1String("garbage")) {
        QFile file(module);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared library\n");
    } else if (!library.isEmpty()) {
        QVERIFY(QFile::copy(library, module));
    }
    if (boxTexts == QStringList{QString()}) {
        QLibrary probe(module);
        QVERIFY(!probe.load());
        boxTexts = QStringList{probe.errorString()};
    }

    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.reset();
    pad.setAutoReply(false);
    windowtest::ScratchDirectory scratch;
    windowtest::DebugCapture debug;
    // Nobody closes a box until the window is built: a box that waited for
    // OK would hold construction here for good.
    app::Agent agent;
    USBHIDWidget& window = *agent.window();
    windowtest::MessageBoxCloser boxes;

    auto shownTexts = [&boxes] {
        QStringList shown;
        for (const auto& box : boxes.boxes())
            shown << box.first + ": " + box.second;
        return shown;
    };
    QStringList expectedBoxes;
    for (const QString& text : boxTexts)
        expectedBoxes << "NO: " + text;
    QTRY_COMPARE(shownTexts(), expectedBoxes);
    for (const QString& text : boxTexts)
        QVERIFY2(windowtest::logEntries(window).contains(text), qPrintable(text));
    QCOMPARE(debug.count(moduleLine), 1);
    QCOMPARE(debug.count(module), moduleLine == module ? 1 : 0);

    // The capture buttons go on without the module: the pad is asked all the same.
    QTRY_VERIFY(windowtest::logEntries(window).contains(QStringLiteral("连接成功!\n")));
    window.findChild<QPushButton*>(QStringLiteral("pushButton_6"))->click();
    window.findChild<QPushButton*>(QStringLiteral("pushButton_8"))->click();
    QCOMPARE(debug.count(openLine), 1);
    QCOMPARE(debug.count(quitLine), 1);
    QTRY_COMPARE(windowtest::padCommands(pad::FingerprintPrompt).size(), 1);
    QTRY_COMPARE(windowtest::padCommands(pad::FingerprintCancel).size(), 1);
    QCOMPARE(pad.protocolErrors(), QStringList());
    // Only an absent module is reported that way, once per button.
    const int notInstalledEntries = library.isEmpty() ? 2 : 0;
    QCOMPARE(windowtest::logEntries(window).count(QStringLiteral("No fingerprint module is installed")),
             notInstalledEntries);
    // Late boxes would show here.
    QCOMPARE(shownTexts(), expectedBoxes);
}

QTEST_MAIN(TestFingerprintBinding)
#include "TestFingerprintBinding.moc"
