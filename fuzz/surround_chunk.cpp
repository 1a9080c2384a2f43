// Feeds arbitrary bytes to the surround configuration's chunk reader, on a device with eight
// output channels. A load that fails must leave the configuration as it was; one that succeeds
// must save to bytes that load and save to the same bytes again. Anything else traps.
#include <cstring>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/win/Memory.h"

#include "FuzzStreams.h"

namespace {

std::vector<unsigned char> Saved(CSurroundConfig& config) {
    ComPtr<IStream> stream = FuzzEmptyStream();
    if (!stream || FAILED(config.Save(stream.Get(), TRUE))) return {};
    return FuzzStreamBytes(stream.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static CConfig settings{nullptr};
    static bool once = [] {
        settings.SetActiveRows(std::vector<ActiveDeviceRow>(4, ActiveDeviceRow{0, 1}), {});
        return true;
    }();
    (void)once;

    CSurroundConfig config(&settings);
    config.SelectPreset(28);
    const std::vector<unsigned char> before = Saved(config);
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (!stream) return 0;
    HRESULT hr = config.Load(stream.Get());
    if (FAILED(hr)) {
        if (Saved(config) != before) __builtin_trap();
        return 0;
    }
    const std::vector<unsigned char> first = Saved(config);
    CSurroundConfig again(&settings);
    ComPtr<IStream> copy = FuzzStreamOver(first.data(), first.size());
    if (!copy) return 0;
    if (FAILED(again.Load(copy.Get()))) __builtin_trap();
    if (Saved(again) != first) __builtin_trap();
    return 0;
}
