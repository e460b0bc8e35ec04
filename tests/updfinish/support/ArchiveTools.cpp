#include "ArchiveTools.h"

#include <QProcess>

#include <cstdlib>
#include <ctime>

namespace updtest {

namespace {

constexpr int kToolTimeoutMs = 60000;

QString pythonBytes(const QByteArray& data)
{
    return QStringLiteral("bytes.fromhex('%1')").arg(QString::fromLatin1(data.toHex()));
}

} // namespace

void useTestTimeZone()
{
    qputenv("TZ", kTestTimeZone);
    tzset();
}

ToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = process.readAll();
        return run;
    }
    run.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

ToolRun zipFolder(const QString& archive, const QString& sourceFolder, const QStringList& options,
                  const QStringList& members)
{
    return runTool(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} + options + QStringList{archive} + members,
                   sourceFolder);
}

ToolRun unzipInto(const QString& archive, const QString& destination)
{
    return runTool(QStringLiteral("unzip"),
                   {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), destination});
}

PythonEntry pythonEntry(const QString& name, const QByteArray& data, bool deflated, int createSystem,
                        quint32 externalAttributes, const QString& dateTime)
{
    PythonEntry entry;
    entry.name = name;
    entry.data = data;
    entry.deflated = deflated;
    entry.createSystem = createSystem;
    entry.externalAttributes = externalAttributes;
    entry.dateTime = dateTime;
    return entry;
}

ToolRun pythonZip(const QString& archive, const QList<PythonEntry>& entries)
{
    QString script = QStringLiteral("import sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                    "def add(name, data, method, system, attributes, when, zip64):\n"
                                    "    info = zipfile.ZipInfo(name, date_time=when)\n"
                                    "    info.compress_type = method\n"
                                    "    info.create_system = system\n"
                                    "    info.external_attr = attributes\n"
                                    "    with z.open(info, 'w', force_zip64=zip64) as f:\n"
                                    "        f.write(data)\n");
    for (const PythonEntry& entry : entries)
        script +=
            QStringLiteral("add(%1, %2, %3, %4, %5, (%6), %7)\n")
                .arg(pythonBytes(entry.name.toUtf8()) + QStringLiteral(".decode()"), pythonBytes(entry.data),
                     entry.deflated ? QStringLiteral("zipfile.ZIP_DEFLATED") : QStringLiteral("zipfile.ZIP_STORED"))
                .arg(entry.createSystem)
                .arg(entry.externalAttributes)
                .arg(entry.dateTime, entry.zip64 ? QStringLiteral("True") : QStringLiteral("False"));
    script += QStringLiteral("z.close()\n");
    // The script goes through standard input: with the data in it, it can
    // outgrow the limit of one command-line argument.
    return runTool(QStringLiteral("python3"), {QStringLiteral("-"), archive}, QString(), script.toUtf8());
}

} // namespace updtest
