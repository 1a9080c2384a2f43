// Mix scheduler cycles over a graph of stand-in nodes (the scheduler tests' graph: N track buses
// with a pass-through bin, a main output and two sends each, two project buses, an output bus
// and a renderer that keeps nothing), stereo at 48 kHz, at 64 and 256 frames with 1, 2, 4 and 8
// threads (the render thread plus workers, pinned to that many processors), without and with a stand-in effect on each
// track: a 4-section low-pass cascade per channel from the filter designer, run in the track's job
// before its bus. Prints per case the 99th-percentile and the largest cycle time as a fraction of
// the buffer's real duration, and the median against the same graph delivered inline on one
// thread, measured in the same run. The curve: per buffer length and thread count, the most
// tracks (with the effect) whose 99th-percentile cycle stays below the buffer's duration, the
// largest cycle there, and that count against the inline delivery's. Each case runs routed by
// render plans, as the program's graph is, and by the buses' own input lists; the goal: the
// planned graph on two processors at 64 frames holds 128 tracks.
// Beside it: the offline mixdown of 32 tracks of 60 s (24-bit stereo WAVs, through the topology
// manager's track buses and output bus into a 24-bit WAV) against sox -m of the same files in
// the same run, and saving and loading a graph of 500 buses against copying its bytes through
// the same kind of stream.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/engine/FilterDesigner.h"
#include "bench/BenchGoal.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"
#include "tests/support/GraphMixdown.h"

namespace {

constexpr double kRate = 48000.0;

constexpr int kSections = 4;
constexpr int kChannels = 2;

std::map<std::tuple<long, long, long, long>, double> g_inlineMedian;  // (frames, tracks, effect, planned) -> ns

// The track source with, optionally, the effect stand-in: each track's data runs through its own
// cascade (state kept across cycles) into the track's scratch, then to the track bus. Each track
// is one job per cycle, so its state and scratch are never shared between threads.
class EffectTracks final : public IMixTrackStreams {
public:
    EffectTracks(schedtest::MixGraph& graph, int tracks, DWORD frames, bool effect)
        : m_graph(graph), m_frames(frames), m_effect(effect),
          m_state(size_t(tracks) * kChannels * kSections * 2, 0.0),
          m_scratch(size_t(tracks), std::vector<float>(size_t(frames) * kChannels)) {}

    bool Design() {
        const FilterRequest request = {1, 1, 8000, 8000, kSections, 0, -96};
        if (!m_designer.DesignFilter(DWORD(kRate), request) || m_designer.SectionCount() != kSections) return false;
        return true;
    }

    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        if (!m_effect) return m_graph.DeliverStream(words, scheduler);
        const int t = int(words[0]);
        std::vector<float>& out = m_scratch[size_t(t)];
        const float* in = m_graph.Data(t, int(words[1]));
        for (int c = 0; c < kChannels; ++c) {
            const float* src = in + c;
            for (int k = 0; k < kSections; ++k) {
                double* w = &m_state[((size_t(t) * kChannels + size_t(c)) * kSections + size_t(k)) * 2];
                Run(m_designer.Sections()[k], w, out.data() + c, src);
                src = out.data() + c;
            }
        }
        IMediaSample* s = mixtest::MakeFloatSample(m_graph.rig.engine, out.data(), m_frames, kChannels);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = m_graph.delivery.DeliverInput(m_graph.trackBuses[size_t(t)], 0, s, scheduler);
        s->Release();
        if (FAILED(hr)) m_graph.failures.fetch_add(1);
        return hr;
    }

