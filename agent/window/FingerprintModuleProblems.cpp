// The window's part in fingerprints: the module's problems shown as boxes.
// The reader itself belongs to the signing session.

#include "USBHIDWidget.h"

#include "SigningSession.h"

#include <QMessageBox>

// The window is normally hidden: a box that waited for OK here would keep the
// agent from ever publishing itself or connecting. Each box shows once the
// one before it is closed, in the order found.
void USBHIDWidget::showModuleProblems(QStringList problems)
{
    if (problems.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("NO"), problems.takeFirst(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this, problems] { showModuleProblems(problems); });
    box->show();
}

void USBHIDWidget::fingerCallFunction(int result, const char* image1, int length1, const char* image2, int length2)
{
    session::SigningSession::fingerprintCallback(result, image1, length1, image2, length2);
}
