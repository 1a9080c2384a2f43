// The pulse finder: marks where the level jumps up sharply (beats, attacks) with a strength for
// each, for timing to be derived from. Nothing is written.
#pragma once

#include "audio/dxframework/offline/AudFx.h"
#include "foundation/TypedCollection.h"

struct PulseParams {
    LONG riseDb;     // the rise from one 10 ms window's peak to the next that counts
    LONG spacingMs;  // pulses closer than this to the last rise are not counted
};

const PulseParams* GetPulseDefaults();

class CAudFxFindPulse final : public CAudFx {
public:
    CAudFxFindPulse(DWORD sampleRate, const PulseParams* params);
    // Pairs (position as an offset from the clip's start, strength on a 0 to 32767 scale),
    // gathered over every run of this runner.
    const FWArray<long>& GetPulseResults() const;
};
