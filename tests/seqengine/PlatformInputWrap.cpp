// The MIDI layer's input open, taken over by the program's own definition (the libraries are shared
// objects in the test build) so that a test can count an input's callback on the device's thread;
// off, it forwards unchanged.
#include "tests/seqengine/PlatformInputWrap.h"

#include <atomic>

#include "platform/mm/Midi.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/NextDefinition.h"

namespace {

using OpenFn = MMRESULT (*)(HMIDIIN*, UINT, DWORD_PTR, DWORD_PTR, DWORD);
using CallbackFn = void(CALLBACK*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

const OpenFn g_platformOpen = talvotest::NextDefinition<OpenFn>("_Z10midiInOpenPP9HMIDIIN__jmmj", "midiInOpen");

struct Forward {
    CallbackFn callback = nullptr;
    DWORD_PTR instance = 0;
};
// Enough for the inputs one test opens; a test turns the counting on before it opens them.
Forward g_forwards[64];
std::atomic<unsigned> g_forwardsUsed{0};
std::atomic<bool> g_counting{false};

void CALLBACK CountingCallback(HMIDIIN in, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    const Forward* f = reinterpret_cast<const Forward*>(instance);
    const bool count = message == MIM_LONGDATA && g_counting.load();
    if (count) talvotest::CountAllocationsOnThisThread(true);
    f->callback(in, message, f->instance, p1, p2);
    if (count) talvotest::CountAllocationsOnThisThread(false);
}

}  // namespace

namespace talvotest {

void CountLongInputCallbacks(bool on) {
    if (on) g_forwardsUsed = 0;
    g_counting = on;
}

}  // namespace talvotest

MMRESULT midiInOpen(HMIDIIN* in, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    if (!g_counting.load() || (flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION || callback == 0)
        return g_platformOpen(in, device, callback, instance, flags);
    const unsigned at = g_forwardsUsed.fetch_add(1);
    if (at >= sizeof g_forwards / sizeof g_forwards[0]) return MMSYSERR_NOMEM;
    Forward& f = g_forwards[at];
    f.callback = reinterpret_cast<CallbackFn>(callback);
    f.instance = instance;
    return g_platformOpen(in, device, reinterpret_cast<DWORD_PTR>(&CountingCallback), reinterpret_cast<DWORD_PTR>(&f), flags);
}
