// Random parameter ids and values (NaN, infinities and all), block sizes, channel counts and rates
// through the stretch engine's core and its adapter, then processing and flushing. The channel
// buffers are exactly as long as the core's block capacity says (twice it, as the adapter keeps
// them), so a read or write past them is caught; the engine refuses rates and channel counts
// whose buffers would not be bounded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "stretch/engine/StretchCore.h"
#include "stretch/engine/StretchEngine.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Samples from the input's bytes while they last, then silence: the silence is cleared by the
    // C library, as byte-by-byte zeros through instrumented code cost most of a run.
    void Samples(float* out, size_t count) {
        const size_t take = std::min(count, size - at);
        for (size_t i = 0; i < take; ++i) out[i] = static_cast<float>(static_cast<int8_t>(data[at + i])) / 128.0f;
        at += take;
        if (take < count) std::memset(out + take, 0, (count - take) * sizeof(float));
    }
    template <typename T>
    T Raw() {
        T v{};
        uint8_t b[sizeof(T)] = {};
        for (auto& x : b) x = Byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
};

// The common rates; the others, 96 and 192 kHz among them, come through the raw values (a block
// there costs up to four times one at 44.1 kHz, so they are not a third of all inputs).
const float kRates[] = {8000, 22050, 44100, 48000};
constexpr int kRateCount = sizeof kRates / sizeof kRates[0];

// The work an input may ask for: a few of the core's blocks and one flush (a flush alone runs the
// core over a whole block of silence, call by call). Left to grow, the corpus came to inputs of
// 12 KB whose dozens of blocks held a run below 9,000 inputs a minute; a stream's long course is
// the unit tests' to follow, the bounds and the parameters the fuzzer's.
constexpr int kCoreBlocks = 2;
constexpr int kAdapterSamples = 8192;
constexpr int kFlushes = 1;

// Sample buffers that neither fill nor assign through the standard containers: this file's copies
// of those templates trace comparisons, and the link would take them for the engine's own fills
// too (which the engine builds without that tracing).
struct Samples {
    std::unique_ptr<float[]> data;
    size_t count = 0;
    void Reset(size_t n) {
        if (n != count) data.reset(n ? new float[n] : nullptr);  // exactly as long, for the bounds
        count = n;
    }
    void Clear() {
        if (count) std::memset(data.get(), 0, count * sizeof(float));
    }
    float* Get() { return count ? data.get() : nullptr; }
};

void RunCore(Reader& r) {
    const uint8_t pick = r.Byte();
    const int code = pick < 200 ? 195 + pick % 16 : static_cast<int>(r.Raw<int16_t>());
    const int channels = 1 + r.Byte() % 4;
    const uint8_t rateByte = r.Byte();
    const float rate = rateByte < 240 ? kRates[rateByte % kRateCount] : r.Raw<float>();
    stretch::StretchCore* core = stretch::CreateStretchCore(code, channels, rate);
    if (!core) return;
    double capacity = 0;
    if (stretch::GetStretchCoreParam(stretch::kParamBlockCapacity, &capacity, 0, core) != 0 || capacity < 1) __builtin_trap();
    std::vector<Samples> buffers(channels);
    std::vector<float*> pointers(channels);
    for (int c = 0; c < channels; ++c) {
        buffers[c].Reset(2 * static_cast<size_t>(capacity));
        pointers[c] = buffers[c].Get();
    }
    int blocks = 0;
    for (int op = 0; op < 48 && r.More() && blocks < kCoreBlocks; ++op) {
        switch (r.Byte() % 4) {
        case 0: {
            const int id = 95 + r.Byte() % 20;
            const double value = r.Raw<double>();
            const int position = r.Raw<int32_t>();
            stretch::SetStretchCoreParam(id, value, position, core);
            break;
        }
        case 1: {
            double v = 0;
            stretch::GetStretchCoreParam(95 + r.Byte() % 20, &v, r.Raw<int32_t>(), core);
            stretch::GetStretchCoreLatency(core);
            break;
        }
        default: {
            for (auto& b : buffers) r.Samples(b.Get(), b.count);
            ++blocks;
            int made = -1, next = -1;
            stretch::ProcessStretchCore(pointers.data(), &made, &next, core);
            if (made < 0 || made > 2 * capacity || next < 0 || next > capacity) __builtin_trap();
            break;
        }
        }
    }
    stretch::DestroyStretchCore(core);
}

void RunAdapter(Reader& r) {
    stretch::CStretchEngine engine;
    engine.SetQuality(r.Raw<int16_t>());
    engine.SetFormantScale(r.Raw<double>());
    const double time = r.Raw<double>(), pitch = r.Raw<double>();
    const int channels = r.Byte() % 4;
    const uint8_t rateByte = r.Byte();
    const int rate = rateByte < 240 ? static_cast<int>(kRates[rateByte % kRateCount]) : r.Raw<int32_t>();
    const int rc = engine.Setup(time, pitch, channels, rate);
    Samples in, out;
    int pushed = 0;
    for (int op = 0; op < 32 && r.More() && pushed < kAdapterSamples; ++op) {
        const int inCount = r.Raw<uint16_t>() % 9000;
        pushed += inCount;
        const int outCapacity = r.Raw<uint16_t>() % 9000;
        in.Reset(inCount);
        r.Samples(in.Get(), in.count);
        out.Reset(outCapacity);
        out.Clear();
        int got = -1;
        const uint8_t what = r.Byte();
        if (what % 5 == 0) engine.SetFormantScale(r.Raw<double>());
        const int ok = engine.Process(in.Get(), inCount, out.Get(), outCapacity, &got);
        if (got < 0 || got > outCapacity || (ok && rc < 0)) __builtin_trap();
    }
    for (int k = 0; k < kFlushes; ++k) {
        out.Reset(4096);
        out.Clear();
        int got = -1;
        if (engine.Flush(out.Get(), static_cast<int>(out.count), &got) != 0) break;
        if (got < 0 || got > 4096) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    if (r.Byte() & 1) RunCore(r);
    else RunAdapter(r);
    return 0;
}
