// Feeds arbitrary bytes to an effects bin's loader over the test effects (one of them holding
// frames back, one saving a state). A load must not crash, and one that fails leaves the bin as it
// was; what a load that went through leaves saves to bytes that load and save to the same bytes
// again. Anything else traps.
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/RegistrySeed.h"

#include "FuzzStreams.h"

namespace {

struct Bin {
    CEffectsBin bin{nullptr, Services()};
    Bin() {
        LONG id = 0;
        bin.Processor()->AddInputStream(&id);
        bin.Processor()->AddOutputStream(&id);
    }
    static FxHostServices Services() {
        FxHostServices s;
        s.plugIns.maxFrames = 256;
        return s;
    }
    HRESULT Load(const unsigned char* data, size_t size) {
        ComPtr<IStream> stream = FuzzStreamOver(data, size);
        return stream ? bin.GetPersistObject()->Load(stream.Get()) : E_OUTOFMEMORY;
    }
    std::vector<unsigned char> Save() {
        ComPtr<IStream> stream = FuzzEmptyStream();
        if (!stream || FAILED(bin.GetPersistObject()->Save(stream.Get(), TRUE))) return {};
        return FuzzStreamBytes(stream.Get());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static bool once = [] {
        static char folder[] = "/tmp/talvo-fxchain-fuzz-XXXXXX";
        if (!mkdtemp(folder)) __builtin_trap();
        setenv("TALVO_HOME", folder, 1);
        if (!talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/registry.txt",
                                     {{"GAIN_FILTER", TALVO_GAIN_FILTER}}))
            __builtin_trap();
        return true;
    }();
    (void)once;
    // Loading keeps instance ids unique in the process; each input starts from none.
    CEffectsBin::ClearInstanceIdSet();
    Bin first;
    const std::vector<unsigned char> empty = first.Save();
    if (FAILED(first.Load(data, size))) {
        if (first.Save() != empty || first.bin.GetCount() != 0) __builtin_trap();
        return 0;
    }
    const std::vector<unsigned char> saved = first.Save();
    if (saved.empty()) __builtin_trap();
    // The second bin takes the same ids again, as a reopened project does.
    CEffectsBin::ClearInstanceIdSet();
    Bin second;
    if (FAILED(second.Load(saved.data(), saved.size()))) __builtin_trap();
    if (second.Save() != saved) __builtin_trap();
    return 0;
}
