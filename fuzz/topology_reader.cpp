// Feeds arbitrary bytes to the topology chunk reader (0x2002 with its renderer, bus and surround
// children). A load that fails must leave the graph as it was; one that succeeds must leave a
// graph whose invariants hold and which loads and saves to the same bytes again.
#include "tests/audio/graph/topology/TopologyTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // Held for the whole run: the fuzzer's coverage counters of the resource library must not be
    // unmapped when a rig lets the library go.
    static const HMODULE resources = LoadLibraryW(u"ZIZIZU14.dll");
    (void)resources;
    topotest::Rig rig(2);
    auto m = rig.Make();
    if (!m) return 0;
    topotest::Populate(*m, rig.LastSource(), 2);
    const std::string before = m->Dump();
    const std::vector<BYTE> saved = topotest::Save(*m);
    if (FAILED(topotest::Load(*m, data, size))) {
        if (m->Dump() != before || topotest::Save(*m) != saved) __builtin_trap();
        return 0;
    }
    if (!topotest::CheckInvariants(*m).empty()) __builtin_trap();
    HRESULT hr = E_FAIL;
    const std::vector<BYTE> first = topotest::Save(*m, &hr);
    if (FAILED(hr)) __builtin_trap();
    topotest::Rig other(2);
    auto again = other.Make();
    for (auto& t : rig.LastSource()->streams) other.LastSource()->AddTrack(t.first);
    if (!again || FAILED(topotest::Load(*again, first))) __builtin_trap();
    const std::vector<BYTE> second = topotest::Save(*again);
    // The first load may have repaired the graph; a second pass changes nothing more.
    topotest::Rig third(2);
    auto settled = third.Make();
    for (auto& t : rig.LastSource()->streams) third.LastSource()->AddTrack(t.first);
    if (!settled || FAILED(topotest::Load(*settled, second)) || topotest::Save(*settled) != second) __builtin_trap();
    return 0;
}
