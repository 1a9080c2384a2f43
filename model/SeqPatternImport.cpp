// A pattern file into the project: the pattern's events become a MIDI loop clip in beat mode of
// the project's first track, as long as the pattern, in whole beats.
#include <atomic>

#include "foundation/persist/FileStream.h"
#include "model/MfxEvent.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/VxPattern.h"
#include "model/XTime.h"

namespace {
constexpr LONG kResultOk = 22;
constexpr LONG kResultNotPattern = 4;
constexpr LONG kResultNotLoaded = 2;
constexpr LONG kResultNone = 0;
// Each import takes its own number, a failed one too; as a WORD the counter goes from 65535 back
// to 0.
std::atomic<WORD> g_nextPattern{1};
}  // namespace

LONG CSeq::ImportPattern(CFile* file) {
    ClearFileResults();
    CVxPattern* pattern = nullptr;
    if (FAILED(CVxPattern::Create(g_nextPattern.fetch_add(1), 0, &pattern))) return kResultNone;
    // Deletes the pattern on every return below, so no exit has to free it.
    struct Owner {
        CVxPattern* p;
        ~Owner() { delete p; }
    } owner{pattern};
    if (!file) return kResultNotLoaded;
    CFileStream stream(file);
    if (FAILED(pattern->Load(&stream))) return kResultNotLoaded;
    if (pattern->GetMode() == 1) return kResultNotPattern;

    CTrack* track = nullptr;
    // The lowest track id that can be resolved wins; a failed lookup resets the pointer so that
    // the search goes on.
    for (LONG id = 0; id < kSystemTrackId && !track; ++id)
        if (HasTrackId(id) && FAILED(GetTrackById(id, &track))) track = nullptr;
    if (!track) track = CTrack::Create(this, 0, 0, 0);
    if (!track) return kResultNone;
    // With a clip already on the track, the pattern's events go behind that clip's own, and its
    // origin and length are set anew below.
    CStream* clip = track->GetClipCount() > 0 ? track->GetClipAt(0) : CStream::Create(track, 1, CStream::kListedClip);
    if (!clip) return kResultNone;

    ITimeConvert* conv = GetTimeServer();
    const LONG length = static_cast<LONG>(pattern->GetLength());
    for (const CMfxEvent& m : pattern->GetEvents()) {
        CEvent e;
        if (m.ToCEvent(&e) != S_OK) continue;
        e.SetTimeConverter(conv);
        const LONG start = CXTime(conv, e.GetFixedTicks()).GetRoundedTicks();
        // Stopping here relies on events in time order. One exactly at the end passes, but a note
        // there has no room left and is skipped.
        if (start > length) break;  // the rest of the pattern lies beyond it
        // Summed in 64 bits so that a long duration cannot overflow. With length 3840, a note at
        // 3600 lasting 480 is cut to 240.
        if (e.GetKind() == EventKind::NOTE && static_cast<LONGLONG>(start) + e.GetDurationTicks() > length) {
            if (length - start <= 0) continue;
            e.SetDuration(static_cast<DWORD>(length - start));
        }
        clip->AddEvent(clip->GetEventCount(), &e, 2);
    }
    const CString name = pattern->GetName();
    if (!name.IsEmpty()) clip->SetName(name.GetString());
    clip->SetAbsOrigin(CXTime(conv, 0));
    const LONG timebase = GetTimebase() > 0 ? GetTimebase() : 960;
    // Rounds up to whole beats: at timebase 960 a length of 3900 gives 4859 / 960 = 5 beats, and
    // 3840 gives exactly 4.
    const DWORD beats = static_cast<DWORD>((static_cast<LONGLONG>(length) + timebase - 1) / timebase);
    clip->SetLength(CXTime(conv, static_cast<LONGLONG>(beats) * 960 * xtime::kFixedPerTick), 0);
    CStreamLoopRemix* remix = clip->GetLoopRemix();
    if (!remix) return kResultNone;
    remix->EnableBeatMode(beats);
    remix->SetFollowPitch(FALSE);
    return kResultOk;
}
