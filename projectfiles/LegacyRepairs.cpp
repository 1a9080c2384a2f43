/*
 * Repairs a song in place after it is read: repeat counts become real clip copies, audio
 * velocities are rescaled, clips and the special-track flag are put in order, and the automation
 * document can be started new. The loop repair takes its counts from the load context and reports
 * cut loops back there. The functions do not call one another; those that walk the tracks skip a
 * track they cannot get. A status argument is written only when something goes wrong, so the
 * caller must give it a starting value.
 */
#include "projectfiles/LegacyRepairs.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/Persist.h"
#include "platform/gdi/Gdi.h"
#include "projectfiles/ProjectLoadContext.h"

namespace {

constexpr LONG kMinLoopLimit = 250;

LONG Clamp127(LONG v) { return std::clamp<LONG>(v, 0, 127); }

// The song's last measure: the measure before the first barline after its last event.
LONG LoopLimit(CSeq* project, const CMeterMap& meters) {
    LONG last = 0;
    const LONG count = project->GetTrackCount(TRUE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track) last = std::max(last, track->GetLastEventTicks(FALSE));
    }
    LONG next = 0;
    // The tick before that barline still lies in the last measure, so converting next - 1 gives
    // its number. Short songs are raised to kMinLoopLimit.
    meters.GetNextMeasureTicks(&next, last);
    return std::max(std::max<LONG>(meters.TicksToMeasure(next - 1), 1), kMinLoopLimit);
}

void ExpandTrack(CTrack* track, LONG count, LONG limit, const CMeterMap& meters, LONG* status) {
    CStream* clip = track->GetClipAt(0);
    if (!clip) return;
    const LONG start = clip->GetAbsStart().GetRoundedTicks();
    // The barline at or after the clip's last tick: a clip of whole measures repeats right after
    // its end.
    const LONG end = std::max(clip->GetAbsEnd().GetRoundedTicks(), start + 1);
    LONG barline = 0;
    // With measures of 1920 ticks, a clip over 0..1920 asks from 1919 and gets 1920. Asking from
    // 1920 would give 3840 and leave an empty measure between repeats.
    meters.GetNextMeasureTicks(&barline, end - 1);
    const LONG measures = std::max<LONG>(meters.TicksToMeasure(barline - 1) - meters.TicksToMeasure(start) + 1, 1);
    LONG n = count;
    // Rounded up, so the last repeat may run past the limit: 4 measures and limit 250 give (4 +
    // 249) / 4 = 63 repeats, 252 measures. A count of 100 would need 400 measures and is cut to
    // 63. Repeating to the end uses the same number but does not count as a cut.
    const LONG fitting = std::max<LONG>((measures + limit - 1) / measures, 1);
    if (count == kLoopToEnd) {
        n = fitting;
    } else if (static_cast<LONGLONG>(measures) * count > limit) {
        n = fitting;
        GetProjectLoadContext().loopsCut = 1;
    }
    const LONGLONG period = static_cast<LONGLONG>(barline - start) * xtime::kFixedPerTick;
    const CXTime& origin = clip->GetAbsoluteStart();
    // Taken once, so each copy is placed relative to the original clip. A copy that fails leaves a
    // gap and does not shift the later ones.
    const LONGLONG originFixed = origin.GetFixedTicks();
    ITimeConvert* converter = origin.PeekConverter();
    for (LONG k = 1; k < n; ++k) {
        CStream* copy = clip->Duplicate(track, 2, 1, nullptr, 0);
        if (!copy || FAILED(copy->SetAbsOrigin(CXTime(converter, originFixed + k * period)))) {
            // A copy that could not be moved is destroyed; otherwise it would stay on the track at
            // a wrong position.
            if (copy) CStream::Destroy(copy);
            *status = 0;
        }
    }
}

}  // namespace

void ExpandLegacyTrackLoops(CSeq* project, LONG* status) {
    auto& counts = GetProjectLoadContext().trackLoopCounts;
    if (!project || !counts || counts->empty()) return;
    CMeterMap* meters = project->GetMeterMap();
    if (!meters) return;
    // Measured before the first copy is made, so the repeats of one track cannot lengthen the
    // limit for the next.
    const LONG limit = LoopLimit(project, *meters);
    for (const auto& [track, count] : *counts) {
        // The clip itself is the first repeat, so a count of 1 or less adds nothing.
        if (!track || count <= 1 || track->GetClipCount() < 1) continue;
        ExpandTrack(track, count, limit, *meters, status);
    }
}

