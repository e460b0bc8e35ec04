/*
 * Checks how the path of a result file is put together from what the host sent, and which drives
 * and names are refused. The first test passes a request and a suffix straight to
 * resultFilePath(). The second stores a request with setHostRequest() and then asks
 * signatureFilePath(), which takes no arguments and works from the stored one. A refused request
 * shows as an empty path, which both tables use as the expected value.
 */
#include "ResultPath.h"

#include <QtTest>

// Lets a HostRequest travel in a QVariant, which addColumn() and QFETCH need for the "request"
// column.
Q_DECLARE_METATYPE(HostRequest)

class TestResultPath : public QObject
{
    Q_OBJECT
private slots:
    void path_data();
    void path();
    void signatureFollowsTheLastRequest_data();
    void signatureFollowsTheLastRequest();
};

void TestResultPath::path_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected"); // empty = refused

    QTest::newRow("drive letter") << "D"
                                  << "C2024001"
                                  << "_sig.png"
                                  << "D:/Temp/C2024001_sig.png";
    QTest::newRow("lower-case letter") << "e"
                                       << "A1"
                                       << "_sig1.png"
                                       << "e:/Temp/A1_sig1.png";
    // Without a drive the file goes to the parent of the current folder, not to a Temp folder.
    QTest::newRow("no drive") << ""
                              << "A1"
                              << "_sig.png"
                              << "../A1_sig.png";
    QTest::newRow("nothing from the host yet") << ""
                                               << ""
                                               << "_sig.png"
                                               << "../_sig.png";
    QTest::newRow("no suffix") << "D"
                               << "A1"
                               << ""
                               << "D:/Temp/A1";
    QTest::newRow("fingerprint") << ""
                                 << "F9"
                                 << "_fig.png"
                                 << "../F9_fig.png";
    // Two dots alone are accepted, because the suffix joins them to one file name, ".._sig.png",
    // which no longer means the parent folder.
    QTest::newRow("base name with dots only") << ""
                                              << ".."
                                              << "_sig.png"
                                              << "../.._sig.png";
    QTest::newRow("two-letter drive") << "DE"
                                      << "A1"
                                      << "_sig.png"
                                      << "";
    QTest::newRow("drive is a path") << "../../tmp"
                                     << "A1"
                                     << "_sig.png"
                                     << "";
    QTest::newRow("drive is a digit") << "1"
                                      << "A1"
                                      << "_sig.png"
                                      << "";
    QTest::newRow("drive is a slash") << "/"
                                      << "A1"
                                      << "_sig.png"
                                      << "";
    // U+00C4 is a letter to Unicode, so a check with QChar::isLetter() would let it through; the
    // drive must be an ASCII letter.
    QTest::newRow("non-ASCII letter") << QString(QChar(0x00C4)) << "A1"
                                      << "_sig.png"
                                      << "";
    QTest::newRow("base name climbs") << ""
                                      << "../../etc/passwd"
                                      << "_sig.png"
                                      << "";
    QTest::newRow("backslash") << "D"
                               << "..\\x"
                               << "_sig.png"
                               << "";
    QTest::newRow("colon") << "D"
                           << "C:x"
                           << "_sig.png"
                           << "";
    // Joined from three pieces because a QString made from a char literal would end at the NUL,
    // leaving just "a".
    QTest::newRow("NUL") << "D" << QString("a") + QChar(0) + "b"
                         << "_sig.png"
                         << "";
}

void TestResultPath::path()
{
    QFETCH(QString, drive);
    QFETCH(QString, baseName);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);

    const ResultPath result = resultFilePath({drive, baseName, 1}, suffix);
    QCOMPARE(result.path, expected);
    // ok() and the path must agree: a refusal leaves no path behind that a caller could use by
    // mistake, and has to give its reason.
    QCOMPARE(result.ok(), !expected.isEmpty());
    if (!result.ok())
        QVERIFY(!result.refusal.isEmpty());
}

void TestResultPath::signatureFollowsTheLastRequest_data()
{
    QTest::addColumn<HostRequest>("request");
    QTest::addColumn<QString>("path");

    // The third member picks the suffix: 1 gives "_sig.png" and 2, in the next row, gives
    // "_sig1.png".
    QTest::newRow("first") << HostRequest{QStringLiteral("D"), QStringLiteral("A17"), 1} << "D:/Temp/A17_sig.png";
    QTest::newRow("second") << HostRequest{QString(), QStringLiteral("A17"), 2} << "../A17_sig1.png";
    // A folder in the fourth member replaces the one made from the drive, so "D" has no effect on
    // the path.
    QTest::newRow("own folder, drive ignored")
        << HostRequest{QStringLiteral("D"), QStringLiteral("web-1"), 1, QStringLiteral("/run/x")}
        << "/run/x/web-1_sig.png";
    // A folder of its own does not exempt the base name from the check; "../evil" would leave
    // /run/x.
    QTest::newRow("own folder, name still checked")
        << HostRequest{QString(), QStringLiteral("../evil"), 1, QStringLiteral("/run/x")} << QString();
}

void TestResultPath::signatureFollowsTheLastRequest()
{
    QFETCH(HostRequest, request);
    QFETCH(QString, path);
    // The stored request outlives the row, but each row replaces it before asking, so the rows do
    // not depend on their order.
    setHostRequest(request);
    QCOMPARE(signatureFilePath().path, path);
}

QTEST_GUILESS_MAIN(TestResultPath)
#include "TestResultPath.moc"
