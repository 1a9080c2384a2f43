// The clips view's peak buffer: the peaks of a 10-second 44.1 kHz 16-bit mono clip read from its
// file for twice a 1920-pixel screen (the largest request the buffer serves), from the samples
// (zoom below 1), beside a reference measured in the same run: a plain minimum and maximum loop
// over the same samples in memory, pixel by pixel ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/clips/PeakBuffer.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "bench/BenchFiles.h"

namespace {

// 10 seconds at 44100 gives 441000 frames, so a request of 3840 pixels covers about 114.8 frames
// per pixel.
constexpr LONG kRate = 44100;
constexpr LONG kFrames = 10 * kRate;
constexpr LONG kWidth = 1920;

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The state wraps modulo 2^32, which is well defined for unsigned arithmetic, and the upper 16
// bits become the sample because the low bits of such a generator repeat quickly. Seed 1 gives
// 16838 first, and the same sequence on every run.
int16_t Sample(uint32_t& x) { return int16_t((x = x * 1103515245u + 12345u) >> 16); }

void BM_PeakBufferDirect(benchmark::State& state) {
    benchfiles::Workspace work;
    if (!work.ready) {
        state.SkipWithError("no temporary folder or error UI");
        return;
    }
    const std::string source = work.folder + "/clip.wav";
    uint32_t x = 1;
    std::vector<int16_t> samples(kFrames);
    for (int16_t& s : samples) s = Sample(x);
    // The clip is mono, so a frame index is also a sample index. The file therefore holds exactly
    // the samples the reference loop scans.
    if (!benchfiles::WriteWave(source, work.errors, 1, kRate, 16, kFrames, [&](BYTE* bytes, LONG first, LONG n) {
            std::copy(samples.begin() + first, samples.begin() + first + n, reinterpret_cast<int16_t*>(bytes));
        })) {
        state.SkipWithError("the source file cannot be written");
        return;
    }
    WaveFileServices services;
    services.errorUI = work.errors;
    CRiffWaveFileFactory factory(services);
    CDosFileSys fs(nullptr, nullptr, factory);
    benchfiles::Activity engine(true);
    benchfiles::Document document;
    FileRefSettings settings;
    settings.pictureDir = TalvoWidePath(work.folder + "/cache");
    CFileRefTable table(fs, engine, settings);
    CFileRef* ref = CFileRef::Open(table, &document, TalvoWidePath(source).c_str(), FALSE);
    if (!ref) {
        state.SkipWithError("the file does not open");
        return;
    }
    CAudClip* clip = CreateAudClip();
    CAudSegment segment;
    segment.SetFileRef(ref);
    // The reference from Open is given up once the segment has the pointer; ref is not used after
    // this.
    ref->Release();
    segment.length = kFrames;
    clip->GetImp()->InsertSegment(segment, 0);
    CPeakBuffer buffer;
    buffer.Allocate(kWidth);
    const LONG pixels = 2 * kWidth;
    std::vector<int32_t> reference(size_t(2) * pixels);
    double peaks = 0, plain = 0;
    for (auto _ : state) {
        plain += Seconds([&] {
            for (LONG p = 0; p < pixels; ++p) {
                // Neighbouring pixels share a boundary, so no frame is skipped or read twice:
                // pixel 0 takes frames 0 to 113, pixel 1 takes 114 to 228, and the last one ends
                // at kFrames. With fewer frames than pixels a range could be empty, yet the next
                // line would still read its first sample.
                const LONG a = LONG(LONGLONG(p) * kFrames / pixels), b = LONG(LONGLONG(p + 1) * kFrames / pixels);
                int16_t lo = samples[size_t(a)], hi = lo;
                for (LONG i = a + 1; i < b; ++i) {
                    lo = std::min(lo, samples[size_t(i)]);
                    hi = std::max(hi, samples[size_t(i)]);
                }
                reference[size_t(2 * p)] = lo;
                reference[size_t(2 * p + 1)] = hi;
            }
            benchmark::DoNotOptimize(reference.data());
        });
        const LONG* out = nullptr;
        peaks += Seconds([&] { out = buffer.GetPeaks(clip, 0, kFrames, 0.5, pixels, nullptr); });
        if (!out) {
            state.SkipWithError("no peaks");
            // SkipWithError does not leave the loop by itself. The break still reaches the delete
            // below, unlike the early returns above, which happen before a clip exists.
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    delete clip;
    // Both sums cover the same iterations, so their ratio needs no division by the count.
    state.counters["ratio"] = peaks / plain;
    state.counters["peaks_ms"] = 1000.0 * peaks / static_cast<double>(state.iterations());
    state.counters["reference_ms"] = 1000.0 * plain / static_cast<double>(state.iterations());
}

}  // namespace

// The time the library prints covers the reference loop as well; peaks_ms holds the buffer's share
// alone.
BENCHMARK(BM_PeakBufferDirect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
