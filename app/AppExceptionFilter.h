// The program's unhandled-exception filter, installed at the end of the instance start: the
// exceptions the program's own exception mechanism raises (code 0xE06D7363) are left to the
// normal search; every other one goes to the filter installed before it (the audio engine's
// fatal-exception report, installed once the resource library is loaded).
#pragma once

#include "platform/win/Exception.h"

inline constexpr DWORD kProgramExceptionCode = 0xE06D7363u;

// Installs the filter and keeps the one before it (installed again, it keeps the one it had).
void InstallAppExceptionFilter();
LONG WINAPI AppUnhandledExceptionFilter(PEXCEPTION_POINTERS info);
