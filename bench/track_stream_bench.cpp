// The audio source's buffer service with every clip block already read ahead: per buffer, the
// service time as a fraction of the buffer's duration ("mean", "p99", "max"), for 8, 64 and 256
// tracks of two overlapping stereo clips, buffers of 64, 256 and 1024 frames, 32 and 64-bit
// mixing and 1 or N workers (N the processors the run may use), each buffer's time read from the
// source's timing record; "smoothed" is the record's own running average; "ratio" is the mean
// time against copying the same output bytes once per track in the same run. A second set times one read-ahead pass over 1 to 100 tracks
// from nothing held ("pass_ms", "bytes").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sched.h>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/TrackClipFiles.h"
#include "platform/win/Time.h"
#include "tests/support/TrackProbeWorkers.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONG kLoop = kRate / 8;

// Counts the delivered buffers that carry sound (so a run that renders silence shows).
struct Discard final : IStreamOutput {
    LONG mixBits = 32;
    long sounding = 0, buffers = 0;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        ++buffers;
        const LONG last = frames * channels - 1;
        if (mixBits == 64 ? static_cast<const double*>(data)[last] != 0 : static_cast<const float*>(data)[last] != 0)
            ++sounding;
        return S_OK;
    }
};

// A folder with one stereo float file of a second, and clips over it.
struct BenchFiles {
    std::string dir;
    std::unique_ptr<tracktest::ClipFiles> files;
    BenchFiles() {
        char pattern[] = "/tmp/track_stream_bench.XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        std::vector<float> v(size_t(kRate) * 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = float(i % 977) / 977.0f - 0.5f;
        tracktest::WriteStereoWav(dir + "/f.wav", v);
        files = std::make_unique<tracktest::ClipFiles>(dir + "/cache");
    }
    ~BenchFiles() {
        files.reset();
        std::filesystem::remove_all(dir);
    }
};

struct Session {
    CClipFrameReader frames;
    CDiskReader reader{frames};
    Discard out;
    std::unique_ptr<tracktest::Workers> workers;
    std::unique_ptr<CAudioSource> source;
    std::vector<std::unique_ptr<aud::CAudTrack>> tracks;

    Session(BenchFiles& f, int trackCount, LONG mixBits, int workerCount, LONG lead) {
        if (workerCount > 1) workers = std::make_unique<tracktest::Workers>(workerCount);
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.workers = workers.get();
        s.mixBits = mixBits;
        out.mixBits = mixBits;
        source = std::make_unique<CAudioSource>(s);
        CAudioSource::EditGuard guard(*source);
        for (int t = 0; t < trackCount; ++t) {
            tracks.push_back(std::make_unique<aud::CAudTrack>());
            tracks.back()->PlaceClip(0, f.files->Clip(f.dir + "/f.wav", t % 100, kLoop), nullptr, nullptr, FALSE);
            tracks.back()->PlaceClip(kLoop / 3, f.files->Clip(f.dir + "/f.wav", 0, kLoop), nullptr, nullptr, FALSE);
            LONG id = 0;
            source->CreateStream(tracks.back().get(), 2, &id);
        }
        reader.Configure(16, lead);
    }
    ~Session() {
        reader.StopThread();
        CAudioSource::EditGuard guard(*source);
        for (auto& t : tracks) t->RemoveAllClips();
    }
    std::vector<CAudClipList*> Lists() {
        std::vector<CAudClipList*> lists;
        for (auto& t : tracks) lists.push_back(&t->Clips());
        return lists;
    }
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

void BM_TrackService(benchmark::State& state) {
    const int trackCount = int(state.range(0));
    const LONG frames = LONG(state.range(1));
    const LONG mixBits = LONG(state.range(2));
    const int workerCount = int(state.range(3));
    // The whole loop is read ahead, so the service never waits for a block.
    Session s(Files(), trackCount, mixBits, workerCount, kLoop + frames);
    s.reader.SizePool(s.Lists(), TRUE, 8);
    s.source->SetBufferSize(frames);
    s.source->SetOffline(TRUE);
    s.source->SetLoop(0, kLoop);
    s.source->SetPlaying(TRUE);
    s.source->Process(frames);
    s.source->SetOffline(FALSE);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double tick = 1.0 / double(std::max<LONGLONG>(frequency.QuadPart, 1));
    CTimingRecord& timing = s.source->GetServiceTiming();
    std::vector<double> times;
    times.reserve(1 << 16);
    for (auto _ : state) {
        s.source->Process(frames);
        times.push_back(double(timing.GetLast()) * tick);
    }
    state.counters["smoothed"] = double(timing.GetAverage()) * tick / (double(frames) / kRate);
    const double duration = double(frames) / kRate;
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    const double mean = times.empty() ? 0 : sum / double(times.size());
    // Reference: one copy of each track's output bytes.
    std::vector<BYTE> from(size_t(frames) * 2 * size_t(mixBits / 8), 1), to(from.size());
    const auto r0 = std::chrono::steady_clock::now();
    const int rounds = 200;
    for (int r = 0; r < rounds; ++r)
        for (int t = 0; t < trackCount; ++t) {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count() / rounds;
    state.counters["mean"] = mean / duration;
    state.counters["p99"] = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)] / duration;
    state.counters["max"] = times.empty() ? 0 : times.back() / duration;
    state.counters["ratio"] = copy > 0 ? mean / copy : 0;
    state.counters["underruns"] = double(s.reader.GetUnderrunCount());
    state.counters["sounding"] = s.out.buffers ? double(s.out.sounding) / double(s.out.buffers) : 0;
}

void BM_ReadAheadPass(benchmark::State& state) {
    const int trackCount = int(state.range(0));
    Session s(Files(), trackCount, 32, 1, 8192);
    s.reader.SizePool(s.Lists(), FALSE, 8);
    double total = 0;
    LONGLONG bytes = 0;
    for (auto _ : state) {
        s.reader.Reset();
        const LONGLONG before = s.reader.GetBytesRead();
        const auto t0 = std::chrono::steady_clock::now();
        s.reader.RunPass();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = s.reader.GetBytesRead() - before;
    }
    const double pass = total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Reference: copying the same bytes in memory.
    std::vector<BYTE> from(size_t(std::max<LONGLONG>(bytes, 1)), 1), to(from.size());
    const auto r0 = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    state.counters["pass_ms"] = pass * 1e3;
    state.counters["bytes"] = double(bytes);
    state.counters["ratio"] = copy > 0 ? pass / copy : 0;
}

}  // namespace

// The processors this process may run on (taskset narrows them).
int64_t Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max<int64_t>(CPU_COUNT(&set), 2);
    return std::max<int64_t>(std::thread::hardware_concurrency(), 2);
}
const int64_t kProcessors = Processors();

BENCHMARK(BM_TrackService)
    ->ArgsProduct({{8, 64, 256}, {64, 256, 1024}, {32, 64}, {1, kProcessors}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);
BENCHMARK(BM_ReadAheadPass)->Arg(1)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
