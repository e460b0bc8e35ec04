// The window's form: widget tree, layouts, raise order, captions in both languages.

#include "WindowFixture.h"
#include "ui_USBHIDWidget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTranslator>
#include <QtTest>

class TestWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetTree_data();
    void widgetTree();
    void layouts_data();
    void layouts();
    void raiseOrderPutsCanvasOverPicture();
    void formBeforePanelDressing();
    void singleProperties();
    void captions_data();
    void captions();
    void translationFiles_data();
    void translationFiles();
    void englishFileKeepsItsUnusedEntries();
    void retranslateEmptiesMirrorLabels();

private:
    QWidget* widget(const QString& name) const;
    QString describe(QLayoutItem* item) const;
    void chooseLanguage(int index);

    std::unique_ptr<windowtest::ScratchDirectory> m_scratch;
    std::unique_ptr<windowtest::MessageBoxCloser> m_boxes;
    windowtest::AgentWindow m_window;
};

void TestWindowForm::init()
{
    vpad::VirtualPad::instance().reset();
    vpad::VirtualPad::instance().setAttached(false);
    m_scratch = std::make_unique<windowtest::ScratchDirectory>();
    m_boxes = std::make_unique<windowtest::MessageBoxCloser>();
    m_window.make();
}

void TestWindowForm::cleanup()
{
    m_window.reset();
    m_boxes.reset();
    m_scratch.reset();
    QVERIFY(vpad::VirtualPad::instance().protocolErrors().isEmpty());
}

QWidget* TestWindowForm::widget(const QString& name) const
{
    return m_window->findChild<QWidget*>(name);
}

void TestWindowForm::chooseLanguage(int index)
{
    m_window->findChild<QComboBox*>(QStringLiteral("comboBox"))->setCurrentIndex(index);
}

