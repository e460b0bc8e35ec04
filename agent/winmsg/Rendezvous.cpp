#include "Rendezvous.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace rendezvous {

namespace {

QString refusalReason(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create it: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    if (::lstat(folder.constData(), &info) != 0)
        return QStringLiteral("cannot inspect it: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it is owned by user %1, not by us").arg(info.st_uid);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("it grants permissions to group or others (mode %1)")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

bool fillAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

} // namespace

bool isValidName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return !utf8.isEmpty() && utf8.size() <= kMaxNameBytes && !utf8.contains('/') && !utf8.contains('\0')
           && !utf8.startsWith('.') && QString::fromUtf8(utf8) == name; // lone surrogates do not survive UTF-8
}

QString folderPath()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDir.startsWith(QLatin1Char('/')))
        return runtimeDir + QStringLiteral("/winmsg");
    return QStringLiteral("/tmp/winmsg-%1").arg(::geteuid());
}

QString socketPath(const QString& name)
{
    if (!isValidName(name))
        return QString();
    const QString folder = folderPath();
    const QString reason = refusalReason(QFile::encodeName(folder));
    if (!reason.isEmpty()) {
        qWarning().noquote() << QStringLiteral("winmsg: not using the folder \"%1\": %2").arg(folder, reason);
        return QString();
    }
    const QString path = folder + QLatin1Char('/') + name;
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        qWarning().noquote() << QStringLiteral("winmsg: the socket path \"%1\" is too long").arg(path);
        return QString();
    }
    return path;
}

UniqueFd connectTo(const QString& path, int* error)
{
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        *error = ENAMETOOLONG;
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isValid()) {
        *error = errno;
        return UniqueFd();
    }
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = errno;
        return UniqueFd();
    }
    *error = 0;
    return fd;
}

UniqueFd listenAt(const QString& path, int* error)
{
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        *error = ENAMETOOLONG;
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isValid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd.get(), SOMAXCONN) != 0) {
        *error = errno;
        return UniqueFd();
    }
    *error = 0;
    return fd;
}

bool isLive(const QString& path)
{
    int error = 0;
    const UniqueFd connection = connectTo(path, &error);
    return connection.isValid() || error == EAGAIN;
}

} // namespace rendezvous
