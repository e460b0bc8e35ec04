#include "USBHIDWidget.h"

#include "AgentSettings.h"
#include "HandWriteWidget.h"
#include "HostContract.h"
#include "HostNoticeSender.h"
#include "HostRequest.h"
#include "MirrorPanel.h"
#include "PadProtocol.h"
#include "RequestService.h"
#include "ui_USBHIDWidget.h"
#include "usbThread.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPixmap>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTranslator>

USBHIDWidget* g_window = nullptr;
QMutex g_windowLock;

namespace {

// The console's language choice, kept in the user's padagent.conf
// ([console] language=), in the order of the language box's entries. Only a
// choice is written; without one the console starts as it always has.
const QStringList kLanguageCodes = {QStringLiteral("zh"), QStringLiteral("en")};
const QString kLanguageKey = QStringLiteral("console/language");

void restoreLanguage(QComboBox* languages)
{
    const QSettings settings(host::userSettingsFile(), QSettings::IniFormat);
    const int index = kLanguageCodes.indexOf(settings.value(kLanguageKey).toString());
    if (index >= 0)
        languages->setCurrentIndex(index);
}

void keepLanguageChoices(QComboBox* languages)
{
    QObject::connect(languages, QOverload<int>::of(&QComboBox::activated), languages, [](int index) {
        QSettings settings(host::userSettingsFile(), QSettings::IniFormat);
        settings.setValue(kLanguageKey, kLanguageCodes.value(index));
    });
}

} // namespace

USBHIDWidget::USBHIDWidget(QWidget* parent)
    : QWidget(parent)
{
    ui = new Ui::USBHIDWidget;
    ui->setupUi(this);
    hide();

    setHostRequestKind(host::SignFirst);
    {
        QMutexLocker lock(&g_windowLock);
        g_window = this;
    }

    setButtonsEnabled(false);
    resetFlags();

    m_translator = new QTranslator;
    // Looked for in the working directory first; the language selector below
    // replaces it with the compiled-in translation.
    (void)m_translator->load("./ui_zh.qm", ".");
    QCoreApplication::installTranslator(m_translator);
    ui->retranslateUi(this);

    ui->nameEdit->setText(QStringLiteral("테스트"));
    ui->timeEdit->setText(QStringLiteral("1980.01.01"));

    connect(
        ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), ui->comboBox,
        [this](int index) { switchUiLanguage(index); }, Qt::DirectConnection);

    m_hostNotices = new HostNoticeSender(this);
    m_requests = new host::RequestService(this);
    connectRequestService();
    makeFingerprintShowTimer();
    m_usbThread = new usbThread(nullptr);
    m_thread = new QThread(this);
    m_usbThread->moveToThread(m_thread);
    connectWorker();

    m_handWrite = new HandWriteWidget(ui->imageWidget);
    m_handWrite->move(2, 40);
    connectWorkerReports();

    setMirrorPanel(mirror::DrawingPanel);
    m_handWrite->m_signAreaOnly = true;

    m_thread->start();
    emit sg_usbThread();

    ui->comboBox->addItem(QStringLiteral("中文"));
    ui->comboBox->addItem(QStringLiteral("English"));
    restoreLanguage(ui->comboBox);
    keepLanguageChoices(ui->comboBox);

    loadFingerprintModule();
    connect(this, &USBHIDWidget::sgImage, this, [this](const QString& path) { onFingerprintImage(path); });

    m_picturePath = QStringLiteral(":/image/a.jpg");
    m_usbThread->requestConnect();
}

USBHIDWidget::~USBHIDWidget()
{
    // From here on a fingerprint callback finds no window, and none is coming.
    {
        QMutexLocker lock(&g_windowLock);
        if (g_window == this)
            g_window = nullptr;
    }
    if (m_captureStarted)
        stopFingerprintCapture(QStringLiteral("USBHIDWidget::~USBHIDWidget(): "));
    delete ui;
    emit m_usbThread->sgCloseThread();
    m_thread->quit();
    m_thread->wait();
    // The link thread has ended, so nothing else can reach the worker any more.
    delete m_usbThread;
    delete m_translator;
}

void USBHIDWidget::connectWorker()
{
    connect(this, SIGNAL(sg_usbThread()), m_usbThread, SLOT(run()));
    connect(m_usbThread, SIGNAL(sgConnectUSBHIDWinFail(bool)), this, SLOT(disposeUSBHIDWinFail(bool)));
    connect(m_usbThread, &usbThread::sgCloseUSBHID, this, &USBHIDWidget::closeWidget);
}

