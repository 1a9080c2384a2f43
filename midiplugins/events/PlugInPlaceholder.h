// What stands in for a MIDI effect that cannot be created or was not allowed to load: it keeps
// the effect's class id, name and state bytes and writes the bytes back as they came, so saving
// the project again loses nothing. Events pass through it unchanged.
#pragma once

#include "midiplugins/events/MidiFxChain.h"

// With one reference, asked for riid; E_OUTOFMEMORY.
HRESULT CreatePlugInPlaceholder(REFIID riid, void** object);
