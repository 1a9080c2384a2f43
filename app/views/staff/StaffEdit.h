// The staff view's one undoable edit of an event: replaced by another, in its own clip or another.
#pragma once

#include "platform/win/Types.h"

class CEvent;
class CStream;
class CTrkEvtSelection;

// One step of the history ("Modify Event"): the event at index of stream replaced by event in
// newStream, its new index in *newIndex. A selected event stays selected in its new place.
// FALSE, the project unchanged and nothing filed, when the change cannot be made.
BOOL ReplaceEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, CStream* newStream,
                          const CEvent& event, LONG* newIndex = nullptr);