void TestWindowForm::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry"); // null: placed by a layout
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QString>("styleSheet");

    const QRect byLayout;
    const QSize none(0, 0);
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QString window = QStringLiteral("USBHIDWidget");
    const QString noStyle;

    QTest::newRow("window") << window << "USBHIDWidget" << QString() << QRect(0, 0, 1366, 897) << none << unlimited
                            << 15 << noStyle;
    QTest::newRow("imageWidget") << "imageWidget"
                                 << "QWidget" << window << QRect(500, 400, 800, 480) << none << unlimited << 15
                                 << "background-color: rgba(255, 255, 255, 0);";
    QTest::newRow("bgLabel") << "bgLabel"
                             << "QLabel" << window << QRect(500, 400, 800, 480) << QSize(800, 480) << QSize(800, 480)
                             << 15 << "background-color: rgb(255, 255, 255);";
    QTest::newRow("textEdit") << "textEdit"
                              << "QTextEdit" << window << QRect(20, 400, 451, 481) << none << unlimited << 9 << noStyle;
    QTest::newRow("groupBox") << "groupBox"
                              << "QGroupBox" << window << QRect(500, 10, 801, 381) << none << unlimited << 15
                              << noStyle;
    QTest::newRow("groupBox_2") << "groupBox_2"
                                << "QGroupBox" << window << QRect(10, 10, 481, 361) << none << unlimited << 15
                                << noStyle;

    // The mirror panel's captions are dressed by the panel itself after construction.
    const QString framelessPanelStyle =
        QStringLiteral("border:1px solid transparent;\nbackground-color: rgb(255, 255, 255,0);");
    QTest::newRow("headLabel") << "headLabel"
                               << "QLabel"
                               << "imageWidget" << byLayout << QSize(0, 39) << QSize(QWIDGETSIZE_MAX, 39) << 15
                               << framelessPanelStyle;
    QTest::newRow("label") << "label"
                           << "QLabel"
                           << "imageWidget" << byLayout << QSize(800, 400) << unlimited << 15 << noStyle;
    for (const char* tail : {"tailLabel", "tailLabel_2", "tailLabel_3"})
        QTest::newRow(tail) << tail << "QLabel"
                            << "imageWidget" << byLayout << QSize(0, 41) << QSize(QWIDGETSIZE_MAX, 41) << 15
                            << framelessPanelStyle;

    for (const char* button :
         {"pushButton_13", "pushButton_14", "pushButton_2", "pushButton_3", "pushButton_11", "pushButton_20",
          "pushButton_6", "pushButton_8", "pushButton_4", "pushButton_15", "pushButton_16", "pushButton_9",
          "pushButton_10", "pushButton_18", "pushButton_17", "pushButton_5", "pushButton", "pushButton_7"})
        QTest::newRow(button) << button << "QPushButton"
                              << "groupBox" << byLayout << QSize(180, 40) << unlimited << 15 << noStyle;
    for (const char* button : {"pushButton_12", "pushButton_19"})
        QTest::newRow(button) << button << "QPushButton"
                              << "groupBox" << byLayout << QSize(180, 40) << unlimited << 14 << noStyle;

    QTest::newRow("layoutWidget") << "layoutWidget"
                                  << "QWidget"
                                  << "groupBox_2" << QRect(10, 10, 472, 341) << none << unlimited << 15 << noStyle;
    QTest::newRow("label_8") << "label_8"
                             << "QLabel"
                             << "layoutWidget" << byLayout << QSize(100, 0) << unlimited << 15 << noStyle;
    QTest::newRow("comboBox") << "comboBox"
                              << "QComboBox"
                              << "layoutWidget" << byLayout << QSize(200, 30) << unlimited << 15 << noStyle;
    QTest::newRow("label_4") << "label_4"
                             << "QLabel"
                             << "layoutWidget" << byLayout << QSize(240, 50) << unlimited << 15 << noStyle;
    QTest::newRow("nameEdit") << "nameEdit"
                              << "QLineEdit"
                              << "layoutWidget" << byLayout << QSize(200, 50) << unlimited << 15 << noStyle;
    QTest::newRow("label_5") << "label_5"
                             << "QLabel"
                             << "layoutWidget" << byLayout << QSize(240, 50) << unlimited << 15 << noStyle;
    QTest::newRow("timeEdit") << "timeEdit"
                              << "QLineEdit"
                              << "layoutWidget" << byLayout << QSize(200, 50) << unlimited << 15 << noStyle;
    QTest::newRow("createBtn") << "createBtn"
                               << "QPushButton"
                               << "layoutWidget" << byLayout << QSize(180, 50) << unlimited << 15 << noStyle;
}

void TestWindowForm::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(int, pointSize);
    QFETCH(QString, styleSheet);

    QWidget* found = name == m_window->objectName() ? m_window.get() : widget(name);
    QVERIFY(found);
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
    QCOMPARE(found->parentWidget() ? found->parentWidget()->objectName() : QString(), parentName);
    if (!geometry.isNull())
        QCOMPARE(found->geometry(), geometry);
    QCOMPARE(found->minimumSize(), minimum);
    QCOMPARE(found->maximumSize(), maximum);
    QCOMPARE(found->font().pointSize(), pointSize);
    QCOMPARE(found->styleSheet(), styleSheet);
}

// A spacer shows as its size hint and policies, anything else by its object name.
QString TestWindowForm::describe(QLayoutItem* item) const
{
    if (QSpacerItem* spacer = item->spacerItem()) {
        const QSizePolicy policy = spacer->sizePolicy();
        static const QMap<int, QString> names = {
            {QSizePolicy::Fixed, "Fixed"}, {QSizePolicy::Minimum, "Minimum"}, {QSizePolicy::Expanding, "Expanding"}};
        return QStringLiteral("spacer %1x%2 %3/%4")
            .arg(spacer->sizeHint().width())
            .arg(spacer->sizeHint().height())
            .arg(names.value(policy.horizontalPolicy(), "?"), names.value(policy.verticalPolicy(), "?"));
    }
    if (item->widget())
        return item->widget()->objectName();
    return item->layout()->objectName();
}

