// Arming a track and choosing its input, as the track's binding to the synth rack allows.
#include "model/Track.h"

void CTrack::SetRecordArm(BOOL arm) {
    if (arm && ((IsAudioTrack() && IsInputFromSynth()) || m_strip.IsArchived())) return;
    m_strip.SetRecordArm(arm);
}

void CTrack::SetInput(LONG input) {
    m_strip.SetInput(input);
    if (IsInputFromSynth()) m_strip.SetRecordArm(FALSE);
}
