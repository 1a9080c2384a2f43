// Recorded audio into the project: the engine's takes become clips of the armed tracks.
#include <algorithm>
#include <map>
#include <memory>

#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/AudEventServices.h"

// Numbers overlapping takes upward from 0. The span compared against is the hull of the clips
// numbered so far, half-open: after 0 to 100 (take 0) and 50 to 150 (take 1), a clip starting at
// 150 gets 0 again, and the span then reaches on to its end.
LONG CRecordedTakeNumbers::Next(LONGLONG start, LONGLONG end) {
    // A clip that only touches the span overlaps none of it.
    m_take = !m_any || end <= m_low || start >= m_high ? 0 : m_take + 1;
    // Until the first clip is in, m_low and m_high hold nothing to compare with, so m_any guards
    // them here as in the test above.
    m_low = m_any ? std::min(m_low, start) : start;
    m_high = m_any ? std::max(m_high, end) : end;
    m_any = true;
    return m_take;
}

// Returns either a fully placed stream or null; a null track or audio, or a project without a time
// server, also ends in null.
CStream* CreateWholeAudioClip(CTrack* track, const CAudEvent* audio, const CXTime& origin) {
    CSeq* project = track && audio ? track->GetProject() : nullptr;
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time) return nullptr;
    CStream* stream = CStream::Create(track, 4, 0);
    if (!stream) return nullptr;
    // The audio at the clip's own time 0, the whole of it in the window, the clip at the origin.
    CXTime zero, length;
    zero.InitSeconds(time, 0.0);
    length.InitSeconds(time, 0.0);
    length.SetSamples(audio->GetLength());
    CEvent wave;
    bool placed = wave.InitAsAudio(audio);
    if (placed) {
        wave.SetTime(zero);
        // The chain stops at the first step that fails, and the half-built stream is then
        // destroyed below.
        placed = stream->AppendEvent(wave) && SUCCEEDED(stream->SetStart(zero)) &&
                 SUCCEEDED(stream->SetLength(length, 0)) && SUCCEEDED(stream->SetAbsOrigin(origin));
    }
    if (!placed) {
        CStream::Destroy(stream);
        return nullptr;
    }
    return stream;
}

CStream* CSeqAudioLink::PlaceRecordedClip(CTrack* track, const RecordedAudioClip& clip) {
    CXTime origin;
    origin.InitSeconds(m_project->GetTimeServer(), 0.0);
    origin.SetSamples(clip.start);
    return CreateWholeAudioClip(track, clip.event, origin);
}

// FALSE can come with a partly filled list: a failed input, track or clip is noted and the rest
// are still filed.
BOOL CSeqAudioLink::CreateRecordedClipStreams(std::vector<RecordedClipStream>* made) {
    if (made) made->clear();
    if (!m_project) return FALSE;
    IAudEventServices* events = AudEventServicesOf(m_project);
    CAudDocument* document = m_project->GetAudioDocument();
    std::map<LONG, CRecordedTakeNumbers> takes;  // per track
    BOOL ok = TRUE, committing = FALSE;
    const LONG inputs = events->GetRecordInputCount();
    for (LONG input = 0; input < inputs; ++input) {
        std::vector<RecordedAudioClip> clips;
        if (!events->TakeRecordedClips(document, input, &clips)) {
            ok = FALSE;
            continue;
        }
        // Owns the events until this input's pass ends, on every way out of it; the pointers in
        // clips must not be used after that.
        std::vector<std::unique_ptr<CAudEvent>> owned;
        for (const RecordedAudioClip& c : clips) owned.emplace_back(c.event);
        if (clips.empty()) continue;
        // The first input with takes starts the filing, which ends after the last.
        if (!committing) {
            events->SetRecordCommit(document, TRUE);
            committing = TRUE;
        }
        const LONG count = m_project->GetTrackCount(FALSE);
        for (LONG index = 0; index < count; ++index) {
            CTrack* track = nullptr;
            if (FAILED(m_project->GetTrack(index, &track)) || !track) {
                ok = FALSE;
                // Leaves only the track loop, so the commit opened above is still closed at the
                // end.
                break;
            }
            if (track->IsSystemTrack() || !track->IsAudioTrack()) continue;
            if (!track->GetStrip().GetRecordArm() || track->GetStrip().GetInput() != input) continue;
            CRecordedTakeNumbers& numbers = takes[track->GetId()];
            for (const RecordedAudioClip& c : clips) {
                CStream* stream = PlaceRecordedClip(track, c);
                if (!stream) {
                    ok = FALSE;
                    continue;
                }
                // Numbered only once placed, so a clip that failed uses up no take number. The end
                // is summed in 64 bits.
                const LONG take = numbers.Next(c.start, LONGLONG(c.start) + c.event->GetLength());
                if (made) made->push_back({stream, take});
            }
        }
    }
    if (committing) events->SetRecordCommit(document, FALSE);
    return ok;
}
