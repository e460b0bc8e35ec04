#include "CommandLine.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
};

void TestCommandLine::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runAgent");
    QTest::addColumn<bool>("showConsole");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");      // a text stdout must hold; empty: nothing on stdout
    QTest::addColumn<QString>("errorOutput"); // a text stderr must hold; empty: nothing on stderr

    const QString version = QStringLiteral("padagent %1\n").arg(QStringLiteral(PADAGENT_VERSION));
    QTest::newRow("none") << QStringList() << true << false << 0 << ""
                          << "";
    QTest::newRow("--console") << QStringList{"--console"} << true << true << 0 << ""
                               << "";
    QTest::newRow("--console twice") << QStringList{"--console", "--console"} << true << true << 0 << ""
                                     << "";
    QTest::newRow("--help") << QStringList{"--help"} << false << false << 0 << "--console"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << false << false << 0 << "--console"
                        << "";
    QTest::newRow("--help wins over --console")
        << QStringList{"--console", "--help"} << false << false << 0 << "--console"
        << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << false << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << false << false << 0 << version << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false << false << 2 << ""
                                    << "Unknown option 'frobnicate'";
    QTest::newRow("unknown beside --console") << QStringList{"--console", "--frobnicate"} << false << false << 2 << ""
                                              << "Unknown option 'frobnicate'";
    QTest::newRow("unknown beside --help") << QStringList{"--help", "--frobnicate"} << false << false << 2 << ""
                                           << "Unknown option 'frobnicate'";
    QTest::newRow("single dash word") << QStringList{"-console"} << false << false << 2 << ""
                                      << "Unknown options: c, o, n, s, o, l, e.";
    QTest::newRow("value for a switch") << QStringList{"--console=yes"} << false << false << 2 << ""
                                        << "Unexpected value after '--console'";
    QTest::newRow("plain argument") << QStringList{"D;A17"} << false << false << 2 << ""
                                    << "unexpected argument 'D;A17'";
}

void TestCommandLine::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, runAgent);
    QFETCH(bool, showConsole);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errorOutput);

    const CommandLine line = readCommandLine(QStringList{"padagent"} + arguments);
    QCOMPARE(line.runAgent, runAgent);
    QCOMPARE(line.showConsole, showConsole);
    QCOMPARE(line.exitCode, exitCode);
    QVERIFY2(output.isEmpty() ? line.output.isEmpty() : line.output.contains(output), qPrintable(line.output));
    QVERIFY2(errorOutput.isEmpty() ? line.errorOutput.isEmpty() : line.errorOutput.contains(errorOutput),
             qPrintable(line.errorOutput));
    // What is answered by a text alone is known before the application exists.
    QCOMPARE(asksOnlyForHelpOrVersion(QStringList{"padagent"} + arguments),
             !runAgent && exitCode == exitcode::kSuccess);
    // A usage error shows the usage too, so the user sees what would have been right.
    if (exitCode == exitcode::kUsage)
        QVERIFY2(line.errorOutput.contains("--console") && line.errorOutput.contains("--help"),
                 qPrintable(line.errorOutput));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
