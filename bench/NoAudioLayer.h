// Benchmarks link the model without the audio layer: no audio events are ever made. Include this
// header in exactly one source of a benchmark program.
#pragma once

#include "model/AudEvent.h"

BOOL CAudEvent::Load(IStream*, CAudEvent** out, BYTE*) {
    *out = nullptr;
    return FALSE;
}
CAudEvent* CreateAudEvent() { return nullptr; }
LONG GetAudEngineLastError() { return 0; }
void SetAudEngineLastError(LONG) {}
