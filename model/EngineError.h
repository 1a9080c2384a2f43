// The audio engine's last error state turned into a load or save result.
#pragma once

#include "platform/win/Types.h"

struct IAudEventServices;

// Maps the engine's last error state, as the services read it, to an HRESULT; *code (when given)
// receives the file-result code (22 = nothing to report). A state above 19 gives S_OK and leaves
// the code untouched.
HRESULT EngineErrorToHResult(IAudEventServices& services, LONG* code, BOOL storing);

// The file result of the engine's last error, which it reads and clears: classes 1, 6 and 7 are
// no file result (S_OK, *result untouched); the warning classes 8 to 12 and 14 pass (22) only
// with allowWarnings.
HRESULT MapEngineErrorToFileResult(IAudEventServices& services, LONG* result, BOOL allowWarnings);