void TestWindowForm::layouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("margin"); // -1: not checked (nested layouts)
    QTest::addColumn<QStringList>("items");

    const QString h = QStringLiteral("spacer 40x20 Expanding/Minimum");
    const QString v = QStringLiteral("spacer 20x40 Minimum/Expanding");
    const QString fixed = QStringLiteral("spacer 20x20 Fixed/Minimum");
    const auto row = [&](QStringList widgets) {
        QStringList items{h};
        for (const QString& w : widgets)
            items << w << h;
        return items;
    };

    QTest::newRow("verticalLayout_6") << "verticalLayout_6"
                                      << "QVBoxLayout" << 0 << 0 << QStringList{"verticalLayout_2"};
    QTest::newRow("verticalLayout_2") << "verticalLayout_2"
                                      << "QVBoxLayout" << 0 << -1
                                      << QStringList{"headLabel", "label", "horizontalLayout_4"};
    QTest::newRow("horizontalLayout_4") << "horizontalLayout_4"
                                        << "QHBoxLayout" << 0 << -1
                                        << QStringList{"tailLabel", "tailLabel_2", "tailLabel_3"};

    QTest::newRow("verticalLayout_7") << "verticalLayout_7"
                                      << "QVBoxLayout" << 6 << 11 << QStringList{"verticalLayout"};
    QTest::newRow("verticalLayout") << "verticalLayout"
                                    << "QVBoxLayout" << 6 << -1
                                    << QStringList{v,
                                                   "horizontalLayout",
                                                   "horizontalLayout_9",
                                                   v,
                                                   "horizontalLayout_2",
                                                   "horizontalLayout_15",
                                                   v,
                                                   "horizontalLayout_3",
                                                   v,
                                                   "horizontalLayout_8",
                                                   v,
                                                   "horizontalLayout_11",
                                                   v};
    QTest::newRow("horizontalLayout") << "horizontalLayout"
                                      << "QHBoxLayout" << 6 << -1
                                      << row({"pushButton_13", "pushButton_14", "pushButton_2", "pushButton_3"});
    QTest::newRow("horizontalLayout_2") << "horizontalLayout_2"
                                        << "QHBoxLayout" << 6 << -1
                                        << row({"pushButton_11", "pushButton_20", "pushButton_6", "pushButton_8"});
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3"
                                        << "QHBoxLayout" << 6 << -1
                                        << row({"pushButton_4", "pushButton_15", "pushButton_16", "pushButton_9"});
    QTest::newRow("horizontalLayout_8") << "horizontalLayout_8"
                                        << "QHBoxLayout" << 6 << -1
                                        << row({"pushButton_10", "pushButton_18", "pushButton_17", "pushButton_5"});
    QTest::newRow("horizontalLayout_11") << "horizontalLayout_11"
                                         << "QHBoxLayout" << 6 << -1
                                         << row({"pushButton", "pushButton_7", "pushButton_12", "pushButton_19"});
    for (const char* empty : {"horizontalLayout_9", "horizontalLayout_15", "horizontalLayout_18", "horizontalLayout_17",
                              "horizontalLayout_16"})
        QTest::newRow(empty) << empty << "QHBoxLayout" << 6 << -1 << QStringList();

    QTest::newRow("verticalLayout_4") << "verticalLayout_4"
                                      << "QVBoxLayout" << 6 << 0
                                      << QStringList{"horizontalLayout_10", "verticalLayout_5"};
    QTest::newRow("horizontalLayout_10") << "horizontalLayout_10"
                                         << "QHBoxLayout" << 6 << -1 << QStringList{fixed, "label_8", h, "comboBox", h};
    QTest::newRow("verticalLayout_5") << "verticalLayout_5"
                                      << "QVBoxLayout" << 6 << -1 << QStringList{"verticalLayout_3"};
    QTest::newRow("verticalLayout_3") << "verticalLayout_3"
                                      << "QVBoxLayout" << 6 << -1
                                      << QStringList{v, "horizontalLayout_5", "horizontalLayout_18",
                                                     v, "horizontalLayout_6", "horizontalLayout_17",
                                                     v, "horizontalLayout_7", "horizontalLayout_16",
                                                     v};
    QTest::newRow("horizontalLayout_5") << "horizontalLayout_5"
                                        << "QHBoxLayout" << 6 << -1 << row({"label_4", "nameEdit"});
    QTest::newRow("horizontalLayout_6") << "horizontalLayout_6"
                                        << "QHBoxLayout" << 6 << -1 << row({"label_5", "timeEdit"});
    QTest::newRow("horizontalLayout_7") << "horizontalLayout_7"
                                        << "QHBoxLayout" << 6 << -1 << row({"createBtn"});
}

