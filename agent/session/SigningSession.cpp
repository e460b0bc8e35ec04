#include "SigningSession.h"

#include "FingerprintPictures.h"
#include "ImageFolder.h"
#include "PadProtocol.h"
#include "PadScreen.h"
#include "usbThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace session {

namespace {

// The picture as written, for the ink's record of it; only an ink request reads it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr uint kUnusedParam = 5; // the sender ignores it for these commands
constexpr uint kMirroringOn = 1;
constexpr int kFetchDelayWhileMirroringMs = 2000;
constexpr int kShowAfterUploadMs = 500;
const QString kFingerprintRequestCaller = QStringLiteral("USBHIDWidget::on_pushButton_20_clicked: ");

} // namespace

SigningSession::SigningSession(requests::RequestService* requests, QObject* parent)
    : QObject(parent)
    , m_requests(requests)
    , m_thread(new QThread(this))
    , m_usbThread(new usbThread(nullptr))
    , m_reader(new fingerprint::FingerprintReader(this))
    , m_fetchTimer(makeSingleShot(kFetchDelayWhileMirroringMs))
    , m_showFingerprintTimer(makeSingleShot(kShowAfterUploadMs))
{
    m_usbThread->moveToThread(m_thread);
    connect(m_fetchTimer, &QTimer::timeout, this, &SigningSession::fetchSignatureImage);
    connect(m_showFingerprintTimer, &QTimer::timeout, this, [this] { command(pad::ShowPicture, kUnusedParam); });
    connect(m_reader, &fingerprint::FingerprintReader::logLine, this, &SigningSession::logLine);
    connect(m_reader, &fingerprint::FingerprintReader::moduleProblems, this, &SigningSession::moduleProblems);
    connect(m_reader, &fingerprint::FingerprintReader::captured, this, &SigningSession::onFingerprintCaptured,
            Qt::QueuedConnection);
    connectWorker();
    connectRequests();
}

SigningSession::~SigningSession()
{
    // The reader goes first: from here on a fingerprint callback finds no reader.
    delete m_reader;
    emit m_usbThread->sgCloseThread();
    m_thread->quit();
    m_thread->wait();
    // The link thread has ended, so nothing else can reach the worker any more.
    delete m_usbThread;
}

QTimer* SigningSession::makeSingleShot(int intervalMs)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    return timer;
}

void SigningSession::start()
{
    m_thread->start();
    QMetaObject::invokeMethod(m_usbThread, "run", Qt::QueuedConnection);
    m_reader->load(QCoreApplication::applicationDirPath() + '/' + kFingerprintLibraryName);
    m_usbThread->requestConnect();
}

// The link's signals reach the session first, the drawing after it.
void SigningSession::connectWorker()
{
    connect(m_usbThread, &usbThread::sgConnectUSBHIDWinFail, this, &SigningSession::onConnectResult);
    connect(m_usbThread, &usbThread::sgCloseUSBHID, this, &SigningSession::onLinkClosed);
    connect(m_usbThread, &usbThread::sgSignatureData, this, &SigningSession::onPen);
    connect(m_usbThread, &usbThread::sgPenReportRead, this, &SigningSession::onPenRead);
    connect(m_usbThread, &usbThread::sgPadIdentified, this, &SigningSession::onPadIdentified);
    connect(m_usbThread, &usbThread::sgSaveImageOk, this, &SigningSession::onImageSaved);
    connect(m_usbThread, &usbThread::sgImageHandedBack, this, &SigningSession::onImageHandedBack);
    connect(m_usbThread, &usbThread::sgSaveImageFailed, this,
            [this](contract::Failure reason) { m_requests->reportFailure(reason); });
    connect(m_usbThread, &usbThread::sgReceiveAResponse, this, &SigningSession::onResponse);
    connect(m_usbThread, &usbThread::sgStartAndStopReceiveImage, this, &SigningSession::onImageReception);
}

