/*
 * A settings file is judged together with the whole chain of folders above it. The walk starts at
 * the file, climbs one parent at a time and ends at the first problem found or after the root
 * folder has passed.
 */
#include "SettingsTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QString distrustOfOne(const QString& path, bool folder)
{
    struct stat status;
    // lstat examines a symbolic link itself, not its target; on Linux links carry mode 0777, so a
    // linked file or folder is refused below.
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("%1 cannot be examined").arg(path);
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return QStringLiteral("%1 belongs to user %2").arg(path).arg(status.st_uid);
    const bool othersWrite = status.st_mode & (S_IWGRP | S_IWOTH);
    // Only folders get this exception. Root's /tmp with mode 1777 passes, while a root folder with
    // mode 0775 fails for its group write bit.
    const bool stickyOfRoot = folder && (status.st_mode & S_ISVTX) && status.st_uid == 0;
    if (othersWrite && !stickyOfRoot)
        return QStringLiteral("%1 may be written by other users").arg(path);
    return QString();
}

} // namespace

QString distrustOf(const QString& file)
{
    QString path = QFileInfo(file).absoluteFilePath();
    for (bool folder = false;; folder = true) {
        const QString distrust = distrustOfOne(path, folder);
        // The root is compared only after it has been examined, so it is judged like the other
        // folders.
        if (!distrust.isEmpty() || path == QDir::rootPath())
            return distrust;
        path = QFileInfo(path).absolutePath();
    }
}

} // namespace settings
