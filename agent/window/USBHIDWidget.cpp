#include "USBHIDWidget.h"

#include "AgentSettings.h"
#include "HandWriteWidget.h"
#include "MirrorPanel.h"
#include "PadProtocol.h"
#include "SigningSession.h"
#include "ui_USBHIDWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QSettings>
#include <QTextDocument>
#include <QTranslator>

namespace {

// The console's language choice, kept in the user's padagent.conf
// ([console] language=), in the order of the language box's entries. Only a
// choice is written; without one the console starts as it always has, unless
// the system's file names a language.
// The activity log keeps this many lines, the oldest going first: an agent
// runs for months, and nothing another user sends may grow it without limit.
// The debug channel gets every line.
constexpr int kActivityLogLines = 1000;

const QStringList kLanguageCodes = {QStringLiteral("zh"), QStringLiteral("en")};
const QString kLanguageKey = QStringLiteral("console/language");

void restoreLanguage(QComboBox* languages)
{
    const int index = kLanguageCodes.indexOf(settings::settingValue(kLanguageKey).toString());
    if (index >= 0)
        languages->setCurrentIndex(index);
}

void keepLanguageChoices(QComboBox* languages)
{
    QObject::connect(languages, QOverload<int>::of(&QComboBox::activated), languages, [](int index) {
        QSettings settings(settings::userSettingsFile(), QSettings::IniFormat);
        settings.setValue(kLanguageKey, kLanguageCodes.value(index));
    });
}

} // namespace

USBHIDWidget::USBHIDWidget(session::SigningSession* session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    ui = new Ui::USBHIDWidget;
    ui->setupUi(this);
    ui->textEdit->document()->setMaximumBlockCount(kActivityLogLines);
    hide();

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

    m_handWrite = new HandWriteWidget(ui->imageWidget);
    m_handWrite->move(2, 40);
    connectSession();

    setMirrorPanel(mirror::DrawingPanel);
    m_handWrite->m_signAreaOnly = true;

    ui->comboBox->addItem(QStringLiteral("中文"));
    ui->comboBox->addItem(QStringLiteral("English"));
    restoreLanguage(ui->comboBox);
    keepLanguageChoices(ui->comboBox);

    m_picturePath = QStringLiteral(":/image/a.jpg");
}

USBHIDWidget::~USBHIDWidget()
{
    delete ui;
    delete m_translator;
}

// The session acts first; the window draws what it announces.
void USBHIDWidget::connectSession()
{
    using session::SigningSession;
    connect(m_session, &SigningSession::logLine, this, &USBHIDWidget::appendLog);
    connect(m_session, &SigningSession::linkOpened, this, &USBHIDWidget::disposeUSBHIDWinFail);
    connect(m_session, &SigningSession::linkClosed, this, &USBHIDWidget::closeWidget);
    connect(m_session, &SigningSession::padResponse, this, &USBHIDWidget::handleResponse);
    connect(m_session, &SigningSession::penMoved, this,
            [this](int x, int y, int pressure, int sequence) { m_handWrite->slot_timepro(x, y, pressure, sequence); });
    connect(m_session, &SigningSession::screenRequested, this, &USBHIDWidget::showScreenRequested);
    connect(m_session, &SigningSession::mirroringSwitched, this, &USBHIDWidget::showMirroring);
    connect(m_session, &SigningSession::signatureSaved, this, &USBHIDWidget::onSignatureSaved);
    connect(m_session, &SigningSession::signatureHandedBack, this,
            [this](const QByteArray& png) { showSignature(QPixmap::fromImage(QImage::fromData(png, "PNG"))); });
    connect(m_session, &SigningSession::pictureShown, this,
            [this](const QImage& picture) { ui->bgLabel->setPixmap(QPixmap::fromImage(picture)); });
    connect(m_session, &SigningSession::moduleProblems, this, [this](const QStringList& problems) {
        for (const QString& problem : problems)
            appendLog(problem);
        showModuleProblems(problems);
    });
}

void USBHIDWidget::appendLog(const QString& message)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) + ' ' + message;
    ui->textEdit->append(line);
    // The window stays hidden, so the debug channel is where the activity can be followed.
    qDebug().noquote() << line;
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
    m_formShown = false;
    m_useFormImage = false;
    m_formSending = false;
    m_showAfterUpload = false;
}

void USBHIDWidget::closeWidget()
{
    ui->textEdit->clear();
    appendLog(QStringLiteral("设备断开连接!\n"));
    setButtonsEnabled(false);
    resetFlags();
    m_handWrite->reDrawHandWrite();
}

void USBHIDWidget::disposeUSBHIDWinFail(bool isOK)
{
    if (!isOK) {
        setButtonsEnabled(false);
        appendLog(QStringLiteral("连接失败!\n"));
        if (m_session->mirrorOn())
            ui->bgLabel->setPixmap(QPixmap());
        return;
    }
    setButtonsEnabled(true);
    appendLog(QStringLiteral("连接成功!\n"));
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_17->setEnabled(false);
    ui->pushButton_10->setEnabled(true);
    ui->pushButton_18->setEnabled(false);
}

void USBHIDWidget::on_pushButton_13_clicked()
{
    ui->pushButton_13->setEnabled(false);
    appendLog(QStringLiteral("正在连接设备,请稍后..."));
    m_session->connectPad();
}

void USBHIDWidget::on_pushButton_14_clicked()
{
    appendLog(QStringLiteral("发送断开连接!"));
    // The close is announced on this thread, so closeWidget() already ran inside it.
    m_session->disconnectPad();
    closeWidget();
    m_handWrite->reDrawHandWrite();
}
