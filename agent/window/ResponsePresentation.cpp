// What the window shows when the pad answers, reports the signer's actions, or a signature comes in.

#include "USBHIDWidget.h"

#include "HandWriteWidget.h"
#include "ImageFolder.h"
#include "PadProtocol.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QDebug>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {
const QPointF kStampBaseline(55.0, 170.0);
} // namespace

void USBHIDWidget::handleResponse(int code, QByteArray data)
{
    switch (code) {
    case pad::SignConfirmed: {
        // The session fetches the image; the mirrored form is marked as signed.
        const int screenType = m_session->screenType();
        if (m_session->mirrorOn() && (screenType == screens::NoScreen || screenType == screens::SigningFormScreen))
            stampSignedForm();
        break;
    }
    case pad::ShowPictureReply:
        if (data.size() > pad::kFrameParam1Index
            && uint8_t(data.at(pad::kFrameParam1Index)) == pad::kShowPictureSuccess)
            appendLog(QStringLiteral("收到显示广告图片回应: 成功！\n"));
        else
            appendLog(QStringLiteral("收到显示广告图片回应: 失败！\n"));
        break;
    case pad::SignCancelled:
        qDebug().noquote() << QStringLiteral("收到取消签名信号！");
        appendLog(QStringLiteral("收到点击取消签名按钮！\n"));
        if (m_session->mirrorOn())
            m_handWrite->reDrawHandWrite();
        break;
    case pad::ResignRequested:
        qDebug().noquote() << QStringLiteral("收到重签信号!");
        appendLog(QStringLiteral("收到点击重签按钮！\n"));
        if (m_session->mirrorOn())
            m_handWrite->reDrawHandWrite();
        break;
    case pad::RestartReply:
        // The link announces its close right behind this reply; the window follows it in closeWidget().
        appendLog(QStringLiteral("收到请求重启的信号回复\n"));
        break;
    case pad::FingerprintPromptReply:
        appendLog(QStringLiteral("收到请求请按指纹信号的回复!\n"));
        break;
    case pad::FingerprintCancelReply:
        appendLog(QStringLiteral("收到取消按指纹信号的回复!\n"));
        break;
    case pad::SetLanguageReply:
        appendLog(QStringLiteral("收到设置语言回复！\n"));
        if (m_session->mirrorOn())
            m_handWrite->reDrawHandWrite();
        break;
    case pad::ScreenSwitchReply:
        appendLog(QStringLiteral("收到屏幕开关回复！\n"));
        break;
    case pad::BootLogoReceived:
        appendLog(QStringLiteral("收到设备接收启动logo图片完毕!\n"));
        emit sgCloseMess();
        break;
    case pad::CaptionImageReceived:
        appendLog(QStringLiteral("收到设备接收配文图形图片完毕!\n"));
        m_formSending = false;
        break;
    case pad::MenuImageReceived:
        appendLog(QStringLiteral("收到设备接收菜单签字图片完毕!\n"));
        break;
    case pad::PictureReceived:
        appendLog(QStringLiteral("收到设备接收签字图片完毕!\n"));
        if (m_showAfterUpload)
            on_pushButton_3_clicked();
        break;
    default:
        break;
    }
}

// Marks the mirrored form as signed.
void USBHIDWidget::stampSignedForm()
{
    QImage form;
    if (m_useFormImage) {
        m_useFormImage = false;
        form.load(g_imageFolder + QStringLiteral("1.jpg"));
    } else {
        form.load(QStringLiteral(":/image/bg.jpg"));
    }
    if (!form.isNull()) {
        QPainter painter(&form);
        painter.setFont(QFont(QStringLiteral("Microsoft YaHei"), 20));
        painter.setPen(Qt::black);
        painter.drawText(kStampBaseline, QStringLiteral("OK"));
    }
    ui->bgLabel->setPixmap(QPixmap::fromImage(form));
}

// What the panel shows once the signature is in: the picture itself, or the
// pad's screen as it is now.
void USBHIDWidget::onSignatureSaved(const QString& path)
{
    showSignature(QPixmap(path));
}

void USBHIDWidget::showSignature(const QPixmap& signature)
{
    const int screenType = m_session->screenType();
    if (!m_session->mirrorOn()) {
        ui->bgLabel->setPixmap(signature);
        m_handWrite->reDrawHandWrite();
    } else if (m_formShown || screenType == screens::NoScreen || screenType == screens::SigningFormScreen) {
        m_handWrite->reDrawHandWrite();
        ui->bgLabel->setPixmap(QPixmap(QStringLiteral(":/image/bg.jpg")));
        m_session->forgetScreen();
        m_handWrite->reDrawHandWrite();
    } else if (screenType == screens::FrenchScreen) {
        ui->bgLabel->setPixmap(QPixmap(m_picturePath));
        m_handWrite->reDrawHandWrite();
    } else {
        m_handWrite->reDrawHandWrite();
    }
}
