// The program's value curves for the upgrade of an older song's mixer: a velocity plays through
// the fader law with 103 at unity, a MIDI volume is the fader position it names (value / 127), an
// aux pair's two sides give the louder side's level and a pan by their balance. Loads show no
// progress in the program, so the upgrade is never cancelled.
#pragma once

#include "projectfiles/LegacyMixerUpgrade.h"

class CProgramLegacyMixer final : public ILegacyMixerServices {
public:
    double VelocityToGain(LONG velocity) override;
    double MidiVolumeToFaderPosition(LONG volume) override;
    void PairToLevelAndPan(LONG left, LONG right, double* level, double* pan) override;
    // The value the song's engine pairs gave the engine document for (channel, controller); -1
    // when none did (the side then starts at unity).
    LONG GetLegacyMixerValue(CSeq* project, LONG channel, LONG controller) override;
    BOOL AskProgress(LONG, LONG) override { return TRUE; }
};
