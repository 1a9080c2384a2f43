// The audio engine is not linked into these tests: its few entry points the model reaches.
#include "model/AudEvent.h"
#include "model/EngineError.h"

BOOL CAudEvent::Load(IStream*, CAudEvent** out, BYTE*) {
    *out = nullptr;
    return FALSE;
}
CAudEvent* CreateAudEvent() { return nullptr; }
LONG GetAudEngineLastError() { return 0; }
void SetAudEngineLastError(LONG) {}
