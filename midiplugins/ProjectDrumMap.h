// The drum map as a project's host keeps it: the host's view (IProjectDrumMap) over a drum map,
// whose own faces (editing, routing, persistence) the view hands out.
#pragma once

#include "platform/com/Unknown.h"

// A new drum map in the host's view, with one reference; null when memory is short.
IUnknown* CreateProjectDrumMap();
