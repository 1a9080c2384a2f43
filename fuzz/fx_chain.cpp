// Feeds arbitrary bytes to an effects bin's loader over the test effects (one of them holding
// frames back, one saving a state), into a track's bin, into a bus's, whose load also binds a
// saved built-in EQ, and into a six-channel bus's on a 5.1 layout, whose load brings linked
// plug-ins back inside the surround linker from the linker's saved state. A load must not crash, and one that fails leaves the bin as it was; what a
// load that went through leaves saves to bytes that load and save to the same bytes again.
// Anything else traps.
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/NullAudioProcessor.h"
#include "tests/support/RegistrySeed.h"

#include "FuzzStreams.h"
#include "fuzz/FuzzTemp.h"

namespace {

// The owner of a bus's bin, as far as a bin asks it: kind 0, an id, no name.
struct Bus final : talvotest::NullAudioProcessorOf<IAudioBus> {
    LONG GetBusKind() override { return 0; }
    LONG GetBusId() override { return 7; }
    IBusEffectsBin* GetBusEffectsBin() override { return nullptr; }
    IFxChain* GetFxChain() override { return nullptr; }
    HRESULT GetChannelCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsOutputMuted(LONG) override { return E_NOTIMPL; }
    HRESULT IsMuted() override { return E_NOTIMPL; }
    HRESULT GetPreFaderSendCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsSurround() override { return S_FALSE; }
    HRESULT SetChannelCount(DWORD) override { return E_NOTIMPL; }
    HRESULT SetOutputMuted(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT SetSurround(BOOL) override { return E_NOTIMPL; }
};

struct Bin {
    CEffectsBin bin;
    // layout: a surround layout the bin is as wide as (null: stereo).
    Bin(IAudioBus* owner, CSurroundConfig* layout) : bin(owner, Services()) {
        LONG id = 0;
        bin.Processor()->AddInputStream(&id);
        bin.Processor()->AddOutputStream(&id);
        if (layout) {
            bin.Processor()->SetInputStreamChannels(0, layout->m_channelCount);
            bin.ApplySurroundConfig(layout);
        }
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
        fuzztemp::OwnSettingsFolder();
        if (!talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/registry.txt",
                                     {{"GAIN_FILTER", TALVO_GAIN_FILTER}}))
            __builtin_trap();
        return true;
    }();
    (void)once;
    Bus bus;
    static CSurroundConfig fiveOne = [] {
        CSurroundConfig c;
        if (FAILED(c.SelectPreset(17)) || c.m_channelCount != 6) __builtin_trap();
        return c;
    }();
    const struct {
        IAudioBus* owner;
        CSurroundConfig* layout;
    } cases[] = {{nullptr, nullptr}, {&bus, nullptr}, {&bus, &fiveOne}};
    for (const auto& c : cases) {
        IAudioBus* owner = c.owner;
        // Loading keeps instance ids unique in the process; each input starts from none.
        CEffectsBin::ClearInstanceIdSet();
        Bin first(owner, c.layout);
        const std::vector<unsigned char> empty = first.Save();
        if (FAILED(first.Load(data, size))) {
            if (first.Save() != empty || first.bin.GetCount() != 0) __builtin_trap();
            continue;
        }
        const std::vector<unsigned char> saved = first.Save();
        if (saved.empty()) __builtin_trap();
        // The second bin takes the same ids again, as a reopened project does.
        CEffectsBin::ClearInstanceIdSet();
        Bin second(owner, c.layout);
        if (FAILED(second.Load(saved.data(), saved.size()))) __builtin_trap();
        if (second.Save() != saved) __builtin_trap();
        // A bus's bin binds the EQ it saved to the same node again.
        if (owner && first.bin.IsEqEnabled() != second.bin.IsEqEnabled()) __builtin_trap();
    }
    return 0;
}