void SigningSession::connectRequests()
{
    using requests::RequestService;
    using requests::Ticket;
    connect(m_requests, &RequestService::workRequested, this, &SigningSession::startRequestedWork);
    connect(m_requests, &RequestService::signatureSaved, this, [this](const Ticket& t) { endRequest(t, false); });
    connect(m_requests, &RequestService::fingerprintWritten, this, [this](const Ticket& t) { endRequest(t, false); });
    connect(m_requests, &RequestService::requestFailed, this, [this](const Ticket& t, contract::Failure reason) {
        endRequest(t, reason == contract::Failure::Cancelled);
    });
    connect(m_requests, &RequestService::requestSuperseded, this, [this](const Ticket& t) { endRequest(t, false); });
}

void SigningSession::startRequestedWork(const requests::Ticket& ticket)
{
    m_current = ticket;
    switch (ticket.kind) {
    case contract::SignFirst:
    case contract::SignSecond:
        if (ticket.ink)
            m_ink.start();
        m_usbThread->requestSignatureTarget(ticket.target);
        beginSignature(screens::ChineseSigningScreen);
        // The pad sends pen reports only while it mirrors.
        if ((ticket.live || ticket.ink) && !m_mirrorOn) {
            switchMirroringOn();
            m_liveMirrorTicket = ticket.id;
        }
        break;
    case contract::Fingerprint:
        m_usbThread->requestConnect();
        emit logLine(QStringLiteral("发送采集指纹!"));
        m_reader->start(true, ticket.target, kFingerprintRequestCaller);
        command(pad::FingerprintPrompt, kUnusedParam);
        emit logLine(QStringLiteral("录指纹\n"));
        break;
    default:
        break;
    }
}

// The link and the reader keep the ended request's target: an image that
// comes after it (a re-sign on the pad) goes to the host's files only when
// the host's request was the latest, and is discarded otherwise.
void SigningSession::endRequest(const requests::Ticket& ticket, bool cancelled)
{
    if (ticket.id == 0 || ticket.id != m_current.id)
        return;
    m_current = requests::Ticket{};
    m_ink.clear();
    if (cancelled)
        returnPadToIdle(ticket);
    if (ticket.id != m_liveMirrorTicket)
        return;
    m_liveMirrorTicket = 0;
    if (m_mirrorOn)
        switchMirroringOff();
}

// The pad leaves the signing screen for its picture (the idle screen), or
// stops asking for a finger.
void SigningSession::returnPadToIdle(const requests::Ticket& ticket)
{
    emit logLine(QStringLiteral("request cancelled: the pad returns to its idle screen"));
    if (ticket.kind == contract::Fingerprint)
        stopFingerprint(kFingerprintRequestCaller);
    else
        command(pad::ShowPicture, kUnusedParam);
}

void SigningSession::connectPad()
{
    m_usbThread->requestConnect();
}

// Announced on this thread, so onLinkClosed() has run when this returns.
void SigningSession::disconnectPad()
{
    m_usbThread->requestClose();
}

void SigningSession::command(uint command, uint param, const QString& text, const QByteArray& data)
{
    m_usbThread->requestCommand(command, param, text, data);
}

void SigningSession::beginSignature(int screenType)
{
    m_confirmSeen = false;
    m_imageRequested = false;
    m_usbThread->requestConnect();
    emit logLine(QStringLiteral("发送设置语言为 \"中文\"!"));
    requestScreen(screenType);
}

void SigningSession::requestScreen(int screenType)
{
    m_screenType = screenType;
    command(pad::SetLanguage, uint(m_screenType));
    emit screenRequested(m_screenType);
}

void SigningSession::fetchSignatureImage()
{
    if (m_imageRequested)
        return;
    m_imageRequested = true;
    emit logLine(QStringLiteral("发送获取图片!"));
    command(pad::FetchSignatureImage, kUnusedParam);
}

void SigningSession::switchMirroringOn()
{
    m_mirrorOn = !m_mirrorOn;
    emit mirroringSwitched(true);
    command(pad::MirrorSwitch, kMirroringOn);
}

void SigningSession::switchMirroringOff()
{
    m_mirrorOn = !m_mirrorOn;
    emit mirroringSwitched(false);
    command(pad::MirrorSwitch, 0);
}

