// The gate silence detector: finds the stretches of a clip that stay below a level long enough,
// as pairs of positions (where the silence starts, where it ends). Nothing is written.
#pragma once

#include "audio/dxframework/offline/AudFx.h"
#include "foundation/TypedCollection.h"

struct GateParams {
    LONG openDb, closeDb;
    LONG attackMs, holdMs, releaseMs, lookAheadMs;
};

// Index 1: a long hold (2.5 s); any other index: the plain gate.
const GateParams* GetGateDefaults(int index);

class CAudFxGate final : public CAudFx {
public:
    CAudFxGate(DWORD sampleRate, const GateParams* params);
    // Two positions per silent stretch, offsets from the clip's start, gathered over every run of
    // this runner; valid until it goes.
    const FWArray<long>& GetGateResults() const;
};
