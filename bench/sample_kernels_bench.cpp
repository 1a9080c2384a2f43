// Sample kernels over 10,000,000 samples, in samples per second, beside a memcpy measured in the
// same benchmark: the fastest iteration of each, their ratio beside the goal of one half. The
// memcpy moves the larger side's bytes: a conversion to double must write eight bytes a sample
// whatever it reads, one from double reads eight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/engine/SampleKernels.h"
#include "bench/BenchGoal.h"

namespace {

// Runs conversion and interleaving kernels over whole buffers and rates each by its fastest
// iteration. BestSeconds drives the benchmark loop around a lambda that calls the kernel, and its
// minimum goes to the longer Finish, which times memcpys of its own and reports the ratio. Finish
// has to follow the loop, because the iteration count it multiplies by is complete only then. The
// conversions to double also have their output checked; the other kernels are only timed.
const int kSamples = 10000000;

std::vector<double> Doubles() {
    std::vector<double> v(kSamples);
    // Steps through -1.0 to 1.0 in units of 0.0001 in a scattered order: i = 0 gives -1.0, i = 1
    // gives -0.2081. The product needs 64 bits, since it reaches about 79 billion.
    for (int i = 0; i < kSamples; ++i) v[size_t(i)] = double((int64_t(i) * 7919) % 20001 - 10000) / 10000.0;
    return v;
}

std::vector<BYTE> Bytes(size_t n) {
    std::vector<BYTE> v(n);
    // The pattern starts 7, 138, 13 and repeats after 256 bytes. It takes in every byte value, so
    // samples of both signs occur.
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 131 + 7);
    return v;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The fastest of the state's iterations of run().
template <typename F>
double BestSeconds(benchmark::State& state, F run) {
    // Starts above any real iteration time, so the first iteration replaces it. Keeping the
    // minimum rather than a mean leaves out iterations slowed by other work on the machine.
    double best = 1e9;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        run();
        best = std::min(best, Seconds(t));
    }
    return best;
}

// bytes is what one iteration moves, not the total. The product is formed in 64 bits because
// 80,000,000 bytes a time passes the signed 32-bit range at the 27th iteration.
void Finish(benchmark::State& state, size_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Also the kernel's fastest iteration against the fastest of five memcpys of the same bytes
// between buffers already touched.
void Finish(benchmark::State& state, size_t bytes, double best) {
    Finish(state, bytes);
    std::vector<BYTE> from(bytes, 0x5A), to(bytes, 0);
    double copy = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copy = std::min(copy, Seconds(t));
    }
    state.counters["GB/s"] = double(bytes) / best / 1e9;
    state.counters["memcpy_GB/s"] = double(bytes) / copy / 1e9;
    // Copy time over kernel time, so higher is better: a copy of 8 ms against a kernel of 12 ms
    // gives 0.67, and 0.5 means the kernel takes twice as long as the copy.
    benchgoal::Report(state, copy / best, 0.5);
}

void BM_Memcpy(benchmark::State& state) {
    // The argument is the bytes per sample, so the copies run from 20,000,000 to 80,000,000 bytes.
    // This benchmark uses the short Finish and reports no ratio.
    size_t bytes = size_t(kSamples) * size_t(state.range(0));
    std::vector<BYTE> src = Bytes(bytes), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    Finish(state, bytes);
}
BENCHMARK(BM_Memcpy)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The sample as the converter's rule gives it, one at a time: x * scale in double precision.
double Expected(const BYTE* p, int width, double scale) {
    // Starts at zero because only the low width bytes are filled, which relies on little-endian
    // order.
    uint32_t u = 0;
    std::memcpy(&u, p, size_t(width));
    // Moves the sample's sign bit up to bit 31, so that the signed shift back down extends it.
    // With width 2, the bytes 7 and 138 make 0x8A07; shifting by 16 each way gives -30201.
    const int shift = 32 - 8 * width;
    return double(int32_t(u << shift) >> shift) * scale;
}

// The kernel is a template argument, so each instantiation times one fixed function. The check
// runs after the timing and adds nothing to it.
template <void (*K)(double*, const void*, int, double)>
void ToDouble(benchmark::State& state, int width, double scale) {
    std::vector<BYTE> src = Bytes(size_t(kSamples) * width);
    std::vector<double> dst(kSamples);
    const double best = BestSeconds(state, [&] {
        K(dst.data(), src.data(), kSamples, scale);
        benchmark::DoNotOptimize(dst.data());
    });
    bool same = true;
    for (int i = 0; i < kSamples && same; ++i) {
        const double want = Expected(src.data() + size_t(i) * width, width, scale);
        // Compares bit patterns, so even a last-bit rounding difference counts. The loop stops at
        // the first mismatch, which shows as 0 in the "same" counter and does not stop the
        // benchmark.
        same = std::memcmp(&want, &dst[size_t(i)], sizeof want) == 0;
    }
    state.counters["same"] = same ? 1 : 0;
    Finish(state, dst.size() * sizeof(double), best);
}

// These three scales are powers of two, so the products are exact in a double and the bitwise
// check is fair: -32768 becomes exactly -1.0.
void BM_I16ToDouble(benchmark::State& s) { ToDouble<I16ToDouble>(s, 2, 1.0 / 32768); }
void BM_I24ToDouble(benchmark::State& s) { ToDouble<I24ToDouble>(s, 3, 1.0 / 8388608); }
void BM_I32ToDouble(benchmark::State& s) { ToDouble<I32ToDouble>(s, 4, 1.0 / 2147483648.0); }
BENCHMARK(BM_I16ToDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_I24ToDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_I32ToDouble)->Unit(benchmark::kMillisecond);

