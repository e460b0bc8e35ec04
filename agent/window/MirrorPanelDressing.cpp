// The window's mirror panel and its language switch; the dressing itself is the mirror's.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "ImageFolder.h"
#include "MirrorPanel.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QTranslator>

#include <iterator>

namespace {
// The position is the language index given to switchUiLanguage: 0 loads Chinese, 1 English.
// Reordering the entries changes what each index means.
const char* const kTranslationFiles[] = {":/language/ui_zh.qm", ":/language/ui_en.qm"};
} // namespace

void USBHIDWidget::setMirrorPanel(int panelMode)
{
    // Both flags are cleared on every dressing, so a caller that wants m_signAreaOnly must set it
    // after this method, as showMirroring does for the form screen.
    m_handWrite->m_signAreaOnly = false;
    m_formShown = false;
    const MirrorPanelView panel{ui->headLabel,   ui->tailLabel, ui->tailLabel_2,
                                ui->tailLabel_3, ui->bgLabel,   m_handWrite};
    dressMirrorPanel(panel, panelMode, m_picturePath);
}

void USBHIDWidget::switchUiLanguage(int index)
{
    // Retranslating empties the form editor; the user's entries survive the switch.
    const QString name = ui->nameEdit->text();
    const QString birthDate = ui->timeEdit->text();

    // One translator object serves both languages, so it is taken out before load replaces its
    // contents. An index outside the table, such as 2 or -1, leaves it out, and the form falls
    // back to its source texts.
    QCoreApplication::removeTranslator(m_translator);
    if (index >= 0 && index < int(std::size(kTranslationFiles))) {
        (void)m_translator->load(QString::fromLatin1(kTranslationFiles[index]), QStringLiteral("."));
        QCoreApplication::installTranslator(m_translator);
    }
    ui->retranslateUi(this);
    // The panel is dressed after retranslateUi, so that the form's own texts cannot overwrite the
    // dressing.
    if (m_session->mirrorOn())
        setMirrorPanel(m_session->screenType());

    // Restored last, after both steps that may touch the form.
    ui->nameEdit->setText(name);
    ui->timeEdit->setText(birthDate);
}

// The panel imitates the screen the pad mirrors, or goes back to drawing only.
void USBHIDWidget::showMirroring(bool on)
{
    // The two buttons are kept opposite, so only the switch that would change the state can be
    // pressed.
    ui->pushButton_18->setEnabled(on);
    ui->pushButton_10->setEnabled(!on);
    if (!on) {
        appendLog(QStringLiteral("发送关闭同屏!\n"));
        setMirrorPanel(mirror::DrawingPanel);
        return;
    }
    appendLog(QStringLiteral("发送开启同屏!\n"));
    const int screenType = m_session->screenType();
    switch (screenType) {
    case screens::NoScreen:
        // The panel is not dressed in this case: only the background and the drawing area change,
        // and m_formShown keeps its value.
        ui->bgLabel->setPixmap(QPixmap::fromImage(QImage(QStringLiteral(":/image/bg.jpg"))));
        m_handWrite->m_signAreaOnly = true;
        break;
    case screens::ChineseSigningScreen:
    case screens::EnglishSigningScreen:
    case screens::WhiteboardScreen:
        setMirrorPanel(screenType);
        break;
    case screens::SigningFormScreen:
        setMirrorPanel(mirror::DrawingPanel);
        // This and the picture below must follow setMirrorPanel, which clears the flag and dresses
        // the same background label.
        m_handWrite->m_signAreaOnly = true;
        ui->bgLabel->setPixmap(QPixmap(g_imageFolder + QStringLiteral("/1.jpg")));
        break;
    case screens::FrenchScreen:
        // The French screen is a picture, so the panel takes m_picturePath through PicturePanel.
        setMirrorPanel(mirror::PicturePanel);
        break;
    default:
        // For other screen types the panel stays as it was, though the buttons and the log already
        // say that mirroring is on.
        break;
    }
}
