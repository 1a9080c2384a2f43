// A project's own MIDI plug-in host context as the project holds it: the project's MP clients
// attach to it, and its soft-synth context asks it who the project is.
#pragma once

#include "midiplugins/host/MidiFxContext.h"
#include "model/engine/DrumMap.h"

// With one reference; null when out of memory.
IProjectFxContext* CreateProjectFxContext(CSeq* project, const MidiFxContextServices& services);
// The host context behind one made by CreateProjectFxContext (no reference added); null for
// another object. A new project binding gives a new context.
CMidiFxContext* GetMidiFxContextOf(IProjectFxContext* context);
