// What a bus strip changes on its bus, the same from the console and from the track window: its
// output between mono and stereo, its solo, its name. The graph may refuse; the bus then keeps
// what it had and the caller hears why.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CTopologyManager;

// The project's graph, null without one.
CTopologyManager* BusTopologyOf(CFenwirthDoc* doc);
// The bus's own channel count (1 mono, 2 stereo), which its interleave switch shows.
HRESULT GetBusInterleave(CTopologyManager* topology, LONG busId, DWORD* channels);
// A mono output becomes stereo and any other becomes mono, with the document's edits paused;
// channels gets what the bus has afterwards (the old count when refused).
HRESULT ToggleBusInterleave(CFenwirthDoc* doc, LONG busId, DWORD* channels);
// The bus soloed or not, and every bus's solo mute applied.
HRESULT SetBusSoloState(CTopologyManager* topology, LONG busId, BOOL on);
// The bus's name; S_FALSE when it had that name already.
HRESULT RenameBus(CTopologyManager* topology, LONG busId, const CString& name);
// TRUE while the project can take one more plain bus; at the limit the user is warned (with the
// limit's number) and FALSE comes back.
BOOL WarnAtBusLimit(CFenwirthDoc* doc);