void USBHIDWidget::connectWorkerReports()
{
    connect(m_usbThread, &usbThread::sgSignatureData, this, [this](int posX, int poxY, int pressurevlMax, int sn) {
        m_handWrite->slot_timepro(posX, poxY, pressurevlMax, sn);
        m_requests->reportPen(posX, poxY, pressurevlMax, sn);
    });
    connect(m_usbThread, &usbThread::sgPenReportRead, m_requests, &host::RequestService::reportPenRead);
    connect(m_usbThread, &usbThread::sgSaveImageOk, this, [this](const QString& path) { onSignatureSaved(path); });
    connect(m_usbThread, &usbThread::sgSaveImageFailed, m_requests, &host::RequestService::reportFailure);
    connect(m_usbThread, &usbThread::sgReceiveAResponse, this,
            [this](int code, const QByteArray& data) { handleResponse(code, data); });
    connect(m_usbThread, &usbThread::sgStartAndStopReceiveImage, this, &USBHIDWidget::logImageReception);
}

void USBHIDWidget::appendLog(const QString& message)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) + ' ' + message;
    ui->textEdit->append(line);
    // The window stays hidden, so the debug channel is where the activity can be followed.
    qDebug().noquote() << line;
}

void USBHIDWidget::appendLogFromAnyThread(const QString& message)
{
    QMetaObject::invokeMethod(
        this, [this, message] { appendLog(message); }, Qt::QueuedConnection);
}

void USBHIDWidget::setButtonsEnabled(bool on)
{
    const QList<QPushButton*> group = {
        ui->pushButton,    ui->pushButton_2,  ui->pushButton_3,  ui->pushButton_4,  ui->pushButton_6,
        ui->pushButton_7,  ui->pushButton_8,  ui->pushButton_9,  ui->pushButton_11, ui->pushButton_12,
        ui->pushButton_13, ui->pushButton_14, ui->pushButton_15, ui->pushButton_16, ui->createBtn,
        ui->pushButton_5,  ui->pushButton_17, ui->pushButton_10, ui->pushButton_18, ui->pushButton_20,
        ui->pushButton_19,
    };
    for (QPushButton* button : group)
        button->setEnabled(button == ui->pushButton_13 ? !on : on);
}

void USBHIDWidget::resetFlags()
{
    m_mirrorOn = false;
    m_formShown = false;
    m_useFormImage = false;
    m_confirmSeen = false;
    m_formSending = false;
    m_imageRequested = false;
    m_showAfterUpload = false;
    m_screenType = screens::NoScreen;
}

void USBHIDWidget::closeWidget()
{
    ui->textEdit->clear();
    appendLog(QStringLiteral("设备断开连接!\n"));
    m_usbThread->resetLinkState();
    setButtonsEnabled(false);
    resetFlags();
    m_showFingerprintTimer->stop();
    if (m_fetchTimer)
        m_fetchTimer->stop();
    ++m_linkGeneration;
    m_handWrite->reDrawHandWrite();
    m_requests->setPadConnected(false);
    m_requests->reportFailure(QStringLiteral("link lost"));
}

void USBHIDWidget::disposeUSBHIDWinFail(bool isOK)
{
    if (!isOK) {
        setButtonsEnabled(false);
        appendLog(QStringLiteral("连接失败!\n"));
        if (m_mirrorOn)
            ui->bgLabel->setPixmap(QPixmap());
        m_requests->setPadConnected(false);
        m_requests->reportFailure(QStringLiteral("no pad"));
        return;
    }
    m_requests->setPadConnected(true);
    setButtonsEnabled(true);
    appendLog(QStringLiteral("连接成功!\n"));
    // The pad may still be mirroring from an earlier session.
    m_usbThread->requestCommand(pad::MirrorSwitch, 0, QString(), QByteArray());
    m_mirrorOn = false;
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_17->setEnabled(false);
    ui->pushButton_10->setEnabled(true);
    ui->pushButton_18->setEnabled(false);
}

void USBHIDWidget::on_pushButton_13_clicked()
{
    ui->pushButton_13->setEnabled(false);
    appendLog(QStringLiteral("正在连接设备,请稍后..."));
    m_usbThread->requestConnect();
}

void USBHIDWidget::on_pushButton_14_clicked()
{
    appendLog(QStringLiteral("发送断开连接!"));
    // Emitted on this thread, so closeWidget() already runs inside this request.
    m_usbThread->requestClose();
    closeWidget();
    m_handWrite->reDrawHandWrite();
}
