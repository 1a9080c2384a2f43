// The audio engine's last error state turned into a load or save result.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IAudEventServices;
struct IStream;

// Maps the engine's last error state, as the services read it, to an HRESULT; *code (when given)
// receives the file-result code (22 = nothing to report). A state above 19 gives S_OK and leaves
// the code untouched.
HRESULT EngineErrorToHResult(IAudEventServices& services, LONG* code, BOOL storing);

// The file result of the engine's last error, which it reads and clears: classes 1, 6 and 7 are
// no file result (S_OK, *result untouched); the warning classes 8 to 12 and 14 pass (22) only
// with allowWarnings.
HRESULT MapEngineErrorToFileResult(IAudEventServices& services, LONG* result, BOOL allowWarnings);

// Appends the audio files a project file's audio data names (read at the file's position), each
// file's companion name first when withCompanions and it has one; names as folder (may be null)
// resolves them, in their own case (they must still name the files). The engine's last error is
// mapped into *result (may be null) without warnings passing; damaged data gives 0x8CA20004 and
// 4 where the engine's word names no failure. Nothing is appended on failure.
HRESULT ListProjectAudioEntries(IAudEventServices& services, IStream* file, std::vector<CString>* list, LONG* result,
                                BOOL withCompanions, LPCWSTR folder);
