// The date rule and the composed signing form, without a window.

#include "PadScreen.h"
#include "SigningForm.h"

#include <QtTest>

class TestSigningForm : public QObject
{
    Q_OBJECT
private slots:
    void dateRule_data();
    void dateRule();
    void composedForm_data();
    void composedForm();
    void jpegRoundTrip();
};

void TestSigningForm::dateRule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("becomes");

    QTest::newRow("already normal") << "1980.01.01" << true << "1980.01.01";
    QTest::newRow("dashes, one-digit month and day") << "1980-1-1" << true << "1980.01.01";
    QTest::newRow("slashes, one-digit day") << "1980/12/3" << true << "1980.12.03";
    QTest::newRow("dots, one-digit month") << "1980.1.25" << true << "1980.01.25";
    QTest::newRow("mixed separators") << "1980-12/03" << true << "1980.12.03";
    QTest::newRow("leap day") << "2000.2.29" << true << "2000.02.29";
    QTest::newRow("month 13") << "1980.13.01" << false << "1980.13.01";
    QTest::newRow("30 February") << "1980.02.30" << false << "1980.02.30";
    QTest::newRow("29 February of a common year") << "1981.2.29" << false << "1981.02.29";
    // Eight characters are padded at 7 and 5 whatever they are.
    QTest::newRow("eight digits") << "19800101" << false << "1980001001";
    // Nine characters with a dot at 6: the month is padded, the day stays bad.
    QTest::newRow("bad nine-character day") << "1980.1.1x" << false << "1980.01.1x";
    QTest::newRow("seven characters") << "80.1.1" << false << "80.1.1";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("two-digit year padded to length") << "80.01.01" << false << "80.010.001";
    QTest::newRow("eleven characters, left alone") << "1980.01.011" << false << "1980.01.011";
}

void TestSigningForm::dateRule()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, becomes);

    QString text = typed;
    QCOMPARE(pictures::checkDateText(text), accepted);
    QCOMPARE(text, becomes);
}

namespace {

// Something like the form picture: a pattern that differs from white everywhere.
QImage patternedForm()
{
    QImage form(800, 480, QImage::Format_RGB32);
    for (int y = 0; y < form.height(); ++y)
        for (int x = 0; x < form.width(); ++x)
            form.setPixel(x, y, qRgb(40 + x % 100, 60 + y % 120, 90));
    return form;
}

int darkPixelsIn(const QImage& image, const QRect& area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    return dark;
}

} // namespace

void TestSigningForm::composedForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");

    QTest::newRow("Korean name") << QStringLiteral("테스트") << "1980.01.01";
    QTest::newRow("Chinese name") << QStringLiteral("王小明") << "1999.12.31";
    QTest::newRow("empty name") << QString() << "1980.01.01";
}

void TestSigningForm::composedForm()
{
    QFETCH(QString, name);
    QFETCH(QString, date);

    const QImage form = patternedForm();
    const QImage composed = pictures::composeSigningForm(form, name, date);
    QCOMPARE(composed.size(), form.size());

    const QRect area = pictures::kFormValueArea;
    QCOMPARE(area, QRect(QPoint(231, 38), QPoint(661, 137)));
    int changedOutside = 0;
    for (int y = 0; y < form.height(); ++y)
        for (int x = 0; x < form.width(); ++x)
            if (!area.contains(x, y))
                changedOutside += composed.pixel(x, y) != form.pixel(x, y);
    QCOMPARE(changedOutside, 0);

    // The corners and the right part of the area hold no text: plain white.
    for (const QPoint& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
        QCOMPARE(composed.pixel(corner), qRgb(255, 255, 255));
    QCOMPARE(darkPixelsIn(composed, QRect(600, 40, 60, 95)), 0);

    const QRect nameLine(235, 40, 360, 45);
    const QRect dateLine(235, 90, 360, 45);
    QCOMPARE(darkPixelsIn(composed, nameLine) > 50, !name.isEmpty());
    QVERIFY(darkPixelsIn(composed, dateLine) > 50);
    // Nothing of the texts left of their baseline starts.
    QCOMPARE(darkPixelsIn(composed, QRect(231, 38, 3, 100)), 0);
}

void TestSigningForm::jpegRoundTrip()
{
    const QImage composed = pictures::composeSigningForm(patternedForm(), QStringLiteral("테스트"), "1980.01.01");
    const QByteArray jpeg = pictures::encodeJpeg(composed);
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(jpeg, "JPEG"));
    QCOMPARE(decoded.size(), composed.size());
    QCOMPARE(pictures::encodeJpeg(composed), jpeg);
    QCOMPARE(pictures::encodeJpeg(QImage()), QByteArray());
}

QTEST_MAIN(TestSigningForm)
#include "TestSigningForm.moc"