void TestWindowForm::layouts()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(int, spacing);
    QFETCH(int, margin);
    QFETCH(QStringList, items);

    auto* layout = m_window->findChild<QLayout*>(name);
    QVERIFY(layout);
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), className);
    QCOMPARE(layout->spacing(), spacing);
    if (margin >= 0)
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
    QStringList found;
    for (int i = 0; i < layout->count(); ++i)
        found << describe(layout->itemAt(i));
    QCOMPARE(found, items);
}

// The canvas and the panel captions must lie over the form picture.
void TestWindowForm::raiseOrderPutsCanvasOverPicture()
{
    QStringList order;
    for (QObject* child : m_window->children()) {
        if (child->isWidgetType())
            order << child->objectName();
    }
    QCOMPARE(order, (QStringList{"groupBox", "bgLabel", "imageWidget", "textEdit", "groupBox_2"}));
}

void TestWindowForm::formBeforePanelDressing()
{
    QWidget plain;
    Ui::USBHIDWidget form;
    form.setupUi(&plain);
    QCOMPARE(plain.objectName(), QStringLiteral("USBHIDWidget"));
    QCOMPARE(form.headLabel->styleSheet(), QStringLiteral("border:1px solid blue;\n\n"));
    QCOMPARE(form.label->styleSheet(), QString());
    for (QLabel* tail : {form.tailLabel, form.tailLabel_2, form.tailLabel_3})
        QCOMPARE(tail->styleSheet(), QStringLiteral("border:1px solid blue;"));

    QWidget named;
    named.setObjectName(QStringLiteral("console"));
    Ui::USBHIDWidget namedForm;
    namedForm.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("console"));
}

void TestWindowForm::singleProperties()
{
    auto* headLabel = m_window->findChild<QLabel*>(QStringLiteral("headLabel"));
    QCOMPARE(headLabel->focusPolicy(), Qt::NoFocus);
    for (const char* name : {"headLabel", "tailLabel", "tailLabel_2", "tailLabel_3", "bgLabel"})
        QCOMPARE(m_window->findChild<QLabel*>(name)->alignment(), Qt::AlignCenter);
    QVERIFY(!m_window->findChild<QLabel*>(QStringLiteral("bgLabel"))->hasScaledContents());

    auto* fetchButton = m_window->findChild<QPushButton*>(QStringLiteral("pushButton"));
    QVERIFY(!fetchButton->isCheckable());
    QVERIFY(!fetchButton->autoDefault());
    QVERIFY(!fetchButton->isDefault());

    // Hosts and a second padagent find the window by this title on Windows.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("padagent"));
    chooseLanguage(1);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("padagent"));
    chooseLanguage(0);
    QVERIFY(m_window->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title().isEmpty());
    QVERIFY(m_window->findChild<QGroupBox*>(QStringLiteral("groupBox_2"))->title().isEmpty());
    auto* languages = m_window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    QCOMPARE(languages->count(), 2);
    QCOMPARE(languages->itemText(0), QStringLiteral("中文"));
    QCOMPARE(languages->itemText(1), QStringLiteral("English"));
}

