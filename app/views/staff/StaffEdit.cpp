/*
 * Replaces one event as a single undo group: CModifyEvent makes the change, a composite takes it
 * in, and the composite is filed through the selection. A step that fails ends the call with
 * FALSE.
 */
#include "app/views/staff/StaffEdit.h"

#include <memory>
#include <new>

#include "app/views/pianoroll/NoteTools.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/Event.h"
#include "model/Stream.h"

namespace {
constexpr UINT kModifyEventName = 17235;
}

BOOL ReplaceEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, CStream* newStream,
                          const CEvent& event, LONG* newIndex) {
    // The -1 stands until the group is filed, so a failed call leaves no usable index.
    if (newIndex) *newIndex = -1;
    if (!selection || !stream || !newStream || index < 0 || index >= stream->GetEventCount()) return FALSE;
    // Asked before the change, while index still names the old event.
    const BOOL wasSelected = selection->IsEventInSelection(stream, index);
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kModifyEventName));
    if (!group) return FALSE;
    LONG at = -1;
    std::unique_ptr<CUndoAction> modify(CModifyEvent::Create(selection, stream, index, newStream, event, FALSE, &at));
    if (!modify) return FALSE;
    if (!group->Add(std::move(modify))) {
        group->Revert();
        return FALSE;
    }
    if (!FileUndoGroup(selection, std::move(group))) return FALSE;
    if (wasSelected && at >= 0 && !selection->IsEventInSelection(newStream, at)) selection->SelectEvent(newStream, at);
    if (newIndex) *newIndex = at;
    return TRUE;
}
