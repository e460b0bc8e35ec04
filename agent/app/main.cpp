#include "ProcessValues.h"
#include "TerminationSignals.h"
#include "USBHIDWidget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QTextCodec>
#include <QThread>

namespace {

// The folder lies below the working directory, not beside the program.
void prepareImageFolder()
{
    g_imageFolder = QStringLiteral(".%1").arg(QStringLiteral("/sigstash/"));
    QDir current;
    if (!current.exists(g_imageFolder) && !current.mkdir(g_imageFolder))
        qDebug().noquote() << QStringLiteral("文件夹创建失败!") << g_imageFolder;
}

} // namespace

int main(int argc, char* argv[])
{
    qDebug() << "main thread:" << QThread::currentThreadId();
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    prepareImageFolder();

    USBHIDWidget window;
    // The brief show gives the window the native handle that host messages address.
    window.show();
    window.publishToHosts();
    QMetaObject::invokeMethod(&window, "on_pushButton_13_clicked", Qt::DirectConnection);
    window.setVisible(false);
    window.hide();

    // SIGTERM and SIGINT end the loop, so the window's destructor releases the pad.
    quitOnTerminationSignals(&app);
    return app.exec();
}