void TestWindowForm::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    const struct
    {
        const char* name;
        const char* chinese;
        const char* english;
    } rows[] = {
        {"pushButton_13", "连接", "Connect"},
        {"pushButton_14", "断开", "Break"},
        {"pushButton_2", "发送图片", "Sending pictures"},
        {"pushButton_3", "显示图片", "Display images"},
        {"pushButton_11", "更改开机logo", "Set Power LOGO"},
        {"pushButton_20", "录指纹", "录指纹"},
        {"pushButton_6", "采集指纹(黑色)", "Black fingerprint"},
        {"pushButton_8", "关闭指纹", "Close fingerprint"},
        {"pushButton_4", "签名", "签名"},
        {"pushButton_15", "语言(英文)", "English"},
        {"pushButton_16", "语言(白板)", "Blank"},
        {"pushButton_9", "重签", "Re-sign"},
        {"pushButton_10", "开启同屏", "Open same screen"},
        {"pushButton_18", "关闭同屏", "Close same screen"},
        {"pushButton_17", "开启屏幕", "Open the screen"},
        {"pushButton_5", "关闭屏幕", "Close the screen"},
        {"pushButton", "获取图片", "Get photo"},
        {"pushButton_7", "重启", "Restart"},
        {"pushButton_12", "合成指纹签名", "Compound"},
        {"pushButton_19", "francais", "francais"},
        {"createBtn", "보내기(发送)", "보내기(send)"},
        {"label_8", "语言:", "language:"},
        {"label_4", "이    름(姓    名):", "이    름(name):"},
        {"label_5", "생년월일(出生日期):", "생년월일(date of birth):"},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.name << QString::fromUtf8(row.chinese) << QString::fromUtf8(row.english);
}

void TestWindowForm::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    const auto caption = [&] {
        QWidget* found = widget(name);
        if (auto* button = qobject_cast<QPushButton*>(found))
            return button->text();
        return qobject_cast<QLabel*>(found)->text();
    };
    QCOMPARE(caption(), chinese);
    chooseLanguage(1);
    QCOMPARE(caption(), english);
    chooseLanguage(0);
    QCOMPARE(caption(), chinese);
}

// The compiled-in files themselves: the Chinese one maps every caption to itself,
// the English one has no entry where the caption stays as it is.
void TestWindowForm::translationFiles_data()
{
    captions_data();
}

void TestWindowForm::translationFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    QTranslator zh;
    QTranslator en;
    QVERIFY(zh.load(QStringLiteral(":/language/ui_zh.qm")));
    QVERIFY(en.load(QStringLiteral(":/language/ui_en.qm")));
    const QByteArray source = chinese.toUtf8();
    QCOMPARE(zh.translate("USBHIDWidget", source.constData()), chinese);
    QCOMPARE(en.translate("USBHIDWidget", source.constData()), english == chinese ? QString() : english);
}

void TestWindowForm::englishFileKeepsItsUnusedEntries()
{
    QTranslator en;
    QVERIFY(en.load(QStringLiteral(":/language/ui_en.qm")));
    QCOMPARE(en.translate("USBHIDWidget", "采集指纹(红色)"), QStringLiteral("Red fingerprints"));
    QCOMPARE(en.translate("USBHIDWidget", "语言(中文)"), QStringLiteral("Chinese"));
    QCOMPARE(en.translate("USBHIDWidget", "发送菜单签字图片"), QStringLiteral("Menu Sign Pic"));
}

void TestWindowForm::retranslateEmptiesMirrorLabels()
{
    chooseLanguage(1);
    for (const char* name : {"headLabel", "label", "tailLabel", "tailLabel_2", "tailLabel_3", "bgLabel"})
        QVERIFY2(m_window->findChild<QLabel*>(name)->text().isEmpty(), name);
}

QTEST_MAIN(TestWindowForm)
#include "TestWindowForm.moc"
