// VU meter costs on the audio and view sides, each against a reference of the same run:
// - MeterSample per 256-frame stereo float buffer with 0, 1 and 10 clients, as a fraction of the
//   buffer's duration at 44.1 kHz ("fraction");
// - GetLevels on a steady signal (the previous output reused) against a changing one ("ratio");
// - while history blocks are written, the largest MeterSample time against the median one
//   ("ratio": worst over median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/graph/meters/VUMeterServer.h"
#include "platform/dshow/TimeFormats.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"

namespace {

using metertest::BufferSample;
using metertest::CounterClock;

constexpr int kFrames = 256;
// About 5.8 ms, the time within which a buffer has to be dealt with in real playback.
constexpr double kBufferSeconds = kFrames / 44100.0;

// A meter server with its clients, driven by hand: Buffer() meters one block and then moves the
// clock on. The server keeps the clock's address, and the destructor body lets the server go
// before the clock member ends.
struct Rig {
    CounterClock clock;
    CVUMeterServer* server;
    std::vector<IVUMeter*> meters;
    std::vector<float> data;
    LONGLONG buffers = 0;

    // The frame length is in media time units of 100 ns, so the default of 400000 is 40 ms. The
    // data holds 512 floats, 256 interleaved stereo frames.
    explicit Rig(int clients, LONGLONG frameLength = 400000) : data(kFrames * 2) {
        server = new CVUMeterServer(frameLength, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
        // Paired with the NonDelegatingRelease in the destructor.
        server->NonDelegatingAddRef();
        WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
        server->SetFormat(&f);
        server->SetClock(&clock);
        for (int i = 0; i < clients; ++i) {
            IVUMeter* m = nullptr;
            server->CreateMeter(&m);
            m->SetMode(kVUMeterPeak | kVUMeterRms | kVUMeterHold);
            meters.push_back(m);
        }
        // A fixed seed gives the same noise in every run. The unsigned product wraps by rule, and
        // the signed value over 2^32 lies between -0.5 and 0.5; the first sample is about 0.239.
        uint32_t x = 7;
        for (float& v : data) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int32_t>(x)) / 4294967296.0f;
        }
    }
    // The clients are released before the server, and recording is stopped before the server's
    // last reference held here goes.
    ~Rig() {
        for (IVUMeter* m : meters) m->Release();
        server->StopRecording();
        server->NonDelegatingRelease();
    }
    void Buffer() {
        // The length is in bytes, 8 per stereo float frame. The start is worked out from the
        // running count, so rounding doesn't add up: buffer 1 starts at 58049 units of 100 ns.
        BufferSample sample(data.data(), kFrames * 8, buffers * kFrames * 10000000 / 44100);
        server->MeterSample(&sample);
        ++buffers;
        // The count is already raised here, so the clock stands at the end of the block just
        // metered.
        clock.SetSamples(buffers * kFrames, 44100);
    }
};

void BM_MeterSample(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    // 100 untimed buffers, about 0.58 s of audio, bring the meters past their start.
    for (int i = 0; i < 100; ++i) rig.Buffer();
    // One pair of clock reads spans the whole loop, so the reads don't weigh on the short calls.
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) rig.Buffer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["fraction"] = seconds / (static_cast<double>(state.iterations()) * kBufferSeconds);
}
BENCHMARK(BM_MeterSample)->Arg(0)->Arg(1)->Arg(10);

// One poll per frame, on steady (constant) or changing (noise) audio; reports steady / changing.
double PollSeconds(bool steady, int polls) {
    Rig rig(1);
    rig.server->SetTimeMode(1);
    if (steady) std::fill(rig.data.begin(), rig.data.end(), 0.25f);
    MeterLevels levels[2];
    double total = 0;
    for (int i = 0; i < polls; ++i) {
        // 7 buffers last about 40.6 ms, just over the default 40 ms frame, so each poll has new
        // audio to report.
        for (int b = 0; b < 7; ++b) rig.Buffer();  // a frame or so
        // Shifts the noise for the next poll's buffers, outside the timed part. As 37 and 512
        // share no factor, the same arrangement returns only after 512 turns.
        if (!steady) std::rotate(rig.data.begin(), rig.data.begin() + 37, rig.data.end());
        auto t0 = std::chrono::steady_clock::now();
        rig.meters[0]->GetLevels(2, levels);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(levels);
    }
    return total / polls;
}

void BM_GetLevelsSteadyAgainstChanging(benchmark::State& state) {
    double steady = 0, changing = 0;
    // The two results are overwritten and not summed, so the counters show the last iteration.
    for (auto _ : state) {
        steady = PollSeconds(true, 2000);
        changing = PollSeconds(false, 2000);
    }
    state.counters["steady_ns"] = steady * 1e9;
    state.counters["changing_ns"] = changing * 1e9;
    state.counters["ratio"] = steady / changing;
}
BENCHMARK(BM_GetLevelsSteadyAgainstChanging)->Iterations(3)->Unit(benchmark::kMillisecond);

// 1 ms frames into one-page blocks: a block changes hands about every 11 buffers.
void BM_MeterSampleWhileHistoryWrites(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/meter_bench_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a zero.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back(0);
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string f(folder.data());
    std::u16string wide(f.begin(), f.end());
    double worst = 0, median = 0;
    for (auto _ : state) {
        // A new rig for each iteration, so no history carries over. With 1 ms frames, each 5.8 ms
        // buffer completes several of them.
        Rig rig(1, 10000);
        rig.server->StartRecording(2, 1, 1, wide.c_str());
        rig.server->BeginCapture(-1, nullptr);
        std::vector<double> times;
        // Room for all the times up front, so the vector never reallocates between measurements.
        times.reserve(20000);
        for (int i = 0; i < 20000; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            rig.Buffer();
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        rig.server->EndCapture(nullptr);
        std::sort(times.begin(), times.end());
        worst = times.back();
        // Taken from the sorted times, the upper of the two middle values: index 10,000 of 20,000.
        median = times[times.size() / 2];
        rig.server->StopRecording();
    }
    // Runs after the loop, when each rig has stopped recording into the folder.
    std::string cleanup = "rm -rf " + f;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", f.c_str());
    state.counters["worst_us"] = worst * 1e6;
    state.counters["median_us"] = median * 1e6;
    state.counters["ratio"] = worst / median;
}
BENCHMARK(BM_MeterSampleWhileHistoryWrites)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
