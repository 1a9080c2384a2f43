// Whole-clip edits on the content: cropping a clip to its window (audio is cut, other events
// outside the window go) and the automatic crossfades between overlapping audio clips of a track.
#include <algorithm>

#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"

namespace {

// Crops a clip to its window, and fades overlapping audio clips of one track into each other.
// Cropping edits the content itself: audio loses its ends and the clip's origin moves to the kept
// part, while other events are taken out one at a time and put back only if they start inside the
// window. Crossfading walks the track's clip list, sorts each overlapping clip as earlier or later
// than this one, and sets the fades of both to the overlap. Audio is compared in samples, other
// events in fixed-point ticks.
LONGLONG RoundedTicks(LONGLONG fixed) { return (fixed >> 16) + ((fixed >> 15) & 1); }

CXTime SecondsTime(ITimeConvert* conv, double seconds) {
    CXTime t;
    t.InitSeconds(conv, seconds);
    return t;
}

// Starts from a time in seconds, so that the sample position is stored in that form and not as a
// musical time.
CXTime SampleTime(ITimeConvert* conv, LONGLONG samples) {
    CXTime t = SecondsTime(conv, 0.0);
    t.SetSamples(samples);
    return t;
}

// A time taken in seconds and rounded to 100-ns units, as a sample position.
LONGLONG RoundedSamples(const CXTime& t, ITimeConvert* conv) {
    // A reference time of 5000000 becomes 0.5 seconds, which is sample 22050 at a rate of 44100.
    return SecondsTime(conv, static_cast<double>(t.GetRefTime()) / 1e7).GetSamples();
}

}  // namespace

BOOL CStream::CropToWindow() {
    if (!m_store) return FALSE;
    DetachFromOtherProjects();
    CSeqContLock lock(this);
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    if (GetStreamKind() == 1) {
        // An empty window would cut away the whole clip, so it is refused.
        if (IsWindowEmpty()) return FALSE;
        CEvent ev;
        GetAbsoluteEvent(&ev, 0);
        CAudEvent* audio = ev.GetAudEvent();
        if (!audio) return FALSE;
        const LONGLONG es = ev.GetTime(conv).GetSamples();
        const LONGLONG ee = es + audio->GetLength();
        LONGLONG ws = GetAbsStart().GetSamples();
        LONGLONG we = GetAbsEnd().GetSamples();
        // The window may reach past the audio on either side; limiting it to the event keeps the
        // cut offsets below within the audio.
        ws = std::max(ws, es);
        we = std::min(we, ee);
        if (we < ee && !audio->RemoveRange(static_cast<LONG>(we - es), static_cast<LONG>(ee - es))) return FALSE;
        if (ws > es && !audio->RemoveRange(0, static_cast<LONG>(ws - es))) return FALSE;
        ev.SetTime(SecondsTime(conv, 0.0));
        ReplaceEventRaw(0, &ev);
        SetStart(SecondsTime(conv, 0.0));
        SetLength(SampleTime(conv, audio->GetLength()), 0);
        // The event and the clip's start now lie at 0, so the origin alone carries the position
        // and the kept audio stays where it was in time.
        SetAbsOrigin(SampleTime(conv, ws));
        return TRUE;
    }
    const LONGLONG ws = GetAbsStart().GetFixedTicks();
    const LONGLONG we = GetAbsEnd().GetFixedTicks();
    // Goes backwards, since removing an event shifts only those behind it, which have been dealt
    // with already.
    for (LONG i = GetEventCount() - 1; i >= 0; --i) {
        CEvent copy;
        GetAbsoluteEvent(&copy, i);
        RemoveEvents(i, 1);
        const LONGLONG t = copy.GetTime(conv).GetFixedTicks();
        // The window's end is exclusive. A note that begins before the window goes too, even if it
        // sounds into it.
        if (t < ws || t >= we) continue;
        if (copy.GetKind() == EventKind::NOTE) {
            const LONGLONG end = t + static_cast<LONGLONG>(copy.GetDurationTicks()) * xtime::kFixedPerTick;
            if (end > we) {
                // A note of 480 ticks that ends 100.5 ticks past the window loses 101 and keeps
                // 379. The result never falls below 1 tick.
                const LONGLONG left = static_cast<LONGLONG>(copy.GetDurationTicks()) - RoundedTicks(end - we);
                copy.SetDuration(left > 0 ? static_cast<DWORD>(left) : 1);
            }
        }
        PlaceEvent(i, &copy);
    }
    return TRUE;
}

