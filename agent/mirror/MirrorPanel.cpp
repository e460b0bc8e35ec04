// The mirror panel dressed like the pad screen it imitates, and the window's language switch.
// Part of the window library: these are window operations that need the window's form.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "ui_USBHIDWidget.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QTranslator>

#include <iterator>

namespace {

struct PanelDress
{
    const char* head;
    const char* tail;
    const char* tail2;
    const char* tail3;
    const char* labelStyle;
    QSize canvasSize;
    int yOffset;
    QPoint canvasPosition;
    bool showPicture;
};

const char kFramedStyle[] = "border:1px solid blue;\nbackground-color: rgb(255, 255, 255,0);";
const char kFramelessStyle[] = "border:1px solid transparent;\nbackground-color: rgb(255, 255, 255,0);";

// The canvas sits between the 39-pixel head line and the 41-pixel caption row,
// or covers the whole panel when there are no captions.
const PanelDress kPanelDresses[] = {
    {"请签名", "确定", "取消", "重签", kFramedStyle, {800, 400}, 39, {2, 40}, false},
    {"Sign Board", "Submit", "Cancel", "Re-sign", kFramedStyle, {800, 400}, 39, {2, 40}, false},
    {"", "", "", "", kFramelessStyle, {800, 480}, 0, {2, 0}, false},
    {"", "", "", "", kFramelessStyle, {800, 400}, 39, {2, 40}, true},
};

const char* const kTranslationFiles[] = {":/language/ui_zh.qm", ":/language/ui_en.qm"};

} // namespace

void USBHIDWidget::setMirrorPanel(int panelMode)
{
    m_handWrite->m_signAreaOnly = false;
    m_formShown = false;
    if (panelMode < 0 || panelMode >= int(std::size(kPanelDresses)))
        return;
    const PanelDress& dress = kPanelDresses[panelMode];

    ui->headLabel->setText(QString::fromUtf8(dress.head));
    ui->tailLabel->setText(QString::fromUtf8(dress.tail));
    ui->tailLabel_2->setText(QString::fromUtf8(dress.tail2));
    ui->tailLabel_3->setText(QString::fromUtf8(dress.tail3));
    for (QLabel* label : {ui->headLabel, ui->tailLabel, ui->tailLabel_2, ui->tailLabel_3})
        label->setStyleSheet(QString::fromLatin1(dress.labelStyle));

    m_handWrite->resetCanvas(dress.canvasSize.width(), dress.canvasSize.height());
    m_handWrite->setYOffset(dress.yOffset);
    m_handWrite->move(dress.canvasPosition);

    ui->bgLabel->setPixmap(dress.showPicture ? QPixmap(m_picturePath) : QPixmap());
}

void USBHIDWidget::switchUiLanguage(int index)
{
    // Retranslating empties the form editor; the user's entries survive the switch.
    const QString name = ui->nameEdit->text();
    const QString birthDate = ui->timeEdit->text();

    QCoreApplication::removeTranslator(m_translator);
    if (index >= 0 && index < int(std::size(kTranslationFiles))) {
        (void)m_translator->load(QString::fromLatin1(kTranslationFiles[index]), QStringLiteral("."));
        QCoreApplication::installTranslator(m_translator);
    }
    ui->retranslateUi(this);
    if (m_mirrorOn)
        setMirrorPanel(m_screenType);

    ui->nameEdit->setText(name);
    ui->timeEdit->setText(birthDate);
}