LONG ConvertLegacyAudioVelocity(LONG velocity, LONG vol, LONG off) {
    // Volume and offset are applied first, giving the level that was heard. Levels below 4 become
    // 0 and 4..127 map onto 79..111. The offset is then taken off again because the strip keeps
    // it. Velocity 100, volume 127, offset 10: 110, then 28 + 79 = 107, stored as 97.
    LONG v = Clamp127(MulDiv(velocity, vol, 127) + off);
    v = v < 4 ? 0 : MulDiv(v - 4, 32, 123) + 79;
    return Clamp127(v - off);
}

void ConvertLegacyAudioVelocities(CSeq* project, LONG* status) {
    if (!project) return;
    const LONG tracks = project->GetTrackCount(TRUE);
    BOOL any = FALSE;
    // Looks for audio events before anything else, so a project without them is not reported as
    // failed for having no audio document.
    for (LONG i = 0; i < tracks && !any; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount() && !any; ++c)
            if (CStream* clip = track->GetClipAt(c)) any = clip->GetAudioEventCount() > 0;
    }
    if (!any) return;  // nothing of the older audio model
    if (!project->GetAudioDocument()) {
        *status = 0;
        return;
    }
    std::set<const void*> converted;  // stores shared by linked clips
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        CStrip& strip = track->GetStrip();
        const LONG off = strip.GetVelocityOffset();
        // Rounds to the nearest step: a volume of 0.8 gives 101.6 and becomes 102.
        LONG vol = static_cast<LONG>(std::trunc(127.0 * strip.GetVolume() + 0.5));
        if (vol == -1) vol = 127;
        BOOL held = FALSE;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip || !clip->GetStore() || clip->GetAudioEventCount() == 0) continue;
            // Set before the shared-store test, so a track whose clips were already converted
            // through another track still gets its volume reset.
            held = TRUE;
            if (!converted.insert(clip->GetStore()).second) continue;
            for (LONG e = 0; e < clip->GetEventCount(); ++e) {
                CEvent event;
                clip->GetAbsoluteEvent(&event, e);
                if (event.GetKind() != EventKind::WAVE) continue;
                event.SetData2(ConvertLegacyAudioVelocity(event.GetVelocity(), vol, off));
                clip->ReplaceEventAt(e, &event);
            }
        }
        // The volume is now part of the velocities; leaving it on the strip would apply it twice.
        if (held) strip.SetVolume(1.0);
    }
}

void SortTrackClipsAfterLoad(CSeq* project, BOOL specialTrack) {
    if (!project) return;
    std::vector<LONG> ids;
    if (FAILED(project->GetTrackIds(&ids, TRUE))) return;
    // Ascending order makes the first flagged track met below the one with the lowest id.
    std::sort(ids.begin(), ids.end());
    CTrack* kept = nullptr;
    // The track with the special id is preferred only if it carries the flag itself; otherwise the
    // loop picks the first flagged one.
    if (specialTrack && project->HasTrackId(CTrack::kSystemTrackId) &&
        SUCCEEDED(project->GetTrackById(CTrack::kSystemTrackId, &kept)) && kept && !kept->IsSystemTrack())
        kept = nullptr;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        track->SortClips();
        if (!specialTrack || !track->IsSystemTrack()) continue;
        if (!kept) kept = track;
        if (track == kept) continue;
        track->SetSystemTrack(FALSE);
        track->SetName(u"");
    }
}

void ResetAudioDocumentForImport(CSeq* project, LONG* status) {
    if (!project || !status) return;
    IAutomationDoc* doc = nullptr;
    if (FAILED(project->GetAudioDocumentItem(&doc)) || !doc) return;
    IPersistStreamInit* persist = nullptr;
    const HRESULT found = doc->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    // The persist interface holds its own reference, so the document pointer can go before the
    // result is checked.
    doc->Release();
    if (FAILED(found) || !persist) return;
    const HRESULT hr = persist->InitNew();
    persist->Release();
    // Failure is 1 here, unlike the 0 used by the loop and velocity repairs.
    if (FAILED(hr) && hr != E_UNEXPECTED) *status = 1;
}
