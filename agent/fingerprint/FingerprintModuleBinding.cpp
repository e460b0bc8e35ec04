#include "FingerprintModuleBinding.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstring>

// The local QLibrary going away leaves the library mapped.
FingerprintModuleBinding bindFingerprintModule(const QString& path)
{
    FingerprintModuleBinding binding;
    binding.installed = QFileInfo::exists(path);
    if (!binding.installed)
        return binding;
    QLibrary library(path);
    if (!library.load()) {
        binding.loadError = library.errorString();
        return binding;
    }
    binding.loaded = true;
    binding.openFigCom = reinterpret_cast<OpenFigComFunction>(library.resolve(kOpenFigComSymbol));
    binding.quitFigCom = reinterpret_cast<QuitFigComFunction>(library.resolve(kQuitFigComSymbol));
    return binding;
}

QByteArray fingerprintBufferText(const char* buffer, int length)
{
    if (!buffer || length <= 0)
        return QByteArray();
    const void* zero = std::memchr(buffer, 0, size_t(length));
    const int textLength = zero ? int(static_cast<const char*>(zero) - buffer) : length;
    return QByteArray(buffer, textLength);
}
