#include "Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace updtest {

namespace {

const QString kRoot = QStringLiteral("outer/middle/app");
const QString kVictim = QStringLiteral("outer/victim.txt");
const QString kTarget = QStringLiteral("outer/middle/target");

QString describe(const QFileInfo& info, const QString& relative)
{
    if (info.isSymLink())
        return QStringLiteral("l %1 -> %2").arg(relative, info.symLinkTarget());
    return (info.isDir() ? QStringLiteral("d ") : QStringLiteral("f ")) + relative;
}

} // namespace

Sandbox::Sandbox()
{
    QDir(m_dir.path()).mkpath(kRoot);
    QDir(m_dir.path()).mkpath(kTarget);
    writeFile(m_dir.filePath(kVictim), "victim");
    m_outsideAtStart = outsideRoot();
}

bool Sandbox::isValid() const
{
    return m_dir.isValid() && QFileInfo(root()).isDir();
}

QString Sandbox::root() const
{
    return m_dir.filePath(kRoot);
}

QString Sandbox::rootPath(const QString& relative) const
{
    return root() + QLatin1Char('/') + relative;
}

QString Sandbox::outsidePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

QStringList Sandbox::listing() const
{
    QStringList lines;
    const QDir base(m_dir.path());
    QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines << describe(it.fileInfo(), base.relativeFilePath(it.filePath()));
    }
    lines.sort();
    return lines;
}

QStringList Sandbox::outsideRoot() const
{
    QStringList lines;
    for (const QString& line : listing()) {
        const QString path = line.mid(2);
        if (!path.startsWith(kRoot + QLatin1Char('/')))
            lines << line;
    }
    return lines;
}

QStringList Sandbox::leftovers() const
{
    QStringList lines;
    for (const QString& line : listing()) {
        if (line.contains(QLatin1String("/.updfinish-")))
            lines << line;
    }
    return lines;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace updtest
