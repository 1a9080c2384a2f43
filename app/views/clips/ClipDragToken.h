// What a clip drag of this process carries to name the view it comes from: the process id and a
// token of a table of live views, never an address, so that a payload from another program, a
// stale one or one of the wrong size finds nothing. User-interface thread only.
#pragma once

#include "platform/win/Types.h"

namespace clipdrag {

inline constexpr SIZE_T kPayloadSize = 8;

// The view's token, given on first ask and kept until the view is forgotten.
DWORD TokenOf(void* view);
void Forget(void* view);
// The payload naming a token of a process.
void WritePayload(BYTE* out, DWORD processId, DWORD token);
// The live view a payload names for this process; null for any other size, another process or
// an unknown token.
void* Lookup(const BYTE* payload, SIZE_T size, DWORD processId);

}  // namespace clipdrag
