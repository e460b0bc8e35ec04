// The idle floor: a bare Qt program whose only work is a 1 ms timer on a
// worker thread, like the link thread's poll timer. The benchmark reads its CPU
// time from outside over the same seconds as padagent's and then stops it
// with SIGTERM.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread worker;
    QTimer poll;
    poll.setInterval(1);
    poll.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &poll, qOverload<>(&QTimer::start));
    worker.start();
    return app.exec();
}
