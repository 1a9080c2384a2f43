/*
 * Walks the selected events with the command itself as callback; an event that passes slot 1 is
 * mapped and written back at its index. Execute sets m_meters before the walk because OnEvent
 * needs it for the filter.
 */
#include "commands/filter/InterpolateCommand.h"

#include "commands/filter/EventFilterSlots.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"

BOOL CCmdInterpolate::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_meters = work->GetProject() ? work->GetProject()->GetMeterMap() : nullptr;
    return work->ForEachEvent(this, FALSE, FALSE, kStreamsAll);
}

int CCmdInterpolate::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    if (!EventPassesFilter(1, ev, m_meters)) return kWalkContinue;
    InterpolateEvent(&ev);
    return stream->ReplaceEventAt(index, &ev) ? kWalkChanged : kWalkAbort;
}
