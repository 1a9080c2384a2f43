/*
 * Caches two integer settings in atomics so that the getters read memory alone; a load replaces
 * both, the setter just the echo value.
 */
#include "projectfiles/SynthEchoOptions.h"

#include <atomic>

#include "model/SeqEngineSettings.h"

namespace {

constexpr WCHAR kEchoKey[] = u"EchoDxiInputToAllMidiTracks";
constexpr WCHAR kRackKey[] = u"UseCritSectForRack";

// Read by the input echo on its own thread.
std::atomic<LONG> g_echoToAll{0};
std::atomic<LONG> g_rackLocking{0};

}  // namespace

void LoadSynthEchoOptions() {
    // Two separate stores: another thread can briefly see the new echo value with the old locking
    // value.
    g_echoToAll = GetSeqOptionInt(kEchoKey, 0);
    g_rackLocking = GetSeqOptionInt(kRackKey, 0);
}

BOOL SetEchoDxiInputToAllMidiTracks(LONG value) {
    g_echoToAll = value;
    return SetSeqOptionInt(kEchoKey, value);
}

LONG GetEchoDxiInputToAllMidiTracks() { return g_echoToAll; }

LONG GetUseCritSectForRack() { return g_rackLocking; }