// Mode 1 leaves later neighbours alone, mode 2 earlier ones, and mode 3 reports the first overlap
// without setting a fade. With no audio in this stream the function returns before it clears later
// and earlier.
void CStream::AutoCrossfade(LONG fadeInCurve, LONG fadeOutCurve, CStream** later, CStream** earlier, CTrack* track,
                            LONG mode, LONG* otherFadeIn, LONG* otherFadeOut,
                            const CDict<CStream*, CStream*>* exclude) {
    if (GetAudioEventCount() <= 0) return;
    if (later) *later = nullptr;
    if (earlier) *earlier = nullptr;
    if (!track) track = GetTrack();
    if (!track) return;
    // On a track with a non-zero tag, only clips with the same ordinal are faded into each other.
    const BOOL layers = track->GetTag() != 0 ? TRUE : FALSE;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    const LONGLONG s0 = GetAbsStart().GetSamples();
    const LONGLONG e0 = GetAbsEnd().GetSamples();
    bool foundEarlier = false, foundLater = false;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* other = track->GetClipAt(i);
        if (!other) break;
        if (other == this || other->GetAudioEventCount() <= 0) continue;
        if (other->m_clipObject.clip && other->m_clipObject.clip->TestFlags(kClipFlagExempt)) continue;
        if (exclude && exclude->Lookup(other, nullptr)) continue;
        const LONGLONG s1 = other->GetAbsStart().GetSamples();
        const LONGLONG e1 = other->GetAbsEnd().GetSamples();
        // Strict on both ends, so a clip that contains the other or shares an edge with it is
        // neither. Against 100 to 200, a clip at 50 to 150 is earlier, 150 to 250 is later, and
        // 120 to 180 or 100 to 250 are skipped.
        const bool isEarlier = s1 < s0 && e1 > s0 && e1 < e0;
        const bool isLater = s1 > s0 && s1 < e0 && e1 > e0;
        if (!isEarlier && !isLater) continue;
        CStream* first = isEarlier ? other : this;
        CStream* second = isEarlier ? this : other;
        const LONGLONG overlapSamples =
            RoundedSamples(first->GetAbsEnd(), conv) - RoundedSamples(second->GetAbsStart(), conv);
        const CXTime overlap = SampleTime(conv, overlapSamples);
        (isEarlier ? foundEarlier : foundLater) = true;

        // The found flags are already set here, so an overlap skipped by mode still counts towards
        // ending the loop.
        if ((mode == 1 && isLater) || (mode == 2 && isEarlier)) continue;
        if (isEarlier && earlier) *earlier = other;
        if (isLater && later) *later = other;
        if (mode == 3) return;
        if (layers && other->GetOrdinal() != GetOrdinal()) continue;

        IClip* firstClip = first->m_clipObject.clip;
        IClip* secondClip = second->m_clipObject.clip;
        // Read before the new fade points are set, so the caller gets the other clip's former
        // lengths.
        if (IClip* oc = other->m_clipObject.clip) {
            LONG in = 0, out = 0;
            oc->GetFadeLengths(&in, &out);
            if (otherFadeIn) *otherFadeIn = in;
            if (otherFadeOut) *otherFadeOut = out;
        }
        if (!firstClip || !secondClip) continue;
        LONG firstIn = 0, firstOut = 0, secondIn = 0, secondOut = 0;
        firstClip->GetFadeLengths(&firstIn, &firstOut);
        secondClip->GetFadeLengths(&secondIn, &secondOut);
        LONG curveIn = 1, curveOut = 1;
        // A curve is replaced only where no fade exists yet, so one already set keeps its shape.
        // The current pair is read first because both curves are written together.
        if (secondIn == 0 && SUCCEEDED(secondClip->GetFadeCurves(&curveIn, &curveOut)))
            secondClip->SetFadeCurves(fadeInCurve, curveOut);
        if (firstOut == 0 && SUCCEEDED(firstClip->GetFadeCurves(&curveIn, &curveOut)))
            firstClip->SetFadeCurves(curveIn, fadeOutCurve);

        // Each clip keeps its other fade as far as it still fits beside the crossfade.
        CXTime keepIn, keepOut;
        first->GetFadeLengthTimes(&keepIn, nullptr);
        second->GetFadeLengthTimes(nullptr, &keepOut);
        const double d = overlap.GetSeconds();
        // With a clip of 4 seconds and an overlap of 1, a kept fade of 3.5 seconds is cut to 3;
        // one of 2 seconds stays.
        auto fit = [&](CXTime& keep, CStream* s) {
            const CXTime& start = s->GetAbsStart();
            const double length = s->GetAbsEnd().GetSeconds() - start.GetSeconds();
            if (keep.GetSeconds() + d > length) keep = SecondsTime(conv, std::max(0.0, length - d));
        };
        fit(keepIn, first);
        fit(keepOut, second);
        first->SetFadePoints(keepIn, overlap);
        second->SetFadePoints(overlap, keepOut);
        // Stops once an overlap has been met on each side of this clip.
        if (foundEarlier && foundLater) break;
    }
}
