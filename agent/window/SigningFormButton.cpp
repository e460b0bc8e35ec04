// The form editor's send button: the signer's name and date of birth printed
// into the signing form, which goes to the pad as a picture in memory.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "ImageFolder.h"
#include "MirrorPanel.h"
#include "PadProtocol.h"
#include "PadScreen.h"
#include "SigningForm.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

namespace {
constexpr int kShowLogEntryMs = 100;
} // namespace

void USBHIDWidget::on_createBtn_clicked()
{
    if (m_formSending)
        return;
    QString date = ui->timeEdit->text();
    if (!dateOfInspection(date))
        return;
    const QImage form =
        pictures::composeSigningForm(QImage(QStringLiteral(":/image/bg.jpg")), ui->nameEdit->text(), date);
    const QByteArray jpeg = pictures::encodeJpeg(form);
    if (jpeg.isEmpty()) {
        appendLog(QStringLiteral("保存配文签字图形图片失败!"));
        return;
    }
    // Set before the log gets its chance to show: a second press handled in
    // that moment would otherwise send a second form.
    m_formSending = true;
    appendLog(QStringLiteral("发送配文签字图形图片!"));
    const quint64 link = m_session->linkGeneration();
    QCoreApplication::processEvents(QEventLoop::AllEvents, kShowLogEntryMs);
    // A link lost in that pass (and maybe back) never gets this form: none of
    // it may become the state of the link there is now.
    if (link != m_session->linkGeneration())
        return;
    if (m_session->mirrorOn()) {
        setMirrorPanel(mirror::DrawingPanel);
        m_handWrite->m_signAreaOnly = true;
        ui->bgLabel->setPixmap(QPixmap::fromImage(form));
    }
    m_session->sendSigningForm(jpeg);
    // The mirror background for later; the pad already has its copy.
    pictures::saveJpeg(form, g_imageFolder + QStringLiteral("/1.jpg"));
    m_formShown = true;
    m_useFormImage = true;
}

bool USBHIDWidget::dateOfInspection(QString& tmpTime)
{
    if (pictures::checkDateText(tmpTime))
        return true;
    QMessageBox::information(this, QStringLiteral("제시(提示)"), QStringLiteral("날짜 형식 오류(日期格式错误)!"));
    return false;
}
