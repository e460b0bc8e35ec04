#pragma once
// Xvfb on the first free display, for tests that run the shipped programs on a
// real X server; stopped when this goes away.

#include <QProcess>
#include <QString>

class XServer
{
public:
    ~XServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(kStopTimeoutMs))
            m_process.kill();
        m_process.waitForFinished();
    }

    // screen as Xvfb takes it: width x height x depth.
    bool start(const QString& screen = QStringLiteral("800x600x24"))
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kStartTimeoutMs))
                return false;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(m_process.readLine().trimmed());
        return true;
    }

    QString display() const { return m_display; }

private:
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kStopTimeoutMs = 5000;

    QProcess m_process;
    QString m_display;
};
