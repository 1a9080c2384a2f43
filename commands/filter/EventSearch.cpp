/*
 * Finds the earliest event that passes filter slot 1 by scanning the clips one by one against the
 * best time so far, which starts at the upper limit. LastSearchTick holds one value shared by its
 * callers between searches.
 */
#include "commands/filter/EventSearch.h"

#include "commands/filter/EventFilterSlots.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

LONG& LastSearchTick() {
    static LONG tick = 0x7FFFFFFF;
    return tick;
}

BOOL SearchEventsInTracks(CSeq* project, const std::vector<LONG>& trackIds, LONG fromTick, LONG toTick, LONG* found) {
    if (!project || !found) return FALSE;
    const LONGLONG from = static_cast<LONGLONG>(fromTick) * xtime::kFixedPerTick;
    const LONGLONG limit = static_cast<LONGLONG>(toTick) * xtime::kFixedPerTick;
    const CMeterMap* meters = project->GetMeterMap();
    LONGLONG best = limit;
    for (LONG id : trackIds) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip) continue;
            // Events are in time order within a clip: the first hit at or after From is its best.
            for (LONG i = 0; i < clip->GetEventCount(); ++i) {
                LONGLONG at = 0;
                if (!clip->GetEventAt(i, &at) || at < from) continue;
                // Once a clip reaches the best time, nothing later in it can win. On a tie the hit
                // found earlier stays, which gives the track order its weight.
                if (at >= best) break;
                CEvent ev;
                if (!clip->GetAbsoluteEvent(&ev, i) || !EventPassesFilter(1, ev, meters)) continue;
                best = at;
                break;
            }
        }
    }
    // best is still the limit when nothing passed.
    if (best >= limit) return FALSE;
    *found = static_cast<LONG>((best + xtime::kFixedPerTick / 2) / xtime::kFixedPerTick);
    return TRUE;
}
