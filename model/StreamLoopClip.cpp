// The loop settings of a clip stream, made when a loop clip is first asked for.
#include <new>

#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"

CStreamLoopRemix* CStream::GetLoopRemix() {
    if (!m_loopRemix) m_loopRemix = new (std::nothrow) CStreamLoopRemix(this);
    return m_loopRemix;
}

namespace {

// Sets one of the clip's own values on every audio event; the bridge hears of a change.
BOOL SetOwnAudioValue(CStream* stream, float value, float (CAudEvent::*get)() const, void (CAudEvent::*set)(float)) {
    if (stream->FindLoopRemix() && stream->FindLoopRemix()->IsLooping()) return FALSE;
    BOOL changed = FALSE;
    for (LONG i = 0; i < stream->GetEventCount(); ++i) {
        CAudEvent* audio = stream->GetEventAt(i)->GetAudEvent();
        if (!audio || (audio->*get)() == value) continue;
        (audio->*set)(value);
        changed = TRUE;
    }
    if (changed)
        if (CSeqAudBridge* bridge = stream->GetAudioBridge()) bridge->OnClipChanged(stream);
    return TRUE;
}

}  // namespace

BOOL CStream::SetClipGain(float gain) {
    return SetOwnAudioValue(this, CStreamLoopRemix::LimitGain(gain), &CAudEvent::GetSliceGain, &CAudEvent::SetSliceGain);
}

BOOL CStream::SetClipPan(float pan) {
    return SetOwnAudioValue(this, CStreamLoopRemix::LimitPan(pan), &CAudEvent::GetSlicePan, &CAudEvent::SetSlicePan);
}

BOOL CStream::HasOwnGainOrPan() {
    // Only audio events carry a gain and pan: a MIDI clip of millions of events is not walked.
    if (GetAudioEventCount() == 0) return FALSE;
    for (LONG i = 0; i < GetEventCount(); ++i)
        if (const CAudEvent* a = GetEventAt(i)->GetAudEvent(); a && (a->GetSliceGain() != 1.0f || a->GetSlicePan() != 0.5f))
            return TRUE;
    return FALSE;
}
