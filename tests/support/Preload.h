#pragma once
// LD_PRELOAD for a child that gets a library preloaded. In a sanitized build
// the sanitizer runtime has to come first in the list, or the child refuses
// to start.

#include <QString>

inline QString preloadList(const QString& library)
{
#ifdef SANITIZER_RUNTIME
    return QStringLiteral(SANITIZER_RUNTIME " ") + library;
#else
    return library;
#endif
}
