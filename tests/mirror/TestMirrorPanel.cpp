// The mirror panel's four dresses, on plain labels and a canvas handed over the
// way the window hands over its own.

#include "CanvasPixels.h"
#include "HandWriteWidget.h"
#include "MirrorPanel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The tests compare this text with what styleSheet() returns, and that is the text as it was set.
// The line break and the odd spacing are therefore part of the expected value.
const QString kFramed = QStringLiteral("border:1px solid blue;\nbackground-color: rgb(255, 255, 255,0);");
const QString kFrameless = QStringLiteral("border:1px solid transparent;\nbackground-color: rgb(255, 255, 255,0);");
const QStringList kEnglishCaptions{"Sign Board", "Submit", "Cancel", "Re-sign"};

// QImage's comparison also looks at the format, so the label's picture is brought to the RGB32
// that m_picture has.
QImage pictureOf(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each dress
// is put on a new panel. Tests call dressMirrorPanel() on m_view and then read the widgets back
// through captions(), captionStyles() and the canvas.
class TestMirrorPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void panelModes_data();
    void panelModes();
    void otherModesLeaveThePanel();
    void panelSwitchDiscardsStrokes();

private:
    QStringList captions() const;
    QStringList captionStyles() const;
    // A picture on the panel's background that no dress shows.
    void coverBackground();

    // Owns the widgets that m_view points to, as their parent. After cleanup() those pointers are
    // stale until init() fills m_view again.
    std::unique_ptr<QWidget> m_panel;
    MirrorPanelView m_view;
    QTemporaryDir m_folder;
    QString m_picturePath;
    QImage m_picture;
};

void TestMirrorPanel::init()
{
    m_panel = std::make_unique<QWidget>();
    // The window's panel is transparent too: the canvas shows nothing but its strokes.
    m_panel->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));
    // The values go in by position, and the five labels share one type, so the compiler would not
    // notice two of them swapped. The order here must follow the order of the fields in
    // MirrorPanelView.
    m_view = MirrorPanelView{new QLabel(m_panel.get()), new QLabel(m_panel.get()), new QLabel(m_panel.get()),
                             new QLabel(m_panel.get()), new QLabel(m_panel.get()), new HandWriteWidget(m_panel.get())};
    // 800x400 is the size of the canvas in mode 3. PNG is lossless, so the test can ask for
    // exactly equal pixels after saving and loading.
    m_picture = QImage(800, 400, QImage::Format_RGB32);
    m_picture.fill(qRgb(90, 140, 200));
    m_picturePath = m_folder.filePath(QStringLiteral("menu.png"));
    QVERIFY(m_picture.save(m_picturePath));
}

void TestMirrorPanel::cleanup()
{
    m_panel.reset();
}

QStringList TestMirrorPanel::captions() const
{
    // The order head, tail, tail2, tail3 is the order of the expected lists, such as
    // kEnglishCaptions.
    return {m_view.head->text(), m_view.tail->text(), m_view.tail2->text(), m_view.tail3->text()};
}

QStringList TestMirrorPanel::captionStyles() const
{
    return {m_view.head->styleSheet(), m_view.tail->styleSheet(), m_view.tail2->styleSheet(),
            m_view.tail3->styleSheet()};
}

void TestMirrorPanel::coverBackground()
{
    // Green differs from the colour of m_picture, so a background left over from here cannot pass
    // for the picture of mode 3.
    QPixmap picture(800, 480);
    picture.fill(Qt::green);
    m_view.background->setPixmap(picture);
}

void TestMirrorPanel::panelModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QRect>("canvas");
    QTest::addColumn<int>("yOffset");
    QTest::addColumn<bool>("showsPicture");

    const QStringList empty{"", "", "", ""};
    QTest::newRow("0 Chinese") << 0 << QStringList{"请签名", "确定", "取消", "重签"} << kFramed
                               << QRect(2, 40, 800, 400) << 39 << false;
    QTest::newRow("1 English") << 1 << kEnglishCaptions << kFramed << QRect(2, 40, 800, 400) << 39 << false;
    QTest::newRow("2 whiteboard") << 2 << empty << kFrameless << QRect(2, 0, 800, 480) << 0 << false;
    QTest::newRow("3 picture") << 3 << empty << kFrameless << QRect(2, 40, 800, 400) << 39 << true;
}

void TestMirrorPanel::panelModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(QString, style);
    QFETCH(QRect, canvas);
    QFETCH(int, yOffset);
    QFETCH(bool, showsPicture);

    // A new label has no pixmap. Without this cover, the check that modes 0 to 2 clear the
    // background would pass even if they did nothing.
    coverBackground();
    dressMirrorPanel(m_view, mode, m_picturePath);
    QCOMPARE(captions(), texts);
    QCOMPARE(captionStyles(), QStringList(QVector<QString>(4, style).toList()));
    QCOMPARE(m_view.canvas->geometry(), canvas);
    QCOMPARE(m_view.canvas->yOffset(), yOffset);
    if (showsPicture)
        QCOMPARE(pictureOf(m_view.background), m_picture);
    else
        QVERIFY(m_view.background->pixmap(Qt::ReturnByValue).isNull());
}

void TestMirrorPanel::otherModesLeaveThePanel()
{
    dressMirrorPanel(m_view, 1, m_picturePath);
    // This comes after the switch to mode 1, because that mode clears the background. The two
    // values below lie just outside the range 0 to 3 and must change nothing.
    coverBackground();
    for (int mode : {-1, 4}) {
        dressMirrorPanel(m_view, mode, m_picturePath);
        QCOMPARE(captions(), kEnglishCaptions);
        QCOMPARE(m_view.canvas->geometry(), QRect(2, 40, 800, 400));
        QVERIFY(!m_view.background->pixmap(Qt::ReturnByValue).isNull());
    }
}

void TestMirrorPanel::panelSwitchDiscardsStrokes()
{
    dressMirrorPanel(m_view, 0, m_picturePath);
    for (int step = 0; step < 4; ++step)
        m_view.canvas->slot_timepro(2000 + step * 150, 4500 + step * 90, 600, 0);
    // Shows that the four calls really drew something. Otherwise the zero at the end would also
    // hold for a canvas that never took a stroke.
    QVERIFY(drawnPixels(m_view.canvas) > 0);
    dressMirrorPanel(m_view, 1, m_picturePath);
    QCOMPARE(drawnPixels(m_view.canvas), 0);
}

QTEST_MAIN(TestMirrorPanel)
#include "TestMirrorPanel.moc"
