#include "seqengine/PlayedClips.h"

#include <algorithm>
#include <functional>
#include <new>

#include "foundation/GracePeriod.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

LONG PumpQueueTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

size_t PumpPlayedClip::LowerBound(LONG tick) const {
    return static_cast<size_t>(
        std::lower_bound(events.begin(), events.end(), tick,
                         [](const PumpPlayedEvent& e, LONG t) { return e.tick < t; }) -
        events.begin());
}

const PumpPlayedClip* PumpPlayedClips::Find(const CStream* clip) const {
    auto at = std::lower_bound(clips.begin(), clips.end(), clip, [](const PumpPlayedClip& c, const CStream* s) {
        return std::less<const CStream*>()(c.clip, s);
    });
    return at != clips.end() && at->clip == clip ? &*at : nullptr;
}

std::unique_ptr<PumpPlayedClips> BuildPumpPlayedClips(CSeq* project) {
    if (!project) return nullptr;
    try {
        auto table = std::make_unique<PumpPlayedClips>();
        table->project = project;
        ForEachMidiClip(project, [&](CTrack* track, CStream* clip) {
            if (clip->GetEventCount() == 0 || clip->TestClipFlags(kClipFlagTempMute)) return;
            PumpPlayedClip played;
            played.clip = clip;
            played.track = track;
            played.start = PumpQueueTicks(clip->GetAbsStart().GetFixedTicks());
            played.endFixed = clip->GetAbsEnd().GetFixedTicks();
            played.end = PumpQueueTicks(played.endFixed);
            played.contentPastWindow = clip->IsContentPastWindow() != FALSE;
            const LONG n = clip->GetEventCount();
            played.events.reserve(static_cast<size_t>(n));
            for (LONG i = 0; i < n; ++i) {
                if (clip->GetEventClass(i) != 0) continue;
                LONGLONG fixed = 0;
                const CEvent* ev = clip->GetEventAt(i, &fixed);
                if (ev) played.events.push_back(PumpPlayedEvent{PumpQueueTicks(fixed), fixed, *ev});
            }
            // Seconds-timed events can round out of order; the walk's search needs the order.
            std::stable_sort(played.events.begin(), played.events.end(),
                             [](const PumpPlayedEvent& a, const PumpPlayedEvent& b) { return a.tick < b.tick; });
            table->clips.push_back(std::move(played));
        });
        std::sort(table->clips.begin(), table->clips.end(), [](const PumpPlayedClip& a, const PumpPlayedClip& b) {
            return std::less<const CStream*>()(a.clip, b.clip);
        });
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CPlayedClipsSlot::~CPlayedClipsSlot() { grace::Publish(m_table, static_cast<PumpPlayedClips*>(nullptr)); }

BOOL CPlayedClipsSlot::Refresh(CSeq* project, BOOL force) {
    // Read before the build: an edit made while it runs moves it again for the next refresh.
    const ULONG generation = project ? project->ClipEnvelopeGeneration() : 0;
    if (!force && project == m_project && generation == m_generation && m_table.load()) return FALSE;
    std::unique_ptr<PumpPlayedClips> next = BuildPumpPlayedClips(project);
    if (project && !next) return FALSE;  // no memory: the table before stays
    m_project = project;
    m_generation = generation;
    grace::Publish(m_table, next.release());
    return TRUE;
}
