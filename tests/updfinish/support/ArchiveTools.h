#pragma once
// Real archivers at test time: Info-ZIP zip and unzip, Python's zipfile.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace updtest {

// Time zone with daylight saving time, set for this process and every tool it
// starts, so that local-time conversions are exercised and agree.
constexpr const char* kTestTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";
void useTestTimeZone();

struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
    bool ok() const { return exitCode == 0; }
};

ToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory = QString(),
                const QByteArray& input = QByteArray());

// zip with `options`, run in `sourceFolder`, adding `members` (relative).
ToolRun zipFolder(const QString& archive, const QString& sourceFolder, const QStringList& options,
                  const QStringList& members);

// unzip -o -q `archive` into `destination`.
ToolRun unzipInto(const QString& archive, const QString& destination);

struct PythonEntry
{
    QString name;
    QByteArray data;
    bool deflated = true;
    int createSystem = 0;
    quint32 externalAttributes = 0;
    QString dateTime = QStringLiteral("2021, 7, 1, 12, 0, 0");
    bool zip64 = false; // sizes in the zip64 extra field as well
};

PythonEntry pythonEntry(const QString& name, const QByteArray& data, bool deflated, int createSystem,
                        quint32 externalAttributes, const QString& dateTime = QStringLiteral("2021, 7, 1, 12, 0, 0"));

ToolRun pythonZip(const QString& archive, const QList<PythonEntry>& entries);

} // namespace updtest
