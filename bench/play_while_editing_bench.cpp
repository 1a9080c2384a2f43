// The play thread's windows and live echo while the UI thread edits the playing clip and the
// tempo map as fast as it can, beside the same with no edits, in the same run. A play thread pumps
// windows of 960 ticks over a 16-track project through the real playback pump; an input thread
// echoes one message at a time through the pump's queues (into the core's delayed table, as the
// timer pass hands input over); the UI thread, in the editing half, draws a note into the playing
// clip and erases it, publishing each edit as the idle does, and sets and deletes tempo changes.
// Counters: p99 and max in microseconds of a window and of an echo, quiet and editing, the
// editing figures as ratios of the quiet ones, and the editing ones as shares of their thread's
// period (the pump's 20 ms interval, the core's 1 ms timer pass). Goal: every editing p99 and max
// within 1.5 times the quiet one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchSmfProject.h"
#include "bench/JitterArrivals.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqCore.h"
#include "tests/model/FakeStripParts.h"
#include "tests/support/NullSeqCore.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 16;
constexpr LONG kSongTicks = 38400;
constexpr LONG kWindow = 960;
constexpr size_t kWindows = 4000;   // per half
constexpr size_t kEchoes = 40000;   // per half
constexpr double kPumpPeriodUs = 20000;
constexpr double kTimerPeriodUs = 1000;

CEvent Note(LONG tick, int key, DWORD duration) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE));
    e.SetKey(key);
    e.data2 = 100;
    e.SetTicks(tick);
    e.SetDuration(duration);
    return e;
}

