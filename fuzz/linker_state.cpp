// Feeds arbitrary bytes to the surround linker's state loader on a 5.1 bus, over the test
// parameter gain. A load must not crash; what a load that went through leaves saves to bytes that
// load, apply and save to the same bytes again. Anything else traps.
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "audio/dxframework/Filter.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

#include "FuzzStreams.h"
#include "fuzz/FuzzTemp.h"

namespace {

struct Linker {
    IUnknown* unknown = nullptr;
    IPluginLinker* linker = nullptr;
    IPersistStream* persist = nullptr;
    explicit Linker(CSurroundConfig* config) {
        CreateSurroundLinkerFilter(&unknown);
        if (!unknown) __builtin_trap();
        unknown->QueryInterface(IID_IPluginLinker, reinterpret_cast<void**>(&linker));
        unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
        linker->SetSurroundConfig(config);
    }
    ~Linker() {
        persist->Release();
        linker->Release();
        unknown->Release();
    }
    HRESULT Load(const unsigned char* data, size_t size) {
        ComPtr<IStream> stream = FuzzStreamOver(data, size);
        const HRESULT hr = stream ? persist->Load(stream.Get()) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) linker->ApplyPendingStates();
        return hr;
    }
    std::vector<unsigned char> Save() {
        ComPtr<IStream> stream = FuzzEmptyStream();
        if (!stream || FAILED(persist->Save(stream.Get(), TRUE))) return {};
        return FuzzStreamBytes(stream.Get());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static bool once = [] {
        fuzztemp::OwnSettingsFolder();
        if (!dxrig::RegisterGainServer()) __builtin_trap();
        return true;
    }();
    (void)once;
    static CSurroundConfig config;
    static bool selected = SUCCEEDED(config.SelectPreset(17));
    if (!selected) __builtin_trap();
    Linker first(&config);
    if (FAILED(first.Load(data, size))) return 0;
    const std::vector<unsigned char> saved = first.Save();
    if (saved.empty()) return 0;
    Linker second(&config);
    if (FAILED(second.Load(saved.data(), saved.size()))) __builtin_trap();
    const std::vector<unsigned char> again = second.Save();
    Linker third(&config);
    if (FAILED(third.Load(again.data(), again.size()))) __builtin_trap();
    if (third.Save() != again) __builtin_trap();
    return 0;
}