void SigningSession::showMenuPicture(const QString& picturePath)
{
    m_screenType = screens::FrenchScreen;
    command(pad::UploadMenuImage, 0, picturePath);
}

void SigningSession::sendSigningForm(const QByteArray& jpeg)
{
    command(pad::UploadCaptionImage, 0, QString(), jpeg);
    m_screenType = screens::SigningFormScreen;
}

// The console's own capture: its fingerprint is the host's file.
void SigningSession::startFingerprint(bool firstImage, const QString& caller)
{
    m_reader->start(firstImage, ResultTarget{}, caller);
    command(pad::FingerprintPrompt, kUnusedParam);
}

void SigningSession::stopFingerprint(const QString& caller)
{
    command(pad::FingerprintCancel, kUnusedParam);
    m_reader->stop(caller);
}

void SigningSession::fingerprintCallback(int result, const char* image1, int length1, const char* image2, int length2)
{
    fingerprint::FingerprintReader::moduleCallback(result, image1, length1, image2, length2);
}

void SigningSession::onConnectResult(bool ok)
{
    m_requests->setPadConnected(ok);
    if (!ok) {
        m_requests->reportFailure(contract::Failure::NoPad);
        emit linkOpened(false);
        return;
    }
    emit linkOpened(true);
    // The pad may still be mirroring from an earlier session.
    command(pad::MirrorSwitch, 0);
    m_mirrorOn = false;
}

void SigningSession::onLinkClosed()
{
    m_usbThread->resetLinkState();
    resetPadState();
    m_showFingerprintTimer->stop();
    m_fetchTimer->stop();
    ++m_linkGeneration;
    m_requests->setPadConnected(false);
    m_padNames.clear();
    emit linkClosed();
    m_requests->reportFailure(contract::Failure::LinkLost);
}

void SigningSession::resetPadState()
{
    m_mirrorOn = false;
    m_confirmSeen = false;
    m_imageRequested = false;
    m_screenType = screens::NoScreen;
}

void SigningSession::onResponse(int code, const QByteArray& data)
{
    emit padResponse(code, data);
    if (code == pad::SignConfirmed)
        fetchAfterConfirmation();
    else if (code == pad::SignCancelled)
        m_requests->reportFailure(contract::Failure::CancelledOnPad);
    else if (code == pad::ResignRequested && m_current.ink)
        // The pad clears its picture: the strokes before belong to no signature.
        m_ink.start();
}

// The pad may repeat its confirmation; each image is fetched, and its
// confirmation reported, once. While mirroring, the fetch waits; it belongs
// to this link, and a close stops it.
void SigningSession::fetchAfterConfirmation()
{
    if (m_confirmSeen)
        return;
    m_confirmSeen = true;
    emit logLine(QStringLiteral("收到设备确认信号,准备发送获取图片指令..."));
    m_requests->reportConfirmed();
    if (!m_mirrorOn)
        fetchSignatureImage();
    else
        m_fetchTimer->start();
}

void SigningSession::onImageReception(bool start)
{
    if (start) {
        emit logLine(QStringLiteral("开始接收图片数据!"));
        return;
    }
    emit logLine(QStringLiteral("图片数据接收完毕!"));
    // The next confirmation on the pad belongs to a new image.
    m_confirmSeen = false;
    // The request is answered even when the image cannot be saved; otherwise
    // no later signature would be fetched until the link is closed.
    m_imageRequested = false;
}

// Reported before it is drawn: a live request's end switches mirroring off,
// and the panel shows what the pad shows then. A file is saved under the
// host's names: it is the running request's only when that one wants a file.
void SigningSession::onImageSaved(const QString& path)
{
    m_imageRequested = false;
    emit logLine(QStringLiteral("保存图片成功!\n"));
    if (runningRequestTakes(true, 0))
        m_requests->reportSignature(
            requests::Result{path, QByteArray(), inkOfTheRequest(m_current.ink ? fileBytes(path) : QByteArray())});
    else
        m_requests->reportSignatureOfNoRequest(requests::Result{path});
    emit signatureSaved(path);
}