template <void (*K)(void*, const double*, int, double)>
void FromDouble(benchmark::State& state, int width, double scale) {
    std::vector<double> src = Doubles();
    std::vector<BYTE> dst(size_t(kSamples) * width);
    const double best = BestSeconds(state, [&] {
        K(dst.data(), src.data(), kSamples, scale);
        benchmark::DoNotOptimize(dst.data());
    });
    // Counts the doubles read, 80,000,000 bytes, whatever the output width.
    Finish(state, src.size() * sizeof(double), best);
}

void BM_DoubleToI16(benchmark::State& s) { FromDouble<DoubleToI16>(s, 2, 32768.0); }
void BM_DoubleToI24(benchmark::State& s) { FromDouble<DoubleToI24>(s, 3, 8388608.0); }
void BM_DoubleToI32(benchmark::State& s) { FromDouble<DoubleToI32>(s, 4, 2147483647.0); }
BENCHMARK(BM_DoubleToI16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleToI24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleToI32)->Unit(benchmark::kMillisecond);

template <void (*K)(void*, const double*, int, double, int, int)>
void FromDoubleClip(benchmark::State& state, int width, double scale) {
    std::vector<double> src = Doubles();
    std::vector<BYTE> dst(size_t(kSamples) * width);
    const double best = BestSeconds(state, [&] {
        K(dst.data(), src.data(), kSamples, scale, 2, 2 * width);  // interleaved stereo
        benchmark::DoNotOptimize(dst.data());
    });
    Finish(state, src.size() * sizeof(double), best);
}

void BM_DoubleToI16Clip(benchmark::State& s) { FromDoubleClip<DoubleToI16Clip>(s, 2, 32768.0); }
void BM_DoubleToI24Clip(benchmark::State& s) { FromDoubleClip<DoubleToI24Clip>(s, 3, 8388608.0); }
// The output takes four bytes a sample although the scale is that of 24 bits.
void BM_DoubleToI32Clip24(benchmark::State& s) { FromDoubleClip<DoubleToI32Clip24>(s, 4, 8388608.0); }
BENCHMARK(BM_DoubleToI16Clip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleToI24Clip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleToI32Clip24)->Unit(benchmark::kMillisecond);

// Interleave and deinterleave: kSamples samples, kSamples / 2 stereo frames; the argument is
// the bit depth.
void BM_InterleaveStereo(benchmark::State& state) {
    // Rounds bits up to whole bytes: 24 gives 31 / 8 = 3.
    int bits = int(state.range(0)), w = (bits + 7) / 8;
    size_t half = size_t(kSamples / 2) * w;
    std::vector<BYTE> left = Bytes(half), right = Bytes(half), dst(half * 2);
    const double best = BestSeconds(state, [&] {
        // The count is in stereo frames, half of kSamples, while the item total in Finish stays in
        // samples.
        InterleaveStereo(bits, dst.data(), left.data(), right.data(), kSamples / 2);
        benchmark::DoNotOptimize(dst.data());
    });
    Finish(state, dst.size(), best);
}
BENCHMARK(BM_InterleaveStereo)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_DeinterleaveStereo(benchmark::State& state) {
    int bits = int(state.range(0)), w = (bits + 7) / 8;
    // Bytes of one channel: at 24 bits, 5,000,000 frames of 3 bytes make 15,000,000, and the
    // source holds twice that.
    size_t half = size_t(kSamples / 2) * w;
    std::vector<BYTE> src = Bytes(half * 2), left(half), right(half);
    const double best = BestSeconds(state, [&] {
        DeinterleaveStereo(bits, src.data(), left.data(), right.data(), kSamples / 2);
        benchmark::DoNotOptimize(left.data());
    });
    Finish(state, src.size(), best);
}
BENCHMARK(BM_DeinterleaveStereo)->Arg(16)->Arg(24)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_InterleavePlanar(benchmark::State& state) {
    int bits = int(state.range(0)), w = (bits + 7) / 8;
    // Both channels share one source buffer here, so a single pointer is passed instead of a left
    // and a right one.
    std::vector<BYTE> src = Bytes(size_t(kSamples) * w), dst(src.size());
    const double best = BestSeconds(state, [&] {
        InterleavePlanar(bits, dst.data(), src.data(), kSamples / 2);
        benchmark::DoNotOptimize(dst.data());
    });
    Finish(state, src.size(), best);
}
BENCHMARK(BM_InterleavePlanar)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_DeinterleavePlanar(benchmark::State& state) {
    int bits = int(state.range(0)), w = (bits + 7) / 8;
    // At 24 bits the output gets four bytes a sample instead of three: 40,000,000 bytes against
    // the source's 30,000,000. At the other depths both sides are the same size.
    std::vector<BYTE> src = Bytes(size_t(kSamples) * w), dst(size_t(kSamples) * (w == 3 ? 4 : w));
    const double best = BestSeconds(state, [&] {
        DeinterleavePlanar(bits, src.data(), dst.data(), kSamples / 2, kSamples / 2);
        benchmark::DoNotOptimize(dst.data());
    });
    Finish(state, src.size(), best);
}
BENCHMARK(BM_DeinterleavePlanar)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
