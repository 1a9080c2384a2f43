// Waveform peak kernels over 4,000,000 frames, and the spin lock's uncontended and contended
// acquire and release. Each reports "ratio": its time over a reference measured in the same run
// (a plain std::minmax_element per block for the kernels, std::mutex for the lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/PeakKernels.h"
#include "foundation/SpinLock.h"

namespace {

// 4,000,000 frames make exactly 15625 blocks of 256, so no partial block is left at the end.
const int kFrames = 4000000;
const int kBlock = 256;

// The fixed seed makes equal sizes give equal bytes: for 16-bit sources, the kernel and the
// reference read the same data.
std::vector<BYTE> Noise(size_t bytes) {
    std::vector<BYTE> v(bytes);
    uint32_t x = 1;
    for (BYTE& b : v) {
        x = x * 1664525u + 1013904223u;
        b = BYTE(x >> 24);
    }
    return v;
}

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reference: per block of 16-bit samples, std::minmax_element; best of three.
double MinMaxReference(const std::vector<BYTE>& src) {
    std::vector<int16_t> s(src.size() / 2);
    // Copying the bytes gives properly typed 16-bit samples without reading a byte array through
    // another pointer type.
    std::memcpy(s.data(), src.data(), s.size() * 2);
    std::vector<int16_t> out(s.size() / kBlock * 2 + 2);
    double best = 1e30;
    for (int rep = 0; rep < 3; ++rep)
        best = std::min(best, Seconds([&] {
            size_t o = 0;
            // Only whole blocks are scanned. Stereo samples stay interleaved here, so a block is
            // 256 consecutive samples whatever the channel count.
            for (size_t i = 0; i + kBlock <= s.size(); i += kBlock) {
                auto mm = std::minmax_element(s.begin() + long(i), s.begin() + long(i + kBlock));
                out[o++] = *mm.first;
                out[o++] = *mm.second;
            }
            benchmark::DoNotOptimize(out.data());
        }));
    return best;
}

void RunPeaks(benchmark::State& state, int channels, int bytes) {
    std::vector<BYTE> src = Noise(size_t(kFrames) * channels * bytes);
    // The reference always reads 16-bit samples. For 24-bit and 32-bit sources the ratio thus
    // compares equal sample counts, not equal byte counts.
    std::vector<BYTE> ref16 = Noise(size_t(kFrames) * channels * 2);
    double reference = MinMaxReference(ref16);
    std::vector<BYTE> out(size_t(kFrames / kBlock + 2) * 8);
    double total = 0;
    for (auto _ : state) {
        // The kernel gets a pointer it can write through, so the request is built anew for each
        // pass, outside the timed part. The braces zero the fields not set below.
        PeakRequest r{};
        r.blockLength = kBlock;
        r.step = 1;
        r.countdown[0] = r.countdown[1] = kBlock;
        r.bytesPerSample = bytes;
        r.source = src.data();
        r.sampleCount = kFrames;
        r.destination = out.data();
        total += Seconds([&] { channels == 1 ? BuildPeaksMono(&r) : BuildPeaksStereo(&r); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * channels);
    // The mean pass is divided by the best of three reference runs, so a disturbed pass raises the
    // ratio.
    state.counters["ratio"] = total / double(state.iterations()) / reference;
}

void BM_PeaksMono16(benchmark::State& state) { RunPeaks(state, 1, 2); }
void BM_PeaksMono24(benchmark::State& state) { RunPeaks(state, 1, 3); }
void BM_PeaksMono32(benchmark::State& state) { RunPeaks(state, 1, 4); }
void BM_PeaksStereo16(benchmark::State& state) { RunPeaks(state, 2, 2); }
BENCHMARK(BM_PeaksMono16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeaksMono24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeaksMono32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeaksStereo16)->Unit(benchmark::kMillisecond);

// Lock and unlock n times, threads at once; each thread adds to a shared counter inside.
template <class Lock>
double LockRounds(Lock& lock, int threads, int n) {
    // A plain long, so only the lock keeps the increments from racing.
    long counter = 0;
    return Seconds([&] {
        // Starting and joining the threads is timed too, for both kinds of lock, so with few
        // rounds it would blur the ratio.
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < n; ++i) {
                    lock.lock();
                    ++counter;
                    lock.unlock();
                }
            });
        // The threads use the locals by reference, so all must finish before the counter is read
        // and the scope ends.
        for (std::thread& t : pool) t.join();
        benchmark::DoNotOptimize(counter);
    });
}

// Gives the spin lock the lock and unlock names that LockRounds calls and std::mutex already has.
struct SpinAdapter {
    CSpinLock spin;
    void lock() { spin.Acquire(); }
    void unlock() { spin.Release(); }
};

void BM_SpinLock(benchmark::State& state) {
    int threads = int(state.range(0));
    const int n = 200000;
    std::mutex mutex;
    double reference = 1e30;
    // The mutex runs with the same thread count and rounds as the spin lock, so each Arg has its
    // own reference.
    for (int rep = 0; rep < 3; ++rep) reference = std::min(reference, LockRounds(mutex, threads, n));
    SpinAdapter spin;
    double total = 0;
    for (auto _ : state) total += LockRounds(spin, threads, n);
    // n is per thread: 4 threads make 800,000 lock and unlock pairs per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * threads * n);
    state.counters["ratio"] = total / double(state.iterations()) / reference;
}
// One thread measures the uncontended case, 4 and 8 the contended one. Real time is needed because
// the work runs in the pool's threads while the benchmark's own thread mostly waits in join.
BENCHMARK(BM_SpinLock)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