// The bytes belong to the request that asked for them, and to nobody once it
// has ended.
void SigningSession::onImageHandedBack(const QByteArray& png, const ResultTarget& target)
{
    m_imageRequested = false;
    if (!runningRequestTakes(true, target.request)) {
        emit logLine(QStringLiteral("signature discarded: the request that asked for it has ended"));
        return;
    }
    emit logLine(QStringLiteral("保存图片成功!\n"));
    m_requests->reportSignature(requests::Result{QString(), png, inkOfTheRequest(png)});
    emit signatureHandedBack(png);
}

// Whether the running request takes this result: one of its kind, and the
// bytes handed back to it (handedBackTo its id) or a file (handedBackTo 0) as
// it asked.
bool SigningSession::runningRequestTakes(bool signature, quint64 handedBackTo) const
{
    const bool sameKind =
        signature ? requests::isSignatureKind(m_current.kind) : m_current.kind == contract::Fingerprint;
    if (!sameKind)
        return false;
    return handedBackTo == 0 ? !m_current.target.handBack : handedBackTo == m_current.id;
}

QString SigningSession::inkOfTheRequest(const QByteArray& picture) const
{
    if (!m_current.ink)
        return QString();
    ink::InkDevice pad = ink::signingPad();
    pad.manufacturer = m_padNames.value(0);
    pad.product = m_padNames.value(1);
    pad.serial = m_padNames.value(2);
    return m_ink.toInkML(pad, picture);
}

void SigningSession::onPadIdentified(const QString& manufacturer, const QString& product, const QString& serial)
{
    m_padNames = QStringList{manufacturer, product, serial};
}

void SigningSession::onPen(int x, int y, int pressure, int sequence)
{
    emit penMoved(x, y, pressure, sequence);
    m_requests->reportPen(x, y, pressure);
    if (m_current.ink)
        m_ink.addPoint(x, y, pressure, sequence);
}

void SigningSession::onPenRead(int sequence, qint64 readAtMs)
{
    if (m_current.ink)
        m_ink.reportRead(sequence, readAtMs);
}

// Announced first: the host may read its file while the picture goes to the
// pad. Bytes whose request has ended are nobody's.
void SigningSession::onFingerprintCaptured(const fingerprint::Capture& capture)
{
    const bool forTheRequest = runningRequestTakes(false, capture.request);
    if (!capture.written()) {
        emit logLine(capture.problem);
        if (forTheRequest)
            m_requests->reportFailure(contract::Failure::FingerprintNotWritten);
        return;
    }
    if (capture.request != 0 && !forTheRequest) {
        emit logLine(QStringLiteral("fingerprint discarded: the request that asked for it has ended"));
        return;
    }
    const requests::Result result{capture.path, capture.bytes};
    if (forTheRequest)
        m_requests->reportFingerprint(result);
    else
        m_requests->reportFingerprintOfNoRequest(result);
    showFingerprint(capture);
}

void SigningSession::showFingerprint(const fingerprint::Capture& capture)
{
    qDebug().noquote() << capture.path;
    const pictures::ScreenPicture fingerprint =
        capture.path.isEmpty() ? pictures::readScreenPicture(capture.bytes) : pictures::readScreenPicture(capture.path);
    if (fingerprint.tooLarge()) {
        emit logLine(pictures::refusalText(fingerprint));
        return;
    }
    emit pictureShown(fingerprint.image);
    const QImage canvas = pictures::centreFingerprint(fingerprint.image);
    if (canvas.isNull()) {
        qDebug().noquote() << QStringLiteral("保存失败！");
        return;
    }
    emit pictureShown(canvas);
    if (!pictures::saveJpeg(canvas, g_imageFolder + QStringLiteral("zkfpr.jpg"))) {
        qDebug().noquote() << QStringLiteral("保存失败！");
        return;
    }
    command(pad::UploadPicture, 0, g_imageFolder + QStringLiteral("zkfpr.jpg"));
    m_showFingerprintTimer->start();
}

} // namespace session
