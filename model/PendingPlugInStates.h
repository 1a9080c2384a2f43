// Plug-in states that older project data gives before the plug-ins can take them: kept during the
// load and loaded when the load finishes. One load runs at a time, so the list is the program's.
#pragma once

#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// Keeps the state (both references added) for the end of the load; a later state for the same
// plug-in replaces the earlier one. FALSE for a null argument or when memory runs out.
BOOL DeferPlugInState(IUnknown* plugIn, IStream* state);
LONG GetPendingPlugInStateCount();
// Each kept state is loaded into its plug-in (IPersistStream::Load from the state's start), in the
// order they were kept; every state is tried. 22, or 16 when one failed. The list is emptied.
LONG LoadPendingPlugInStates();
// The list emptied without loading anything (a load that failed before its end).
void DropPendingPlugInStates();