// Hardware ports 0..3; no synths or routers.
class Ports final : public IPumpPorts {
public:
    HMIDIOUT GetHardwareOutput(CSeq*, LONG port) override {
        return port >= 0 && port < 4 ? reinterpret_cast<HMIDIOUT>(static_cast<uintptr_t>(0x100 + port)) : nullptr;
    }
    BOOL IsHardwarePort(CSeq*, LONG port) override { return port >= 0 && port < 4; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsRouterPort(CSeq*, LONG) override { return FALSE; }
};

// Track 0 has an effect that passes everything through, so that it takes part in echo.
class PassPlugIns final : public IPumpPlugIns {
public:
    LONG GetTrackEffectCount(CSeq*, LONG trackId) override { return trackId == 0 ? 1 : 0; }
    BOOL ProcessTrackEffects(CSeq*, LONG, LONG, LONG, CPumpEventQueue* in, CPumpEventQueue* out) override {
        for (int i = 0; i < in->GetCount(); ++i) out->Add(in->At(i));
        return TRUE;
    }
    BOOL HasSynth(CSeq*, LONG) override { return FALSE; }
    BOOL SynthWantsRunningTime(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverToSynth(CSeq*, LONG, const CPumpEventQueue&, LONG) override { return FALSE; }
    LONG GetEarliestSynthTime(CSeq*) override { return -1; }
    void FlushSynthQueues(CSeq*) override {}
    void ShiftSynthQueues(CSeq*, LONG) override {}
    BOOL HasTailingSynth(CSeq*) override { return FALSE; }
    void NotifyTransport(CSeq*, int, LONG, LONG, DWORD) override {}
    BOOL ProcessTrackInput(CSeq*, LONG, CMidiDataQueue* in, CMidiDataQueue* out) override {
        for (int i = 0; i < in->Count(); ++i) {
            const MfxData2* m = in->Item(i);
            out->AddMessage(m->time, m->message, m->port);
        }
        return TRUE;
    }
    BOOL SynthAcceptsLiveInput(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverLiveInput(CSeq*, LONG, CMidiDataQueue*, LONG) override { return FALSE; }
};

class NoSysx final : public IPendingSysxSink {
public:
    BOOL AddBank(LONG, LONG) override { return TRUE; }
    BOOL AddMciCommand(LONG, const CEvent&) override { return TRUE; }
    BOOL AddMessage(LONG, LONG, const BYTE*, DWORD) override { return TRUE; }
    BOOL IsEmpty() override { return TRUE; }
    void Clear() override {}
    void BeginLoopPass() override {}
};

class NoEchoHost final : public IPumpEchoHost {
public:
    LONG GetCurrentTrackId() override { return -1; }
    BOOL IsAlwaysEchoCurrentTrack() override { return FALSE; }
    BOOL IsEchoPlugInInputToAllTracks() override { return FALSE; }
};

// The core as the pump and echo reach it: what echo schedules is counted, nothing kept.
class CountingCore final : public IdleSeqCore {
public:
    void ScheduleShortMsgs(int count, const SeqDelayedMsg*) override {
        scheduled.fetch_add(count, std::memory_order_relaxed);
    }
    std::atomic<long> scheduled{0};
};

// What the play and echo threads call and write, each on cache lines of its own and away from the
// UI thread's stack: a stand-in sharing a line with the editing loop's locals stalls the echo on
// every edit (the line moves between cores), which the program's own objects never do.
struct alignas(64) RealTimeParts {
    alignas(64) CountingCore core;
    alignas(64) Ports ports;
    alignas(64) PassPlugIns plugIns;
    alignas(64) NoSysx sysx;
    alignas(64) NoEchoHost echoHost;
};

// One thread's timings of both halves.
struct alignas(64) Timings {
    std::vector<double> us[2];
};

struct Figures {
    double p99 = 0, max = 0;
};

Figures Of(const std::vector<double>& us) {
    Figures f;
    f.p99 = jitterbench::Percentile(us, 0.99);
    f.max = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    return f;
}

// A project of the model tests' stand-ins whose strips echo the open inputs 0 and 1.
struct Project {
    Project() {
        stripLink.inputDevices = {0, 1};
        services.engineObjects = &eng;
        services.hostParts = &hosts;
        services.stripLink = &stripLink;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    }
    ~Project() {
        if (seq) CSeq::Close(seq);
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    benchsmf::BenchEngineObjects eng;
    FakeHostFactory hosts;
    FakeStripLink stripLink;
    ProjectServices services;
    CSeq* seq = nullptr;
};

void BM_PlayAndEchoWhileEditing(benchmark::State& state) {
    Project project;
    CSeq* seq = project.seq;
    if (!seq) {
        state.SkipWithError("no project");
        return;
    }
    CStream* playing = nullptr;
    for (int t = 0; t < kTracks; ++t) {
        CTrack* track = CTrack::Create(seq, t, t % 4, 0);
        if (!track) {
            state.SkipWithError("no track");
            return;
        }
        project.eng.topology.order.push_back(t);
        CStream* clip = CStream::Create(track, 8, CStream::kListedClip);
        if (!clip) {
            state.SkipWithError("no clip");
            return;
        }
        clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(kSongTicks) * 65536), 0);
        for (LONG tick = t * 4; tick < kSongTicks; tick += 60) clip->AppendEvent(Note(tick, 48 + t, 30));
        if (t == 0) playing = clip;
    }
    CStrip& strip = playing->GetTrack()->GetStrip();
    strip.SetInputEcho(1);
    if (!strip.GetInputFilter()) {
        state.SkipWithError("no input filter");
        return;
    }
    strip.GetInputFilter()->SetChannelMask(0, 0x0001);

    auto parts = std::make_unique<RealTimeParts>();
    PumpServices services;
    services.core = &parts->core;
    services.ports = &parts->ports;
    services.plugIns = &parts->plugIns;
    services.pendingSysx = &parts->sysx;
    services.echo = &parts->echoHost;
    auto player = std::make_unique<CPlaybackPump>(services);
    CPlaybackPump& pump = *player;
    pump.SetProject(seq);
    CPumpQueues& queues = pump.GetQueues();
    queues.SetProject(seq);
    queues.RefreshEchoTracks(seq);
    queues.RefreshPlayedClips(seq, TRUE);
    CMidiDataQueue* input = new CMidiDataQueue(16);
    // A message alone in its input pass comes at the pass's own tick, as the live input hands it.
    input->AddMessage(480, 0x403C90, 0);
    CTempoMap* tempo = seq->GetTempoMap();
    auto block = std::make_unique<SeqPlayBuffer>();

    auto windowTimes = std::make_unique<Timings>(), echoTimes = std::make_unique<Timings>();
    std::vector<double>* windowUs = windowTimes->us;
    std::vector<double>* echoUs = echoTimes->us;
    for (int h = 0; h < 2; ++h) {
        windowUs[h].reserve(kWindows);
        echoUs[h].reserve(kEchoes);
    }
    long edits = 0;
    for (auto _ : state) {
        for (int half = 0; half < 2; ++half) {
            const bool editing = half == 1;
            std::atomic<bool> playDone{false}, echoDone{false};
            // The readers capture what they use by value: read through references, the UI thread's
            // stack (its editing locals beside them) would be read on every window and echo.
            std::thread play([player = &pump, buffer = block.get(), times = &windowUs[half], done = &playDone] {
                LONG start = 0;
                for (size_t w = 0; w < kWindows; ++w) {
                    buffer->startTick = start;
                    buffer->endTick = start + kWindow;
                    buffer->word1 = start == 0 ? 1 : 0;
                    buffer->wrap = 0;
                    buffer->word2 = 0;
                    const Clock::time_point t0 = Clock::now();
                    player->PumpEvents(buffer, FALSE);
                    times->push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                    start = (start + kWindow) % kSongTicks;
                }
                done->store(true, std::memory_order_release);
            });
            std::thread echo([echoes = &queues, input, times = &echoUs[half], done = &echoDone] {
                for (size_t e = 0; e < kEchoes; ++e) {
                    const Clock::time_point t0 = Clock::now();
                    echoes->EchoInput(input, 480, nullptr);
                    times->push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
                done->store(true, std::memory_order_release);
            });
            // The UI thread: edits as fast as it can while either reader runs, or waits for them.
            ITimeConvert* conv = playing->GetAbsoluteStart().PeekConverter();
            for (LONG i = 0; !playDone.load(std::memory_order_acquire) || !echoDone.load(std::memory_order_acquire);
                 ++i) {
                if (!editing) {
                    std::this_thread::yield();
                    continue;
                }
                const LONG tick = 30 + (i * 7 % 640) * 60;
                CEvent note = Note(tick, 72, 20);
                const LONG at = playing->UpperBoundTicks(CXTime(conv, static_cast<LONGLONG>(tick) * 65536));
                if (playing->AddEvent(at, &note, 0) == S_OK) {
                    queues.RefreshPlayedClips(seq);
                    playing->RemoveEvents(at, 1);
                    queues.RefreshPlayedClips(seq);
                }
                TempoEntry entry{};
                MakeTempoEntry(&entry, 960 * (1 + i % 8), 9000 + (i % 50) * 100);
                LONG index = -1;
                if (tempo && tempo->SetTempoEntry(seq, entry, &index)) tempo->DeleteEntryAt(seq, index);
                ++edits;
            }
            play.join();
            echo.join();
        }
    }
    input->Release();

    const Figures quietWindow = Of(windowUs[0]), editWindow = Of(windowUs[1]);
    const Figures quietEcho = Of(echoUs[0]), editEcho = Of(echoUs[1]);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["window_p99_us"] = editWindow.p99;
    state.counters["window_max_us"] = editWindow.max;
    state.counters["quiet_window_p99_us"] = quietWindow.p99;
    state.counters["quiet_window_max_us"] = quietWindow.max;
    state.counters["echo_p99_us"] = editEcho.p99;
    state.counters["echo_max_us"] = editEcho.max;
    state.counters["quiet_echo_p99_us"] = quietEcho.p99;
    state.counters["quiet_echo_max_us"] = quietEcho.max;
    const double worst = std::max({ratio(editWindow.p99, quietWindow.p99), ratio(editWindow.max, quietWindow.max),
                                   ratio(editEcho.p99, quietEcho.p99), ratio(editEcho.max, quietEcho.max)});
    state.counters["window_p99_ratio"] = ratio(editWindow.p99, quietWindow.p99);
    state.counters["window_max_ratio"] = ratio(editWindow.max, quietWindow.max);
    state.counters["echo_p99_ratio"] = ratio(editEcho.p99, quietEcho.p99);
    state.counters["echo_max_ratio"] = ratio(editEcho.max, quietEcho.max);
    state.counters["window_max_of_period"] = editWindow.max / kPumpPeriodUs;
    state.counters["echo_max_of_period"] = editEcho.max / kTimerPeriodUs;
    state.counters["edits"] = static_cast<double>(edits);
    state.counters["scheduled"] = static_cast<double>(parts->core.scheduled.load());
    state.counters["goal"] = 1.5;
    // Lower is better: met when no editing figure is above 1.5 times its quiet one.
    benchgoal::Met(state, worst <= 1.5);
}
BENCHMARK(BM_PlayAndEchoWhileEditing)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
