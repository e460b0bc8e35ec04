/*
 * Feeds lists of arguments to readCommandLine() and compares the CommandLine it returns field by
 * field; no agent is started. Each _data function fills a table, and Qt Test runs the test of the
 * same name once for each row. Both tests put a program name in front of the row's arguments, so a
 * row holds just what a user would type after it. The first table is about switches, exit codes
 * and what goes to stdout or stderr, the second about Qt's own options and the working folder.
 */
#include "CommandLine.h"

#include <QtTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void qtOptionsAndWorkDir_data();
    void qtOptionsAndWorkDir();
};

void TestCommandLine::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runAgent");
    QTest::addColumn<bool>("showConsole");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");      // a text stdout must hold; empty: nothing on stdout
    QTest::addColumn<QString>("errorOutput"); // a text stderr must hold; empty: nothing on stderr

    // PADAGENT_VERSION has to be a string literal set by the build, since QStringLiteral takes
    // nothing else.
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
    // --console stands first here, so the row would fail if the first switch decided. showConsole
    // stays false as well: help is printed and nothing runs.
    QTest::newRow("--help wins over --console")
        << QStringList{"--console", "--help"} << false << false << 0 << "--console"
        << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << false << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << false << false << 0 << version << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false << false << 2 << ""
                                    << "Unknown option 'frobnicate'";
    QTest::newRow("unknown beside --console") << QStringList{"--console", "--frobnicate"} << false << false << 2 << ""
                                              << "Unknown option 'frobnicate'";
    // A mistake outranks a request for help: the code is 2 and stdout stays empty, although --help
    // comes first.
    QTest::newRow("unknown beside --help") << QStringList{"--help", "--frobnicate"} << false << false << 2 << ""
                                           << "Unknown option 'frobnicate'";
    // After a single dash each letter is read as a short option of its own, so "-console" yields
    // seven unknown ones, with the o listed twice.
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
    // An empty expected text needs its own branch: contains("") is true for every string, so
    // unexpected output would otherwise pass.
    QVERIFY2(output.isEmpty() ? line.output.isEmpty() : line.output.contains(output), qPrintable(line.output));
    QVERIFY2(errorOutput.isEmpty() ? line.errorOutput.isEmpty() : line.errorOutput.contains(errorOutput),
             qPrintable(line.errorOutput));
    // A usage error shows the usage too, so the user sees what would have been right.
    if (exitCode == exitcode::kUsage)
        QVERIFY2(line.errorOutput.contains("--console") && line.errorOutput.contains("--help"),
                 qPrintable(line.errorOutput));
}

// Read before QApplication takes its own options out, so they are passed over
// here; the working folder is taken as given.
void TestCommandLine::qtOptionsAndWorkDir_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("showConsole");
    QTest::addColumn<QString>("workDir");

    // "offscreen" must be skipped together with its option. Left in the list it would count as a
    // plain argument, which ends with code 2.
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen", "--console"} << 0 << true << "";
    // Qt's options are recognised with one dash or two, and with the value as the next argument or
    // behind an equals sign.
    QTest::newRow("--platform and -style=") << QStringList{"--platform", "xcb", "-style=fusion"} << 0 << false << "";
    QTest::newRow("-display and -reverse") << QStringList{"-display", ":3", "-reverse"} << 0 << false << "";
    // The word after -platform is its value whatever it looks like, so --console is swallowed here
    // and showConsole stays false.
    QTest::newRow("Qt's option's value is not ours") << QStringList{"-platform", "--console"} << 0 << false << "";
    QTest::newRow("Qt's option at the end, no value") << QStringList{"-platform"} << 2 << false << "";
    QTest::newRow("unknown beside Qt's") << QStringList{"-platform", "xcb", "--bogus"} << 2 << false << "";
    QTest::newRow("--workdir") << QStringList{"--workdir", "/srv/pad"} << 0 << false << "/srv/pad";
    // The relative folder comes back unchanged, not resolved against the current one.
    QTest::newRow("--workdir= with --console")
        << QStringList{"--console", "--workdir=rel/dir"} << 0 << true << "rel/dir";
    QTest::newRow("--workdir without a folder") << QStringList{"--workdir"} << 2 << false << "";
    QTest::newRow("--workdir empty") << QStringList{"--workdir="} << 2 << false << "";
}

void TestCommandLine::qtOptionsAndWorkDir()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, showConsole);
    QFETCH(QString, workDir);

    const CommandLine line = readCommandLine(QStringList{"padagent"} + arguments);
    QCOMPARE(line.exitCode, exitCode);
    // No column is needed for runAgent: no row of this table asks for help or the version, the
    // cases that end with 0 without running the agent.
    QCOMPARE(line.runAgent, exitCode == exitcode::kSuccess);
    QCOMPARE(line.showConsole, showConsole);
    QCOMPARE(line.workDir, workDir);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
