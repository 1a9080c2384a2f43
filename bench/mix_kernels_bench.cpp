// Mixing kernels, converters, silence fills and channel helpers at 256 KiB (the caches) and
// 64 MiB (memory). Sizes are the larger buffer of each call. Every kernel counts the bytes it
// reads plus the bytes it writes; "of_memcpy" is that rate over the rate of a memcpy of the same
// size measured in this run (which reads and writes the size once each): 1.0 is memcpy's speed.
// Last, a biquad cascade fed silence under each "ZeroFillMethod", flush-to-zero on and off.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "audio/engine/FilterDesigner.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/PeakKernels.h"
#include "audio/engine/SampleConverters.h"
#include "audio/engine/SampleKernels.h"
#include "audio/engine/Silence.h"
#include "foundation/props/PanLaw.h"

namespace {

constexpr int64_t kSmall = 256 << 10;
constexpr int64_t kLarge = 64 << 20;

// Aligned bytes with deterministic content in -1 ... 1 when read as floats or doubles.
class Block {
public:
    // Adds up to 64 spare bytes, which also cover a size that is not a multiple of 8; they stay
    // zero past the last whole element. The step 7919 shares no factor with 20001, so the pattern
    // visits every value from -1 to 1 before it repeats: element 0 is -1, element 1 is (7919 -
    // 10000) / 10000 = -0.2081. The remainder is made signed before the subtraction, which would
    // otherwise wrap for values below 10000.
    explicit Block(size_t bytes, bool doubles = false) : m_store(bytes / 8 + 8) {
        m_data = reinterpret_cast<BYTE*>(m_store.data());
        if (doubles) {
            for (size_t i = 0; i < bytes / 8; ++i) m_store[i] = double(int64_t(i * 7919 % 20001) - 10000) / 10000.0;
        } else {
            float* f = reinterpret_cast<float*>(m_data);
            for (size_t i = 0; i < bytes / 4; ++i) f[i] = float(int64_t(i * 7919 % 20001) - 10000) / 10000.0f;
        }
    }
    BYTE* data() { return m_data; }
    float* floats() { return reinterpret_cast<float*>(m_data); }
    double* doubles() { return m_store.data(); }

private:
    std::vector<double> m_store;  // 16-byte aligned by the allocator
    // Points into m_store, which is not resized after construction, so the pointer holds for the
    // life of the block.
    BYTE* m_data;
};

// Bytes per second of a memcpy of size bytes (read + written), measured right after each
// benchmark so that both see the same machine: the best of five short runs.
double MemcpyRate(int64_t size) {
    // Two buffers per size stay allocated until the program ends. The second is filed under the
    // negated size, and adding it cannot move the first because map elements stay where they are.
    static std::map<int64_t, std::vector<BYTE>> buffers;
    std::vector<BYTE>& a = buffers[size];
    std::vector<BYTE>& b = buffers[-size];
    // On the first call for a size this writes every byte, so the pages are in memory before
    // timing starts; later calls find the size right and do nothing.
    a.resize(size_t(size), 1);
    b.resize(size_t(size), 2);
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        int64_t rounds = 0;
        auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        // Repeats the copy until 10 ms have passed, because one small copy is too short to time
        // well. The copy runs at least once and the loop ends only at 0.01 s or more, so the
        // division below never meets zero.
        do {
            std::memcpy(b.data(), a.data(), size_t(size));
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            ++rounds;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (seconds < 0.01);
        // Counts the size twice, once read and once written: 1000 rounds of 262144 bytes in 0.01 s
        // are 524288000 bytes, or 52.4 GB/s.
        best = std::max(best, double(2 * size * rounds) / seconds);
    }
    return best;
}

// Takes the bytes of one iteration and must be called after the timed loop, when the iteration
// count is final. Argument 0 of the benchmark must be the buffer size, as it selects the memcpy to
// compare with.
void Report(benchmark::State& state, int64_t bytesMoved) {
    const double total = double(bytesMoved) * double(state.iterations());
    state.SetBytesProcessed(int64_t(total));
    // The framework divides a rate counter by the measured time, so dividing by the memcpy rate
    // beforehand leaves a plain ratio: 10 GB/s beside a memcpy of 20 GB/s shows as 0.5.
    state.counters["of_memcpy"] = benchmark::Counter(total / MemcpyRate(state.range(0)), benchmark::Counter::kIsRate);
}

// The control for the others: it should come out near 1.0, and its distance from that shows how
// much the two measurements differ by themselves.
void BM_Memcpy(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    Block a(size), b(size);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), size);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    Report(state, 2 * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(kSmall)->Arg(kLarge);

// ---- Mixing kernels ----------------------------------------------------------------------------

// range(0) size; range(1) mix bits; range(2) source bits; range(3) source channels;
// range(4) destination channels; range(5) store; range(6) ramp.
void BM_Mix(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int mixBits = int(state.range(1)), srcBits = int(state.range(2));
    const DWORD srcCh = DWORD(state.range(3)), dstCh = DWORD(state.range(4));
    const bool store = state.range(5) != 0, ramp = state.range(6) != 0;
    const int mixBytes = mixBits / 8, srcBytes = srcBits / 8;
    // The larger of the two buffers is the size.
    const int64_t frameBytes = std::max<int64_t>(int64_t(srcCh) * srcBytes, int64_t(dstCh) * mixBytes);
    // For 16-bit mono into 32-bit stereo, a frame is 2 bytes in and 8 bytes out, so 256 KiB gives
    // 262144 / 8 = 32768 frames.
    const DWORD frames = DWORD(size / frameBytes);
    Block src(size_t(frames) * srcCh * srcBytes + 16, srcBits == 64), dst(size_t(frames) * dstCh * mixBytes + 16, mixBits == 64);
    // Picked once outside the loop, so the time is the kernel's and not that of choosing it.
    MixKernel kernel = PickMixKernel(srcBits, int(srcCh), int(dstCh), store, ramp, mixBits);
    MixParams p = {};
    p.destination = dst.data();
    p.source = src.data();
    p.frameCount = frames;
    p.sourceSampleWidth = DWORD(srcBytes);
    p.sourceChannels = srcCh;
    p.destinationChannels = dstCh;
    // Integer samples are scaled to full range 1 by the gain itself, so a 16-bit source at 32768
    // and a float source at 1 both come out at 0.7.
    const double g = srcBits == 16 ? 0.7 / 32768 : srcBits == 24 ? 0.7 / 8388608 : 0.7;
    for (auto _ : state) {
        // The gains are set again each round, so every call starts from the same values whatever
        // the one before left in p.
        p.leftGain = g;
        p.rightGain = 0.5 * g;
        if (ramp) {
            // The steps have opposite signs, so the left gain rises while the right one falls.
            p.leftIncrement = g * 1e-7;
            p.rightIncrement = -g * 1e-7;
        }
        kernel(&p);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Without store the kernel adds to the destination and so reads it as well. Mono float into
    // mono float at 256 KiB then moves 3 * 262144 bytes per round, where a store moves 2 * 262144.
    const int64_t read = int64_t(frames) * srcCh * srcBytes + (store ? 0 : int64_t(frames) * dstCh * mixBytes);
    Report(state, read + int64_t(frames) * dstCh * mixBytes);
}

// The order of the names, of the values in each Args call and of the range numbers read in BM_Mix
// must agree. The two digits of ch are source and destination channels: 12 is mono into stereo, 21
// is stereo into mono.
void MixArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "mix", "src", "sch", "dch", "store", "ramp"});
    for (int64_t size : {kSmall, kLarge})
        for (int mix : {32, 64})
            for (int store : {1, 0})
                for (int ch : {11, 12, 21, 22})
                    for (int ramp : {0, 1}) b->Args({size, mix, mix, ch / 10, ch % 10, store, ramp});
    // Integer sources: 16-bit in every shape of the float family, 24-bit mono.
    for (int64_t size : {kSmall, kLarge}) {
        for (int ch : {11, 12, 21, 22}) b->Args({size, 32, 16, ch / 10, ch % 10, 0, 0});
        b->Args({size, 32, 24, 1, 1, 0, 0});
        // The one integer case that runs at 64-bit mixing, and with store and ramp on.
        b->Args({size, 64, 24, 1, 1, 1, 1});
    }
}
BENCHMARK(BM_Mix)->Apply(MixArgs);

