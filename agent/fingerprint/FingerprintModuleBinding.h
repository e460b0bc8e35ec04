#pragma once
// Binding of the fingerprint module that sits next to the program.

#include "FingerprintModule.h"

#include <QByteArray>
#include <QString>

struct FingerprintModuleBinding
{
    // The module comes with the reader: a desktop without one has no file.
    bool installed = false;
    bool loaded = false;
    QString loadError; // the loader's own text when the library could not be loaded
    OpenFigComFunction openFigCom = nullptr;
    QuitFigComFunction quitFigCom = nullptr;
};

// The library is never unloaded, so the functions and the callback handed to
// them stay valid for the life of the process.
FingerprintModuleBinding bindFingerprintModule(const QString& path);

// A buffer the module hands over, up to its first zero byte, never beyond its length.
QByteArray fingerprintBufferText(const char* buffer, int length);
