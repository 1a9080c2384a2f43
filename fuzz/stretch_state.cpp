// Feeds the time-stretch plug-in a saved state of 80 arbitrary bytes (NaN and infinities among
// the seeds) and then a short stream of the input's remaining bytes as samples, through the
// plug-in's filter as the host runs it. A state that loads must save to the same 80 bytes and
// load again; the stream must go through or fail without a crash. Anything else traps.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/com/Persist.h"
#include "tests/support/StretchGraph.h"

#include "FuzzStreams.h"
#include "fuzz/FuzzTemp.h"

namespace {

std::vector<unsigned char> WithVersion(const unsigned char* state, size_t size) {
    std::vector<unsigned char> b(24 + size);
    for (int i = 0; i < 12; ++i) {
        const char16_t c = i < 11 ? u'0' : u' ';
        std::memcpy(&b[size_t(i) * 2], &c, 2);
    }
    if (size) std::memcpy(&b[24], state, size);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static bool once = [] {
        fuzztemp::OwnSettingsFolder();
        CoInitialize(nullptr);
        if (FAILED(stretchgraph::RegisterModule(TALVO_STRETCH_LIBRARY))) __builtin_trap();
        return true;
    }();
    (void)once;
    if (size < 80) return 0;
    IBaseFilter* filter = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter))))
        __builtin_trap();
    IPersistStream* persist = nullptr;
    filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    const std::vector<unsigned char> saved = WithVersion(data, 80);
    ComPtr<IStream> in = FuzzStreamOver(saved.data(), saved.size());
    if (SUCCEEDED(persist->Load(in.Get()))) {
        ComPtr<IStream> out = FuzzEmptyStream();
        if (FAILED(persist->Save(out.Get(), TRUE))) __builtin_trap();
        const std::vector<unsigned char> first = FuzzStreamBytes(out.Get());
        if (first.size() != 104) __builtin_trap();
        ComPtr<IStream> again = FuzzStreamOver(first.data(), first.size());
        if (FAILED(persist->Load(again.Get()))) __builtin_trap();
        ComPtr<IStream> second = FuzzEmptyStream();
        persist->Save(second.Get(), TRUE);
        if (FuzzStreamBytes(second.Get()) != first) __builtin_trap();
        // A short stream of what is left, as samples the graph can carry.
        std::vector<float> samples((size - 80) / 2);
        for (size_t i = 0; i < samples.size() && i < 20000; ++i) {
            int16_t v = 0;
            std::memcpy(&v, data + 80 + 2 * i, 2);
            samples[i] = float(v) / 32768.0f;
        }
        if (samples.size() > 20000) samples.resize(20000);
        AM_MEDIA_TYPE type{};
        SetWaveMediaTypeFormat(&type, 3, 1, 44100, 32, nullptr);
        std::vector<uint8_t> bytes(samples.size() * 4), result;
        if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
        stretchgraph::Run(filter, type, bytes, 4096 * 4, &result);
        FreeMediaType(type);
        for (size_t i = 0; i + 4 <= result.size(); i += 4) {
            float f = 0;
            std::memcpy(&f, &result[i], 4);
            if (!std::isfinite(f)) __builtin_trap();
        }
    }
    persist->Release();
    filter->Release();
    return 0;
}