// The wrapper with the conversions it does itself: a float source at 64-bit mixing without a
// temporary buffer, and a 24-bit stereo source, each a piece at a time.
void BM_MixConverting(benchmark::State& state) {
    const int64_t size = state.range(0);
    const bool packed = state.range(1) != 0;
    const DWORD frames = DWORD(size / 16);  // stereo doubles out
    // The source has room for stereo floats, 8 bytes a frame; the packed case reads only 6 of
    // them, and the float bit patterns there simply serve as integers.
    Block src(size_t(frames) * 8 + 16), dst(size_t(size) + 16, true);
    MixParams p = {};
    p.destination = dst.data();
    p.source = src.data();
    p.frameCount = frames;
    p.sourceSampleWidth = packed ? 3 : 4;
    p.sourceChannels = p.destinationChannels = 2;
    for (auto _ : state) {
        p.leftGain = packed ? 0.7 / 8388608 : 0.7;
        p.rightGain = p.leftGain;
        p.Mix(TRUE, nullptr, 64);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // The destination counts twice, as read and as written. The packed case at 256 KiB has 16384
    // frames: 98304 bytes of source plus 2 * 262144 make 622592.
    Report(state, int64_t(frames) * 2 * p.sourceSampleWidth + 2 * int64_t(frames) * 16);
}
BENCHMARK(BM_MixConverting)->ArgNames({"size", "packed24"})->Args({kSmall, 0})->Args({kLarge, 0})->Args({kSmall, 1})->Args({kLarge, 1});

// Pan: the law's gains per buffer, then the mono-to-stereo store.
void BM_PanMonoToStereo(benchmark::State& state) {
    const int64_t size = state.range(0);
    const DWORD frames = DWORD(size / 8);
    Block src(size_t(frames) * 4 + 16), dst(size_t(size) + 16);
    MixParams p = {};
    p.destination = dst.data();
    p.source = src.data();
    p.frameCount = frames;
    p.sourceSampleWidth = 4;
    p.sourceChannels = 1;
    p.destinationChannels = 2;
    float pan = 0.3f;
    for (auto _ : state) {
        float l, r;
        // Computed inside the loop, so each buffer bears the cost of its law once; at 256 KiB that
        // is spread over 32768 frames.
        ComputePanGains(pan, &l, &r, int(state.range(1)));
        p.leftGain = l;
        p.rightGain = r;
        p.Mix(FALSE, nullptr, 32);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(state, int64_t(frames) * 4 + int64_t(frames) * 8);
}
BENCHMARK(BM_PanMonoToStereo)->ArgNames({"size", "law"})->Args({kSmall, 0})->Args({kLarge, 0})->Args({kSmall, 3})->Args({kLarge, 3});

// The laws themselves, per call.
void BM_PanLaw(benchmark::State& state) {
    float sum = 0;
    int k = 0;
    for (auto _ : state) {
        float l, r;
        // The position sweeps from 0 to 1 in 1023 steps and starts over, so the time is an average
        // over the pan range and not that of a single spot.
        ComputePanGains(float(k++ & 1023) / 1023.0f, &l, &r, int(state.range(0)));
        // Both gains go into the sum so that the compiler has to compute them.
        sum += l + r;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PanLaw)->Arg(0)->Arg(2)->Arg(4)->Arg(5);

// ---- Converters ----------------------------------------------------------------------------------

enum Conv {
    kI16ToFloat, kI24ToFloat, kI32ToFloat, kFloatToI16, kFloatToI16Pairs, kFloatToI24, kFloatToI32Clip24,
    kI16ToDouble, kI24ToDouble, kDoubleToI16Clip, kDoubleToI24Clip, kDoubleToI32Clip24, kDoubleToI16Rounded,
    kI16ToFloatInPlace, kMixStereoToMono16, kMonoToStereo32,
};

// range(1) the converter; the size is the wider side.
void BM_Convert(benchmark::State& state) {
    const int64_t size = state.range(0);
    const Conv c = Conv(state.range(1));
    // These defaults serve the two 16-bit to float cases, which the switch leaves alone. A new
    // converter needs its own sizes here, because the buffers and the byte count both follow from
    // them.
    int inBytes = 2, outBytes = 4;
    switch (c) {
    case kI24ToFloat: inBytes = 3; break;
    case kI32ToFloat: inBytes = 4; break;
    case kFloatToI16: case kFloatToI16Pairs: inBytes = 4, outBytes = 2; break;
    case kFloatToI24: inBytes = 4, outBytes = 3; break;
    case kFloatToI32Clip24: inBytes = 4, outBytes = 4; break;
    case kI16ToDouble: outBytes = 8; break;
    case kI24ToDouble: inBytes = 3, outBytes = 8; break;
    case kDoubleToI16Clip: case kDoubleToI16Rounded: inBytes = 8, outBytes = 2; break;
    case kDoubleToI24Clip: inBytes = 8, outBytes = 3; break;
    case kDoubleToI32Clip24: inBytes = 8, outBytes = 4; break;
    case kMixStereoToMono16: inBytes = 4, outBytes = 2; break;  // per frame
    case kMonoToStereo32: inBytes = 4, outBytes = 8; break;
    default: break;
    }
    // 24-bit to double at 256 KiB takes the 8-byte side: 32768 samples, of which the input fills
    // just 98304 bytes.
    const int count = int(size / std::max(inBytes, outBytes));
    const bool doubleIn = inBytes == 8;
    // Pairs land one per 12-byte frame: three times the bytes they fill.
    const size_t outRoom = size_t(count) * (c == kFloatToI16Pairs ? 6 : std::max(inBytes, outBytes)) + 16;
    // The pairs case at 256 KiB has 65536 samples, which are 32768 pairs at 12 bytes each: 393216
    // bytes, the six per sample allowed above.
    Block in(size_t(count) * inBytes + 16, doubleIn), out(outRoom);
    if (c == kI16ToFloat || c == kI16ToFloatInPlace || c == kI16ToDouble || c == kI24ToFloat || c == kI24ToDouble) {
        for (int i = 0; i < count * inBytes; ++i) in.data()[i] = BYTE(i * 131 + 7);
    }
    for (auto _ : state) {
        // The choice is made once per buffer, not per sample, so it adds next to nothing to the
        // time.
        switch (c) {
        case kI16ToFloat: ConvertInt16ToFloat(out.floats(), in.data(), count, 1.0 / 32768); break;
        case kI24ToFloat: ConvertInt24ToFloat(out.floats(), in.data(), count, 1.0 / 8388608); break;
        case kI32ToFloat: ConvertInt32ToFloat(out.floats(), in.data(), count, 1.0 / 8388608); break;
        case kFloatToI16: ConvertFloatToInt16(out.data(), in.floats(), count, 32768.0, 2, 4); break;
        case kFloatToI16Pairs: ConvertFloatToInt16(out.data(), in.floats(), count, 32768.0, 2, 12); break;
        case kFloatToI24: ConvertFloatToInt24(out.data(), in.floats(), count, 8388608.0, 2, 6); break;
        case kFloatToI32Clip24: ConvertFloatToInt32Clip24(out.data(), in.floats(), count, 8388608.0, 2, 8); break;
        case kI16ToDouble: I16ToDouble(out.doubles(), in.data(), count, 1.0 / 32768); break;
        case kI24ToDouble: I24ToDouble(out.doubles(), in.data(), count, 1.0 / 8388608); break;
        case kDoubleToI16Clip: DoubleToI16Clip(out.data(), in.doubles(), count, 32768.0, 2, 4); break;
        case kDoubleToI24Clip: DoubleToI24Clip(out.data(), in.doubles(), count, 8388608.0, 2, 6); break;
        case kDoubleToI32Clip24: DoubleToI32Clip24(out.data(), in.doubles(), count, 8388608.0, 2, 8); break;
        case kDoubleToI16Rounded: ConvertDoubleToInt16(out.data(), in.doubles(), count, 32768.0, 2, 4); break;
        // The floats of the previous round have overwritten the integers, so they are copied back
        // before each conversion.
        case kI16ToFloatInPlace:
            // Widening in place: the integers at the start of the float buffer.
            std::memcpy(out.data(), in.data(), size_t(count) * 2);
            ConvertInt16ToFloat(out.floats(), out.data(), count, 1.0 / 32768);
            break;
        case kMixStereoToMono16: MixStereoToMono(16, in.data(), out.data(), count); break;
        case kMonoToStereo32: MonoToStereo(32, out.data(), in.data(), count); break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    int64_t moved = int64_t(count) * (inBytes + outBytes);
    // Two bytes read and two written per sample. At 256 KiB, 65536 samples move 393216 bytes in
    // the conversion and 262144 in the copy, 655360 together.
    if (c == kI16ToFloatInPlace) moved += int64_t(count) * 4;  // the copy that refills it
    Report(state, moved);
}

void ConvertArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "kernel"});
    for (int64_t size : {kSmall, kLarge})
        for (int c = kI16ToFloat; c <= kMonoToStereo32; ++c) b->Args({size, c});
}
BENCHMARK(BM_Convert)->Apply(ConvertArgs);

// ---- The other sample kernels, converters and peaks ----------------------------------------------

// One row per kernel: bytes read and written per unit (a sample or a frame), whether it also
// reads what it writes, the call over count units, and the bytes a unit spans in the wider
// buffer when that is more than it reads or writes (pairs in wider frames). The size is that
// wider buffer.
struct KernelRow {
    const char* name;
    int inBytes, outBytes;
    // When set, BM_Kernel counts outBytes a second time, as the old contents are read before the
    // sum is written.
    bool readsOutput;
    // A plain function pointer, so the lambdas in the table cannot capture anything; constants
    // such as scales and strides are written into each one.
    void (*run)(BYTE* out, BYTE* in, int count);
    // Zero leaves the unit size to the larger of inBytes and outBytes.
    int spanBytes = 0;
};

// Makes a fresh request for every call, with both countdowns at a full block, so no state carries
// over between rounds. The bytes are those of one sample, not of a frame: the stereo 16-bit row
// passes 2 although it reads 4 per frame.
PeakRequest PeakStart(BYTE* out, const BYTE* in, int count, int bytes) {
    PeakRequest r{};
    r.blockLength = 256;
    r.step = 1;
    r.countdown[0] = r.countdown[1] = 256;
    r.bytesPerSample = bytes;
    r.source = in;
    r.sampleCount = count;
    r.destination = out;
    return r;
}

// BM_Kernel derives its unit count from the byte figures, so they must cover what the lambda
// touches, or the call runs past the buffers. Where a kernel takes two separate channels, the
// second lies right behind the first: Interleave16 at 256 KiB has 65536 frames, with the right
// channel at byte 131072. Rows that work in place ignore the input and use the output buffer
// alone, so each round starts from what the last one left there.
const KernelRow kKernelRows[] = {
    {"U8ToDouble", 1, 8, false, [](BYTE* o, BYTE* i, int n) { U8ToDouble(reinterpret_cast<double*>(o), i, n, 1.0 / 128); }},
    {"I32ToDouble", 4, 8, false, [](BYTE* o, BYTE* i, int n) { I32ToDouble(reinterpret_cast<double*>(o), i, n, 1.0 / 2147483648.0); }},
    {"I32AddToDouble", 4, 8, true, [](BYTE* o, BYTE* i, int n) { I32AddToDouble(reinterpret_cast<double*>(o), i, n, 1e-30); }},
    {"DoubleToI16", 8, 2, false, [](BYTE* o, BYTE* i, int n) { DoubleToI16(o, reinterpret_cast<double*>(i), n, 32768.0); }},
    {"DoubleToI24", 8, 3, false, [](BYTE* o, BYTE* i, int n) { DoubleToI24(o, reinterpret_cast<double*>(i), n, 8388608.0); }},
    {"DoubleToI32", 8, 4, false, [](BYTE* o, BYTE* i, int n) { DoubleToI32(o, reinterpret_cast<double*>(i), n, 2147483648.0); }},
    {"AddInt16ToFloat", 2, 4, true, [](BYTE* o, BYTE* i, int n) { AddInt16ToFloat(reinterpret_cast<float*>(o), i, n, 1.0 / 32768); }},
    {"AddInt24ToFloat", 3, 4, true, [](BYTE* o, BYTE* i, int n) { AddInt24ToFloat(reinterpret_cast<float*>(o), i, n, 1.0 / 8388608); }},
    {"AddInt32ToFloat", 4, 4, true, [](BYTE* o, BYTE* i, int n) { AddInt32ToFloat(reinterpret_cast<float*>(o), i, n, 1e-30); }},
    {"FloatToI16Unclipped", 4, 2, false, [](BYTE* o, BYTE* i, int n) { ConvertFloatToInt16Unclipped(o, reinterpret_cast<float*>(i), n, 32768.0); }},
    {"FloatToI24Unclipped", 4, 3, false, [](BYTE* o, BYTE* i, int n) { ConvertFloatToInt24Unclipped(o, reinterpret_cast<float*>(i), n, 8388608.0); }},
    {"FloatToI32Unclipped", 4, 4, false, [](BYTE* o, BYTE* i, int n) { ConvertFloatToInt32Unclipped(o, reinterpret_cast<float*>(i), n, 2147483648.0); }},
    {"UInt8ToFloat", 1, 4, false, [](BYTE* o, BYTE* i, int n) { ConvertUInt8ToFloat(reinterpret_cast<float*>(o), i, n, 1.0 / 128); }},
    // Pairs: one frame of six 16-bit, 24-bit or 32-bit channels per unit, the pair written or read.
    {"ClearPairs16", 0, 4, false, [](BYTE* o, BYTE*, int n) { ClearPairs16(o, n, 12); }, 12},
    {"ClearPairs24", 0, 6, false, [](BYTE* o, BYTE*, int n) { ClearPairs24(o, n, 18); }, 18},
    {"ClearPairs32", 0, 8, false, [](BYTE* o, BYTE*, int n) { ClearPairs32(o, n, 24); }, 24},
    {"GatherPairs16", 4, 4, false, [](BYTE* o, BYTE* i, int n) { GatherPairs16(o, i, n, 12); }, 12},
    {"GatherPairs24", 6, 6, false, [](BYTE* o, BYTE* i, int n) { GatherPairs24(o, i, n, 18); }, 18},
    {"GatherPairs32", 8, 8, false, [](BYTE* o, BYTE* i, int n) { GatherPairs32(o, i, n, 24); }, 24},
    // Channel kernels, per frame.
    {"Interleave16", 4, 4, false, [](BYTE* o, BYTE* i, int n) { InterleaveStereo(16, o, i, i + 2 * size_t(n), n); }},
    {"Interleave32", 8, 8, false, [](BYTE* o, BYTE* i, int n) { InterleaveStereo(32, o, i, i + 4 * size_t(n), n); }},
    {"Interleave64", 16, 16, false, [](BYTE* o, BYTE* i, int n) { InterleaveStereo(64, o, i, i + 8 * size_t(n), n); }},
    {"Deinterleave16", 4, 4, false, [](BYTE* o, BYTE* i, int n) { DeinterleaveStereo(16, i, o, o + 2 * size_t(n), n); }},
    {"Deinterleave24", 6, 6, false, [](BYTE* o, BYTE* i, int n) { DeinterleaveStereo(24, i, o, o + 3 * size_t(n), n); }},
    {"Deinterleave32", 8, 8, false, [](BYTE* o, BYTE* i, int n) { DeinterleaveStereo(32, i, o, o + 4 * size_t(n), n); }},
    {"Deinterleave64", 16, 16, false, [](BYTE* o, BYTE* i, int n) { DeinterleaveStereo(64, i, o, o + 8 * size_t(n), n); }},
    {"InterleavePlanar16", 4, 4, false, [](BYTE* o, BYTE* i, int n) { InterleavePlanar(16, o, i, n); }},
    {"InterleavePlanar32", 8, 8, false, [](BYTE* o, BYTE* i, int n) { InterleavePlanar(32, o, i, n); }},
    {"InterleavePlanar64", 16, 16, false, [](BYTE* o, BYTE* i, int n) { InterleavePlanar(64, o, i, n); }},
    {"DeinterleavePlanar16", 4, 4, false, [](BYTE* o, BYTE* i, int n) { DeinterleavePlanar(16, i, o, n, n); }},
    {"DeinterleavePlanar24", 6, 6, false, [](BYTE* o, BYTE* i, int n) { DeinterleavePlanar(24, i, o, n, n); }, 7},
    {"DeinterleavePlanar32", 8, 8, false, [](BYTE* o, BYTE* i, int n) { DeinterleavePlanar(32, i, o, n, n); }},
    {"DeinterleavePlanar64", 16, 16, false, [](BYTE* o, BYTE* i, int n) { DeinterleavePlanar(64, i, o, n, n); }},
    {"Deinterleave24In32ToPacked", 8, 6, false, [](BYTE* o, BYTE* i, int n) { Deinterleave24In32ToPacked(i, o, n, n); }},
    {"Pack32To24", 4, 3, false, [](BYTE* o, BYTE* i, int n) { Pack32To24(o, i, n, 8); }},
    {"MixStereoToMono24", 6, 3, false, [](BYTE* o, BYTE* i, int n) { MixStereoToMono(24, i, o, n); }},
    {"MixStereoToMono32", 8, 4, false, [](BYTE* o, BYTE* i, int n) { MixStereoToMono(32, i, o, n); }},
    {"MonoToStereo16", 2, 4, false, [](BYTE* o, BYTE* i, int n) { MonoToStereo(16, o, i, n); }},
    {"MonoToStereo24", 3, 6, false, [](BYTE* o, BYTE* i, int n) { MonoToStereo(24, o, i, n); }},
    // In place: the frames read, the left samples written.
    {"StereoToLeft16", 4, 2, false, [](BYTE* o, BYTE*, int n) { StereoToLeft(16, o, n); }},
    {"StereoToLeft32", 8, 4, false, [](BYTE* o, BYTE*, int n) { StereoToLeft(32, o, n); }},
    {"StereoToLeft64", 16, 8, false, [](BYTE* o, BYTE*, int n) { StereoToLeft(64, o, n); }},
    {"Reverse16", 2, 2, false, [](BYTE* o, BYTE* i, int n) { ReverseSamples(16, o, i, n); }},
    {"Reverse24", 3, 3, false, [](BYTE* o, BYTE* i, int n) { ReverseSamples(24, o, i, n); }},
    {"Reverse32", 4, 4, false, [](BYTE* o, BYTE* i, int n) { ReverseSamples(32, o, i, n); }},
    {"Reverse48", 6, 6, false, [](BYTE* o, BYTE* i, int n) { ReverseSamples(48, o, i, n); }},
    {"Reverse64", 8, 8, false, [](BYTE* o, BYTE* i, int n) { ReverseSamples(64, o, i, n); }},
    {"Widen16To24InPlace", 2, 3, false, [](BYTE* o, BYTE*, int n) { Widen16InPlace(24, o, n); }},
    {"Widen16To32InPlace", 2, 4, false, [](BYTE* o, BYTE*, int n) { Widen16InPlace(32, o, n); }},
    {"Widen24To32InPlace", 3, 4, false, [](BYTE* o, BYTE*, int n) { Widen24To32InPlace(o, n); }},
    // Peaks in blocks of 256 frames; the pairs written are a small fraction and not counted.
    {"PeaksMono16", 2, 0, false, [](BYTE* o, BYTE* i, int n) { PeakRequest r = PeakStart(o, i, n, 2); BuildPeaksMono(&r); }},
    {"PeaksMono24", 3, 0, false, [](BYTE* o, BYTE* i, int n) { PeakRequest r = PeakStart(o, i, n, 3); BuildPeaksMono(&r); }},
    {"PeaksMono32", 4, 0, false, [](BYTE* o, BYTE* i, int n) { PeakRequest r = PeakStart(o, i, n, 4); BuildPeaksMono(&r); }},
    {"PeaksStereo16", 4, 0, false, [](BYTE* o, BYTE* i, int n) { PeakRequest r = PeakStart(o, i, n, 2); BuildPeaksStereo(&r); }},
};

// range(0) size, range(1) the row.
void BM_Kernel(benchmark::State& state) {
    const KernelRow& row = kKernelRows[state.range(1)];
    const int64_t size = state.range(0);
    // ClearPairs16 writes 4 bytes in each 12-byte frame, so the unit is 12 and 256 KiB holds 21845
    // frames.
    const int unit = std::max({row.inBytes, row.outBytes, row.spanBytes});
    const int count = int(size / unit);
    Block in(size_t(size) + 64), out(size_t(size) + 64);
    for (auto _ : state) {
        row.run(out.data(), in.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // AddInt16ToFloat counts 2 + 4 + 4 bytes a sample, 655360 for 65536 samples. ClearPairs16
    // counts just the 4 it writes per frame, not the 8 it skips.
    Report(state, int64_t(count) * (row.inBytes + row.outBytes + (row.readsOutput ? row.outBytes : 0)));
    // The arguments give only the row's number, so the label is what names the kernel in the
    // results.
    state.SetLabel(row.name);
}

// Takes the number of rows from the table itself, so a new row is measured without a change here.
void KernelArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "row"});
    for (int64_t size : {kSmall, kLarge})
        for (int r = 0; r < int(std::size(kKernelRows)); ++r) b->Args({size, r});
}
BENCHMARK(BM_Kernel)->Apply(KernelArgs);

// ---- Silence ---------------------------------------------------------------------------------------

void BM_FillSilence(benchmark::State& state) {
    const int64_t size = state.range(0);
    // Exists only to carry the silence method that FillSilenceBuffer reads.
    CMixWidth engine;
    engine.Silence().Set(LONG(state.range(1)), 300);
    Block dst(size_t(size) + 16);
    for (auto _ : state) {
        FillSilenceBuffer(&engine, dst.data(), int(size), int(state.range(2)));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // A fill only writes, so the size counts once; one that takes as long as a memcpy of the same
    // size shows 0.5.
    Report(state, size);
}
BENCHMARK(BM_FillSilence)->ArgNames({"size", "method", "bits"})->ArgsProduct({{kSmall, kLarge}, {0, 2, 3, 4}, {32, 64}});

// ---- A biquad cascade fed silence ----------------------------------------------------------------

// range(0) ZeroFillMethod, range(1) flush-to-zero. Each round starts the filter memory just
// above the smallest normal float (a tail that has decayed) and runs 16384 samples of silence
// through four sections, filled 512 at a time as the engine fills buffers.
void BM_BiquadOnSilence(benchmark::State& state) {
    CFilterDesigner designer;
    FilterRequest request = {1, 1, 80, 0, 4, 0, -400};
    if (!designer.DesignFilter(44100, request)) {
        state.SkipWithError("no filter");
        return;
    }
    const int sections = designer.SectionCount();
    // The coefficients are narrowed to float so the filter runs in single precision, where values
    // below about 1.18e-38 are denormal and can be slow to compute with.
    std::vector<float> a1(sections), a2(sections), b1(sections), b2(sections), g(sections);
    for (int s = 0; s < sections; ++s) {
        const FilterSection& f = designer.Sections()[s];
        a1[s] = float(f.a1), a2[s] = float(f.a2), b1[s] = float(f.b1), b2[s] = float(f.b2), g[s] = float(f.g);
    }
    CMixWidth engine;
    engine.Silence().Set(LONG(state.range(0)), 300);
    // The control register belongs to the thread, and later benchmarks run on the same one, so it
    // is put back after the loop.
    const unsigned saved = _mm_getcsr();
    // Bit 0x8000 flushes denormal results to zero and bit 0x0040 treats denormal inputs as zero.
    // The off case clears both, so denormals are really computed; the on case sets only the first
    // and leaves the other as it was.
    _mm_setcsr(state.range(1) ? (saved | 0x8000u) : (saved & ~0x8040u));
    std::vector<float> buffer(512);
    std::vector<float> x1(sections), x2(sections), y1(sections), y2(sections);
    float sink = 0;
    for (auto _ : state) {
        // Without this reset, later rounds would start from whatever the tail had become and would
        // no longer measure the decay through the denormal range.
        for (int s = 0; s < sections; ++s) x1[s] = x2[s] = 0, y1[s] = 2e-38f, y2[s] = 1.9e-38f;
        // 32 blocks of 512 samples make the 16384 that the item count below relies on.
        for (int block = 0; block < 32; ++block) {
            FillSilenceBuffer(&engine, buffer.data(), int(buffer.size() * 4), 32);
            for (float& v : buffer) {
                float x = v;
                for (int s = 0; s < sections; ++s) {
                    // The gain applies to the input side only, and the feedback terms are added,
                    // not subtracted, so a1 and a2 must already carry the matching sign.
                    float y = g[s] * (x + b1[s] * x1[s] + b2[s] * x2[s]) + a1[s] * y1[s] + a2[s] * y2[s];
                    // The older values are moved first; storing the new x and y before that would
                    // lose the one-sample-old values.
                    x2[s] = x1[s], x1[s] = x, y2[s] = y1[s], y1[s] = y;
                    // The output of one section is the input of the next, and the last one's
                    // output replaces the sample in the buffer.
                    x = y;
                }
                v = x;
            }
            // One sample per block is enough to keep the filter's work from being optimized away,
            // at hardly any cost.
            sink += buffer[511];
        }
        benchmark::DoNotOptimize(sink);
    }
    _mm_setcsr(saved);
    state.SetItemsProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_BiquadOnSilence)->ArgNames({"method", "ftz"})->ArgsProduct({{0, 2, 4}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
