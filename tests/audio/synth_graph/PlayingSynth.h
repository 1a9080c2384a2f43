// The built-in synth in a rack with the engine's nodes, its port on and its output switched on,
// heard through outputs.
#pragma once

#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "midiplugins/synth/SynthRack.h"
#include "tests/midiplugins/synth/RackFakes.h"

struct PlayingSynth {
    PlayingSynth() {
        added = racktest::AddBuiltInSynth(rack, u"GM");
        if (added == S_OK) added = rack.SetPortEnabled(0, TRUE);
        if (added == S_OK) added = rack.SetOutputFlag(0, 0, TRUE);
        if (added == S_OK) added = outputs.Init();
        if (added == S_OK) outputs.SetRack(&rack);
    }
    ~PlayingSynth() { outputs.SetRack(nullptr); }
    CSynthNodeServices nodes;
    CSynthRack rack{SynthRackServices{&nodes, nullptr, nullptr}};
    CSynthOutputs outputs;
    HRESULT added = E_FAIL;
};
