// The project graph's restart face over a project's soft-synth host context: the restart the
// last leave of a streaming edit hands on moves the synths' timeline from the companion position
// to the restart position.
#pragma once

#include "platform/com/Unknown.h"

// One reference for the caller, over the context's timeline face; E_NOINTERFACE for a context
// without one, E_POINTER for a null context or out.
HRESULT CreateSoftSynthRestart(IUnknown* hostContext, IUnknown** restart);