    // One engine buffer. Through the scheduler the graph's own cycle posts the jobs that reach this
    // source; inline, the tracks come through here.
    HRESULT Cycle(CMixSchedule* scheduler, int tracks, int cycle) {
        if (scheduler) return m_graph.Cycle(scheduler, cycle);
        // A planned graph routes nothing before its cycle has taken the plan.
        if (m_graph.m_planned) m_graph.delivery.BeginCycle();
        for (int t = 0; t < tracks; ++t) {
            const DWORD words[5] = {DWORD(t), DWORD(cycle), 0, 0, 0};
            HRESULT hr = DeliverStream(words, nullptr);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    MixScheduleServices Services() {
        MixScheduleServices s = m_graph.Services();
        s.trackStreams = this;
        return s;
    }

private:
    // y[n] = g (x[n] + b1 x[n-1] + b2 x[n-2]) + a1 y[n-1] + a2 y[n-2], direct form II, on one
    // channel of the interleaved stereo buffer.
    void Run(const FilterSection& f, double* w, float* dst, const float* src) const {
        double s1 = w[0], s2 = w[1];
        for (DWORD i = 0; i < m_frames; ++i) {
            const double v = double(src[size_t(i) * kChannels]) + f.a1 * s1 + f.a2 * s2;
            dst[size_t(i) * kChannels] = float((v + f.b1 * s1 + f.b2 * s2) * f.g);
            s2 = s1;
            s1 = v;
        }
        w[0] = s1;
        w[1] = s2;
    }

    schedtest::MixGraph& m_graph;
    DWORD m_frames;
    bool m_effect;
    CFilterDesigner m_designer;
    std::vector<double> m_state;
    std::vector<std::vector<float>> m_scratch;
};

// The calling thread on its first n allowed processors while in scope; threads it starts inherit
// that, so the scheduler's worker cap follows too.
class Pinned {
public:
    explicit Pinned(int n) {
        CPU_ZERO(&m_saved);
        m_ok = n > 0 && sched_getaffinity(0, sizeof(m_saved), &m_saved) == 0;
        if (!m_ok) return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        m_ok = sched_setaffinity(0, sizeof(set), &set) == 0;
    }
    ~Pinned() {
        if (m_ok) sched_setaffinity(0, sizeof(m_saved), &m_saved);
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    cpu_set_t m_saved;
    bool m_ok = false;
};

// Cycle times of one graph, in ns, sorted; empty when a cycle failed.
struct CycleTimes {
    std::vector<double> ns;
    int threads = 1;  // the render thread plus the workers it got
    std::string error;
    double Buffer(DWORD frames) const { return 1e9 * frames / kRate; }
    double Median() const { return ns[ns.size() / 2]; }
    double P99() const { return ns[ns.size() * 99 / 100]; }
    double Largest() const { return ns.back(); }
};

// `cycles` cycles of `tracks` tracks after a warm-up, threads 0 delivering inline without a
// scheduler; each cycle timed on its own.
CycleTimes Measure(DWORD frames, int threads, int tracks, bool effect, int cycles, bool planned) {
    CycleTimes times;
    schedtest::MixGraph graph(tracks, frames, 1, false, tracks * 8 + 256, planned);
    EffectTracks source(graph, tracks, frames, effect);
    if (!source.Design()) {
        times.error = "no filter";
        return times;
    }
    Pinned pinned(std::max(threads, 1));
    // The timing thread stands for the engine's render thread, at the workers' priority.
    schedtest::TimeCritical renderThread;
    std::unique_ptr<CMixSchedule> scheduler;
    if (threads > 0) {
        scheduler.reset(new CMixSchedule(source.Services()));
        if (threads > 1 && FAILED(scheduler->StartWorkers(threads - 1))) {
            times.error = "no workers";
            return times;
        }
    }
    // Fewer processors than asked for cap the workers: the case then runs with what it got.
    times.threads = scheduler ? 1 + int(scheduler->WorkerCount()) : 1;
    times.ns.reserve(size_t(cycles));
    int cycle = 0;
    HRESULT result = S_OK;
    for (int warm = 0; warm < 32 && SUCCEEDED(result); ++warm) result = source.Cycle(scheduler.get(), tracks, cycle++);
    for (int c = 0; c < cycles && SUCCEEDED(result); ++c) {
        const auto t0 = std::chrono::steady_clock::now();
        result = source.Cycle(scheduler.get(), tracks, cycle++);
        times.ns.push_back(
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
    scheduler.reset();
    if (FAILED(result) || graph.failures.load() != 0) {
        times.error = "cycles failed";
        times.ns.clear();
    }
    std::sort(times.ns.begin(), times.ns.end());
    return times;
}

// range(0) frames, range(1) threads (0: inline, no scheduler), range(2) tracks, range(3) effect,
// range(4) routed by render plans (as the program's graph is) or by the buses' own lists.
void BM_GraphCycle(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    const int threads = int(state.range(1));
    const int tracks = int(state.range(2));
    const bool effect = state.range(3) != 0;
    const bool planned = state.range(4) != 0;
    CycleTimes times;
    for (auto _ : state) times = Measure(frames, threads, tracks, effect, 2000, planned);
    if (times.ns.empty()) {
        state.SkipWithError(times.error.c_str());
        return;
    }
    const double buffer = times.Buffer(frames);
    const std::tuple<long, long, long, long> key{long(frames), long(tracks), long(effect), long(planned)};
    if (threads == 0) g_inlineMedian[key] = times.Median();
    const double inlineMedian = g_inlineMedian[key];
    const double vsInline = inlineMedian > 0 ? times.Median() / inlineMedian : 0.0;
    state.counters["p99_of_buffer"] = times.P99() / buffer;
    state.counters["max_of_buffer"] = times.Largest() / buffer;
    state.counters["median_vs_inline"] = vsInline;
    std::printf("%3d tracks%s %3u frames%s %s%d thread%s: p99 %.3f max %.3f of the buffer, median %.2f x inline\n",
                tracks, effect ? " +fx" : "", unsigned(frames), planned ? " planned" : "", threads == 0 ? "inline " : "", times.threads,
                times.threads > 1 ? "s" : "", times.P99() / buffer, times.Largest() / buffer, vsInline);
}

void Cases(benchmark::internal::Benchmark* b) {
    for (long frames : {64, 256})
        for (long tracks : {16, 64, 128})
            for (long effect : {0, 1})
                for (long planned : {1, 0})
                    for (long threads : {0, 1, 2, 4, 8}) b->Args({frames, threads, tracks, effect, planned});
}

BENCHMARK(BM_GraphCycle)->Apply(Cases)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The curve: the most tracks a buffer holds -------------------------------------------------

// The job ring holds 512 jobs and every track posts one per cycle: the search stops below that.
constexpr int kCurveCap = 480;
constexpr int kCurveCycles = 400;
std::map<std::pair<long, long>, int> g_inlineMost;  // (frames, planned) -> tracks
// The program's graph (planned) on two processors at 64 frames holds this many tracks.
constexpr int kTwoCoreGoal = 128;

// range(0) frames, range(1) threads (0: inline), range(2) planned. With the effect stand-in on every track: the most
// tracks whose 99th-percentile cycle stays below the buffer's duration (doubling from 8, then
// halving the gap down to 4 tracks), the largest cycle at that count, and the count against the
// inline delivery's on one thread.
void BM_TrackCurve(benchmark::State& state) {
    const DWORD frames = DWORD(state.range(0));
    const int threads = int(state.range(1));
    const bool planned = state.range(2) != 0;
    int most = 0, failedAt = 0, ran = 1;
    double largest = 0, p99 = 0;
    std::string error;
    auto fits = [&](int tracks) {
        const CycleTimes t = Measure(frames, threads, tracks, true, kCurveCycles, planned);
        if (t.ns.empty()) {
            error = t.error;
            return false;
        }
        ran = t.threads;
        const bool ok = t.P99() < t.Buffer(frames);
        if (ok && tracks > most) {
            most = tracks;
            largest = t.Largest() / t.Buffer(frames);
            p99 = t.P99() / t.Buffer(frames);
        }
        return ok;
    };
    for (auto _ : state) {
        most = failedAt = 0;
        for (int n = 8;; n = std::min(2 * n, kCurveCap)) {
            if (!fits(n)) {
                failedAt = n;
                break;
            }
            if (n == kCurveCap) break;
        }
        if (failedAt == 0) failedAt = kCurveCap + 1;  // the cap held
        for (int lo = most, hi = failedAt; error.empty() && hi - lo > 4;) {
            const int mid = (lo + hi) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::pair<long, long> key{long(frames), long(planned)};
    if (threads == 0) g_inlineMost[key] = most;
    const int inlineMost = g_inlineMost[key];
    state.counters["most_tracks"] = most;
    state.counters["max_of_buffer"] = largest;
    state.counters["tracks_vs_inline"] = inlineMost > 0 ? double(most) / inlineMost : 0.0;
    if (planned && frames == 64 && threads == 2) benchgoal::Report(state, double(most) / kTwoCoreGoal, 1.0);
    std::printf("curve %3u frames%s %s%d thread%s: %s%d tracks +fx below the buffer (p99 %.3f, largest cycle %.3f of "
                "the buffer), %.2f x the inline count\n",
                unsigned(frames), planned ? " planned" : "", threads == 0 ? "inline " : "", ran, ran > 1 ? "s" : "",
                failedAt > kCurveCap ? "at least " : "", most, p99, largest,
                inlineMost > 0 ? double(most) / inlineMost : 0.0);
}

void CurveCases(benchmark::internal::Benchmark* b) {
    for (long frames : {64, 256})
        for (long planned : {1, 0})
            for (long threads : {0, 1, 2, 4, 8}) b->Args({frames, threads, planned});
}

BENCHMARK(BM_TrackCurve)->Apply(CurveCases)->Iterations(1)->Unit(benchmark::kSecond);

// ---- Offline mixdown against sox ------------------------------------------------------------

constexpr int kMixTracks = 32;
constexpr int kMixSeconds = 60;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The tracks, made once with sox in a folder of their own (removed at exit).
struct MixFiles {
    MixFiles() {
        char pattern[] = "/tmp/graph_bench_XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        ok = true;
        for (int t = 0; t < kMixTracks && ok; ++t) {
            names.push_back(dir + "/t" + std::to_string(t) + ".wav");
            faders.push_back(0.4f + 0.01f * float(t));
            const std::string command = "sox -n -r 44100 -b 24 -c 2 '" + names.back() + "' synth " +
                                        std::to_string(kMixSeconds) + " sine " + std::to_string(100 + 37 * t) +
                                        " pinknoise vol 0.02 2>/dev/null";
            ok = std::system(command.c_str()) == 0;
        }
    }
    ~MixFiles() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
    bool ok = false;
    std::vector<std::string> names;
    std::vector<float> faders;
};

MixFiles& TheMixFiles() {
    static MixFiles files;
    return files;
}

// Both sides read the files, mix at the faders' gains and write a 24-bit WAV; the graph's side is
// also timed in its parts (reading and converting the files, the mix through the graph, writing),
// so that the mix itself can be held against sox's whole run too. range(0) workers, range(1) the
// frames per cycle.
void BM_OfflineMixdown(benchmark::State& state) {
    MixFiles& files = TheMixFiles();
    if (!files.ok) {
        state.SkipWithError("sox could not make the tracks");
        return;
    }
    const DWORD block = DWORD(state.range(1));
    double graph = 0, sox = 0, reading = 0, mixing = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        graphmixdown::Mixdown d;
        d.workers = int(state.range(0));
        d.block = block;
        std::string error;
        for (int t = 0; t < kMixTracks; ++t) {
            graphmixdown::Track track;
            track.file = files.names[size_t(t)];
            track.fader = files.faders[size_t(t)];
            if (!graphmixdown::LoadTrack(&track, &d.rate, &error)) break;
            d.tracks.push_back(std::move(track));
        }
        reading += Seconds(t0);
        const auto m0 = std::chrono::steady_clock::now();
        topotest::Rig rig(1, LONG(block));
        std::vector<float> mix;
        const bool mixed = d.tracks.size() == size_t(kMixTracks) && graphmixdown::Render(rig, d, &mix, &error) == 0;
        mixing += Seconds(m0);
        if (!mixed || !graphmixdown::Save24(files.dir + "/graph.wav", mix, d.rate)) {
            state.SkipWithError(("graph mixdown failed: " + error).c_str());
            return;
        }
        graph += Seconds(t0);
        std::string command = "sox -D -m";
        for (int t = 0; t < kMixTracks; ++t) {
            char gain[48];
            std::snprintf(gain, sizeof gain, " -v %.9g '", double(FaderPositionToGain(files.faders[size_t(t)])));
            command += gain + files.names[size_t(t)] + "'";
        }
        command += " -b 24 '" + files.dir + "/sox.wav' 2>/dev/null";
        t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox -m failed");
            return;
        }
        sox += Seconds(t0);
    }
    state.counters["graph_s"] = graph;
    state.counters["mix_s"] = mixing;
    state.counters["reading_s"] = reading;
    state.counters["sox_s"] = sox;
    state.counters["sox_over_graph"] = graph > 0 ? sox / graph : 0.0;
    state.counters["sox_over_mix"] = mixing > 0 ? sox / mixing : 0.0;
    std::printf("offline mixdown, %d tracks x %d s, %d workers, %u frames a cycle: graph %.2f s (reading %.2f s, "
                "mixing %.2f s, writing %.2f s), sox -m %.2f s: the whole %.2f x and the mix alone %.2f x sox's "
                "speed\n",
                kMixTracks, kMixSeconds, int(state.range(0)), unsigned(block), graph, reading, mixing,
                graph - reading - mixing, sox, graph > 0 ? sox / graph : 0.0, mixing > 0 ? sox / mixing : 0.0);
}

BENCHMARK(BM_OfflineMixdown)
    ->Args({0, 256})
    ->Args({3, 256})
    ->Args({0, 2048})
    ->Args({3, 2048})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// ---- Saving and loading 500 buses ----------------------------------------------------------

// 400 track buses, each with a send, into 100 project buses, which feed the main output.
void Populate500(CTopologyManager& m) {
    const LONG main = topotest::MainBus(m);
    std::vector<LONG> projects;
    for (int p = 0; p < 100; ++p) {
        const LONG id = topotest::NewBus(m, 0, 0);
        LONG in = 0;
        m.BusObject(main)->AddInputStream(&in);
        m.Connect(id, m.BusObject(id)->Outputs()[0].streamId, main, in);
        projects.push_back(id);
    }
    for (int t = 0; t < 400; ++t) {
        const LONG id = topotest::NewBus(m, 1, 1);
        CAudioBus* bus = m.BusObject(id);
        LONG send = 0, in = 0;
        bus->AddOutputStream(&send);
        CAudioBus* target = m.BusObject(projects[size_t(t % 100)]);
        target->AddInputStream(&in);
        m.Connect(id, bus->Outputs()[0].streamId, projects[size_t(t % 100)], in);
        target = m.BusObject(projects[size_t((t + 1) % 100)]);
        target->AddInputStream(&in);
        m.Connect(id, send, projects[size_t((t + 1) % 100)], in);
    }
}

void BM_SaveLoad500Buses(benchmark::State& state) {
    topotest::Rig rig(2);
    std::unique_ptr<CTopologyManager> m = rig.Make();
    if (!m) {
        state.SkipWithError("no graph");
        return;
    }
    Populate500(*m);
    double work = 0, copy = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        HRESULT saved = E_FAIL;
        const std::vector<BYTE> image = topotest::Save(*m, &saved);
        std::unique_ptr<CTopologyManager> loaded = rig.Make();
        const HRESULT hr = loaded ? topotest::Load(*loaded, image) : E_FAIL;
        work += Seconds(t0);
        if (FAILED(saved) || FAILED(hr) || loaded->Graph().buses.size() != m->Graph().buses.size()) {
            state.SkipWithError("save or load failed");
            return;
        }
        bytes = image.size();
        // The reference: the same bytes written to and read back from the same kind of stream.
        t0 = std::chrono::steady_clock::now();
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        ULONG n = 0;
        stream->Write(image.data(), ULONG(image.size()), &n);
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::vector<BYTE> back(image.size());
        stream->Read(back.data(), ULONG(back.size()), &n);
        stream->Release();
        copy += Seconds(t0);
        benchmark::DoNotOptimize(back.data());
    }
    const double runs = double(state.iterations());
    state.counters["save_load_ms"] = 1e3 * work / runs;
    state.counters["vs_stream_copy"] = copy > 0 ? work / copy : 0.0;
    std::printf("500 buses (%zu bytes): save and load %.2f ms, %.0f x copying the bytes through a stream\n", bytes,
                1e3 * work / runs, copy > 0 ? work / copy : 0.0);
}

BENCHMARK(BM_SaveLoad500Buses)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
