// The mixer of a legacy song of revision below 10 kept audio track gain and pan in MIDI-style
// values; after the song is read they are re-mapped onto the current strip.
#pragma once

#include "platform/win/Types.h"

class CSeq;

// What the upgrade asks of the engine: its value curves and the progress question.
struct ILegacyMixerServices {
    // A 0..127 velocity as a linear gain, by the engine's velocity curve.
    virtual double VelocityToGain(LONG velocity) = 0;
    // A 0..127 MIDI volume as a fader position 0..1.
    virtual double MidiVolumeToFaderPosition(LONG volume) = 0;
    // Asked before each step (0-based) of total; FALSE cancels.
    virtual BOOL AskProgress(LONG step, LONG total) = 0;

protected:
    ~ILegacyMixerServices() = default;
};

// Every audio track's strip pan (0..1 in the old model: a velocity-like level around 103) becomes
// the pan of the level it gave, +-18 dB across the range, and its volume (a MIDI volume) the
// matching fader position. Tracks beyond the 256 the older program showed are kept and upgraded
// like the others. A declined progress question sets *status to 2; what was upgraded stays.
// Without services (null) nothing is re-mapped (logged once).
void UpgradeLegacyMixer(CSeq* project, LONG* status, ILegacyMixerServices* services);
