#pragma once
// What a test finds written below a folder.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

// Every regular file below a folder, hidden ones too, relative to it and sorted;
// with name filters ("*.png") only the files whose names match one of them.
inline QStringList filesBelow(const QString& folder, const QStringList& nameFilters = {})
{
    QStringList files;
    QDirIterator it(folder, nameFilters, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
