// A fingerprint module that exports only some of its functions, to bind in
// place of the real one. Each export returns its own value, so the debug
// lines show which one ran; neither ever calls back.

#include "FingerprintModule.h"

#include <QtGlobal>

#ifdef STUB_EXPORTS_OPEN
extern "C" Q_DECL_EXPORT int OpenFigCom(FingerCallback)
{
    return 7;
}
#endif

#ifdef STUB_EXPORTS_QUIT
extern "C" Q_DECL_EXPORT int QuitFigCom()
{
    return 9;
}
#endif

// Something to export when neither function is.
extern "C" Q_DECL_EXPORT int FingerprintModuleStubVersion()
{
    return 1;
}
