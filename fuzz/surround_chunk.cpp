// Feeds arbitrary bytes to the surround configuration's chunk reader, on a device with eight
// output channels. A load that fails must leave the configuration as it was; one that succeeds
// must save to bytes that load and save to the same bytes again. Anything else traps.
#include <cstring>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace {

IStream* StreamOver(const unsigned char* data, size_t size) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
    ULONG n = 0;
    if (size) stream->Write(data, ULONG(size), &n);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<unsigned char> Saved(CSurroundConfig& config) {
    std::vector<unsigned char> out;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return out;
    if (SUCCEEDED(config.Save(stream, TRUE))) {
        STATSTG stat = {};
        stream->Stat(&stat, STATFLAG_NONAME);
        out.resize(size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG n = 0;
        if (!out.empty()) stream->Read(out.data(), ULONG(out.size()), &n);
    }
    stream->Release();
    return out;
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
    IStream* stream = StreamOver(data, size);
    if (!stream) return 0;
    HRESULT hr = config.Load(stream);
    stream->Release();
    if (FAILED(hr)) {
        if (Saved(config) != before) __builtin_trap();
        return 0;
    }
    const std::vector<unsigned char> first = Saved(config);
    CSurroundConfig again(&settings);
    IStream* copy = StreamOver(first.data(), first.size());
    if (!copy) return 0;
    if (FAILED(again.Load(copy))) __builtin_trap();
    copy->Release();
    if (Saved(again) != first) __builtin_trap();
    return 0;
}
