// Feeds arbitrary bytes to the built-in synth's state loader (version, gain, flags, SoundFont
// path). A load must not crash; a damaged state changes nothing, and a state that loaded saves to
// bytes that load and save alike. Anything else traps.
#include <cstring>
#include <vector>

#include "midiplugins/synth/BuiltInSynth.h"
#include "model/PlugInStateBlock.h"

namespace {

// One synth for the run: making one reads the SoundFont.
CBuiltInSynth* Synth() {
    static CBuiltInSynth* synth = CBuiltInSynth::Create(nullptr, 44100, nullptr);
    return synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBuiltInSynth* synth = Synth();
    if (!synth) return 0;  // no General MIDI SoundFont here
    std::vector<BYTE> before;
    if (FAILED(SavePlugInState(synth->Unknown(), FALSE, &before))) __builtin_trap();
    const HRESULT hr = LoadPlugInState(synth->Unknown(), data, size);
    std::vector<BYTE> after;
    if (FAILED(SavePlugInState(synth->Unknown(), FALSE, &after))) __builtin_trap();
    if (FAILED(hr)) {
        if (after != before) __builtin_trap();
        return 0;
    }
    std::vector<BYTE> again;
    if (FAILED(LoadPlugInState(synth->Unknown(), after.data(), after.size())) ||
        FAILED(SavePlugInState(synth->Unknown(), FALSE, &again)) || again != after)
        __builtin_trap();
    return 0;
}
