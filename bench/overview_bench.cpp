// Building the waveform overview of a 10-minute 44.1 kHz 16-bit stereo file block after block,
// as the overview worker does but without its 1 ms pacing, beside a reference measured in the
// same run: one plain read of the same file through a 128 KiB buffer (goal: within 2).
// The build reads the audio unbuffered unless "ReadCache" is set (argument 1), so its reference
// is the same: a read from the disk (the file's cached pages dropped first) for unbuffered
// builds, from the system cache for buffered ones. "ratio" is over that reference, "ratio_warm"
// over a read from the cache in any case; "direct" tells whether the build read unbuffered.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "platform/win/NativePath.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONG kFrames = 10 * 60 * kRate;

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool WriteSource(const std::string& path, IErrorUI* errors) {
    uint32_t x = 1;
    return benchfiles::WriteWave(path, errors, 2, kRate, 16, kFrames, [&](BYTE* bytes, LONG, LONG n) {
        int16_t* block = reinterpret_cast<int16_t*>(bytes);
        for (LONG i = 0; i < 2 * n; ++i) block[i] = int16_t((x = x * 1103515245u + 12345u) >> 16);
    });
}

void DropCachedPages(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

double PlainRead(const std::string& path, bool cold) {
    if (cold) DropCachedPages(path);
    std::vector<char> buffer(131072);
    return Seconds([&] {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) std::abort();
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    });
}

void BM_OverviewBuild(benchmark::State& state) {
    benchfiles::Workspace work;
    if (!work.ready) {
        state.SkipWithError("no temporary folder or error UI");
        return;
    }
    const std::string& folder = work.folder;
    IErrorUI* errors = work.errors;
    const std::string source = folder + "/long.wav";
    if (!WriteSource(source, errors)) {
        state.SkipWithError("the source file cannot be written");
        return;
    }
    WaveFileServices services;
    services.errorUI = errors;
    services.settings.readCache = LONG(state.range(0));
    CRiffWaveFileFactory factory(services);
    CDosFileSys fs(nullptr, nullptr, factory);
    benchfiles::Activity engine(true);
    benchfiles::Document document;
    FileRefSettings settings;
    settings.pictureDir = TalvoWidePath(folder + "/cache");
    CFileRefTable table(fs, engine, settings);
    double reference = 0, warm = 0, total = 0, createTime = 0, stepTime = 0, finishTime = 0;
    bool direct = false;
    for (auto _ : state) {
        CFileRef* ref = CFileRef::Open(table, &document, TalvoWidePath(source).c_str(), FALSE);
        auto* wave = ref ? dynamic_cast<CRiffWaveFile*>(ref->GetFile()) : nullptr;
        direct = wave && wave->IsDirect();
        warm += PlainRead(source, false);
        reference += PlainRead(source, direct);
        if (!ref || ref->OpenOverview() != 0) {
            state.SkipWithError("the overview was not queued");
            break;
        }
        CCritSec& lock = table.Renderer().GetQueueLock();
        lock.Lock();
        HRESULT hr = S_OK;
        const double create = Seconds([&] { hr = ref->CreateOverview(); });
        const double steps = Seconds([&] {
            while (hr == S_OK) hr = ref->StepOverview();
        });
        const double finish = Seconds([&] { table.Renderer().FinishOverview(ref, hr < 0); });
        lock.Unlock();
        if (hr != 1) std::abort();
        createTime += create;
        stepTime += steps;
        finishTime += finish;
        total += create + steps + finish;
        ref->DeleteOverview();
        ref->Release();
    }
    const double n = static_cast<double>(state.iterations());
    benchgoal::ReportAtMost(state, total / reference, 2.0);
    state.counters["ratio_warm"] = total / warm;
    state.counters["reference_ms"] = 1000.0 * reference / n;
    // Where the build's time goes: making the overview file, the scan steps, the finish.
    state.counters["create_ms"] = 1000.0 * createTime / n;
    state.counters["steps_ms"] = 1000.0 * stepTime / n;
    state.counters["finish_ms"] = 1000.0 * finishTime / n;
    state.counters["direct"] = direct ? 1 : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * 4);
}

// The scan alone: the same 10 minutes in memory through the peak rule in 128 KiB blocks, as the
// build scans them, beside a copy of the same bytes block after block ("ratio").
void BM_OverviewScan(benchmark::State& state) {
    std::vector<int16_t> audio(size_t(2) * kFrames);
    uint32_t x = 1;
    for (int16_t& v : audio) v = int16_t((x = x * 1103515245u + 12345u) >> 16);
    const LONG peaks = kFrames / 128;
    std::vector<BYTE> cells(size_t(peaks + 1) * 8);
    std::vector<BYTE> copy(CFileRefTable::kReadBufferBytes);
    const LONG perBlock = LONG(CFileRefTable::kReadBufferBytes / 4);
    double scan = 0, reference = 0;
    for (auto _ : state) {
        reference += Seconds([&] {
            for (LONG at = 0; at < kFrames; at += perBlock) {
                const LONG n = std::min(perBlock, kFrames - at);
                std::memcpy(copy.data(), audio.data() + 2 * size_t(at), size_t(n) * 4);
                benchmark::DoNotOptimize(copy.data());
            }
        });
        scan += Seconds([&] {
            PeakScanState s;
            s.total = s.countdown[0] = s.countdown[1] = kFrames;
            s.cursor = cells.data();
            s.cellLimit = cells.data() + cells.size();
            s.peakCount = peaks;
            s.sampleBytes = 2;
            s.channels = 2;
            InitPeakScan(&s);
            for (LONG at = 0; at < kFrames; at += perBlock) {
                s.source = audio.data() + 2 * size_t(at);
                s.blockFrames = std::min(perBlock, kFrames - at);
                if (RunPeakKernel(&s) != S_OK) std::abort();
            }
            benchmark::DoNotOptimize(cells.data());
        });
    }
    state.counters["ratio"] = scan / reference;
    state.counters["scan_ms"] = 1000.0 * scan / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_OverviewScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OverviewBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
