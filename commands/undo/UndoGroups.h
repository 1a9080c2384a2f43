// One edit of an event or a marker made at once as a named step of the selection's undo history.
// FALSE, with the project as it was and nothing filed, when the edit is refused or the history
// cannot keep the step.
#pragma once

#include <vector>

#include "model/MarkerMap.h"
#include "platform/win/Types.h"

class CEvent;
class CStream;
class CTrkEvtSelection;

BOOL InsertEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event);
// The clip leaves the project with its last event. The step is named by the string nameId, or
// "Remove Event" when it is 0.
BOOL RemoveEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, UINT nameId = 0);
// The event at index replaced in place by event ("Modify Event"); its new index in *newIndex.
BOOL ModifyEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event,
                         LONG* newIndex = nullptr);
BOOL AddMarkerUndoable(CTrkEvtSelection* selection, const MarkerEntry& marker);
BOOL RemoveMarkerUndoable(CTrkEvtSelection* selection, LONG index);
BOOL ModifyMarkerUndoable(CTrkEvtSelection* selection, LONG index, const MarkerEntry& marker);
// The markers at the indexes (ascending) removed as one step named by nameId, the last first.
// FALSE, the project as it was, when an index is outside the map or the step cannot be filed.
BOOL RemoveMarkersUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<LONG>& indexes);
// The markers given (as a list showed them) locked to time code or unlocked, their musical time
// kept, as one step named by nameId. Each is found again by value; one the map no longer holds is
// passed over, and so is one already in the state. The number changed in *changed; FALSE, the
// project as it was, when a change is refused or the step cannot be filed (nothing to change is
// TRUE with no step).
BOOL SetMarkersLockedUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<MarkerEntry>& markers,
                              BOOL locked, int* changed = nullptr);
// The clip's snap offset (samples from its visible start); refused for a clip counted in ticks.
BOOL ModifySnapOffsetUndoable(CTrkEvtSelection* selection, CStream* stream, LONG sampleOffset);
// The project's punch range (From and Thru), named "Punch In" or "Punch Out" by the end moved.
BOOL ModifyRecordRangeUndoable(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru, BOOL outMoved);
// An envelope segment inserted (direct: joined to its neighbours as usual) or replaced.
BOOL InsertShapeEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event,
                              BOOL direct);
BOOL ModifyShapeEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event);
