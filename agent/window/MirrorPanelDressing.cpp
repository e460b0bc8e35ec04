// The window's mirror panel and its language switch; the dressing itself is the mirror's.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "MirrorPanel.h"
#include "ui_USBHIDWidget.h"

#include <QCoreApplication>
#include <QTranslator>

#include <iterator>

namespace {
const char* const kTranslationFiles[] = {":/language/ui_zh.qm", ":/language/ui_en.qm"};
} // namespace

void USBHIDWidget::setMirrorPanel(int panelMode)
{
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
