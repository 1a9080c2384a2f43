// Jitter of note times through the whole project path: a project of 16 tracks (10,000 notes in
// all) played by the internal timer manager, whose play thread fills the core's windows through
// the playback pump and its per-track queues; the core plays them on its 1 ms multimedia timer on
// the real clock to the virtual MIDI output. Output 0 loops back into input 0, whose callback
// stamps each note-on with the monotonic clock. The same run first measures the bare core (play
// buffers written directly, as bench/midi_jitter_bench.cpp does) as the reference. Jitter is a
// note's lag behind its ideal time less the median lag, in microseconds; the goal for the
// project path is a 99th percentile of at most 500 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/JitterArrivals.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Sync.h"
#include "seqengine/PlayThread.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqTimerProject.h"
#include "seqengine/SysxBank.h"
#include "seqengine/TimerManager.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/support/NullSeqCore.h"

namespace {

using jitterbench::Arrivals;
using jitterbench::Clock;
using jitterbench::OnInput;
using jitterbench::Percentile;

constexpr int kNotes = 10000;
constexpr int kTracks = 16;
constexpr LONG kSpacing = 6;  // ticks between notes, over all tracks
constexpr LONG kDuration = 4;
constexpr int kBareRuns = 5;
constexpr int kBareNotesPerRun = kNotes / kBareRuns;  // one play buffer holds them

struct NoHost : NullSeqHost {};

struct Jitter {
    double median = 0, p99 = 0, max = 0, lagMedian = 0;
    size_t notes = 0;
};
// Each run's lags against that run's median lag: a run whose clock started late shifts all its
// notes alike, which is start-up delay, not jitter.
Jitter Summarise(const std::vector<std::vector<double>>& runs) {
    Jitter j;
    std::vector<double> d, medians;
    for (const std::vector<double>& lags : runs) {
        if (lags.empty()) continue;
        const double m = Percentile(lags, 0.5);
        medians.push_back(m);
        for (double l : lags) d.push_back(std::fabs(l - m));
    }
    j.notes = d.size();
    j.lagMedian = Percentile(medians, 0.5);
    j.median = Percentile(d, 0.5);
    j.p99 = Percentile(d, 0.99);
    j.max = d.empty() ? 0 : *std::max_element(d.begin(), d.end());
    return j;
}

void WaitArrivals(const Arrivals& a, size_t want, Clock::time_point deadline) {
    while (a.count.load(std::memory_order_acquire) < want && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// ---- The bare core ---------------------------------------------------------------------------

// 125 beats per minute at 960 ticks a quarter: two ticks a millisecond.
double BareTickUs(LONG tick) { return tick * 500.0; }

bool RunBareCore(ISeqCore* core, HMIDIOUT out, Arrivals& arrivals, std::vector<std::vector<double>>* runs, size_t* lost) {
    SeqSyncRecord record;
    for (int run = 0; run < kBareRuns; ++run) {
        arrivals.count.store(0);
        SeqPlayBuffer* b = core->GetPlayBuffer(0);
        b->readIndex = b->writeIndex = 0;
        for (int i = 0; i < kBareNotesPerRun; ++i) {
            const DWORD key = 36 + static_cast<DWORD>(i % 48);
            b->entries[b->writeIndex++] = {static_cast<DWORD>(i * kSpacing), SeqPlayKindMsg(kPlayShortMsg, 0x400090 | key << 8),
                                           out, static_cast<DWORD>(kDuration), 1};
        }
        b->startTick = 0;
        b->endTick = kBareNotesPerRun * kSpacing + kDuration + 2;
        b->filled = 1;
        b->wrap = 0;
        if (!core->SelectSyncMode(0, record)) return false;
        core->SetTempo(12500);
        if (!core->PrepareStart(0)) return false;
        core->SelectPlayBuffer(0);
        const Clock::time_point origin = Clock::now();
        if (!core->BeginPlay(0)) return false;
        WaitArrivals(arrivals, kBareNotesPerRun,
                     origin + std::chrono::microseconds(static_cast<long long>(BareTickUs(b->endTick) + 2000000)));
        core->StopPlay();
        const size_t got = arrivals.count.load(std::memory_order_acquire);
        *lost += kBareNotesPerRun - got;
        std::vector<double>* lags = &runs->emplace_back();
        for (size_t i = 0; i < got; ++i) {
            const double at = std::chrono::duration<double, std::micro>(arrivals.times[i] - origin).count();
            lags->push_back(at - BareTickUs(static_cast<LONG>(i) * kSpacing));
        }
    }
    core->SelectPlayBuffer(-1);
    return true;
}

// ---- The project path --------------------------------------------------------------------------

class BenchEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

// Every port of the project plays on the one opened output.
class BenchPorts final : public IPumpPorts {
public:
    explicit BenchPorts(HMIDIOUT out) : m_out(out) {}
    HMIDIOUT GetHardwareOutput(CSeq*, LONG port) override { return port == 0 ? m_out : nullptr; }
    BOOL IsHardwarePort(CSeq*, LONG port) override { return port == 0; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsRouterPort(CSeq*, LONG) override { return FALSE; }

private:
    HMIDIOUT m_out;
};

// The engine transport around the manager: busy while playing; its windows go to the pump.
class BenchTransport final : public ITimerTransport {
public:
    explicit BenchTransport(CPlaybackPump* pump) : m_pump(pump) {}
    BOOL IsSequencerBusy() override { return busy.load(); }
    BOOL PumpPlaybackWindow(SeqPlayBuffer* w) override { return m_pump->PumpEvents(w, FALSE); }
    CTimerManager* GetCurrentTimerManager() override { return current; }
    void ClearCountInFlag() override {}
    BOOL IsRecording() override { return FALSE; }
    void MmcLocate(LONG) override {}
    void MmcStop() override {}
    void MmcFollowLocate(LONG, BOOL) override {}
    BOOL BeginAutomationPlayback(LONGLONG) override { return TRUE; }
    void EndAutomationPlayback() override {}
    void RestoreTrackPlayState() override {}
    std::atomic<BOOL> busy{FALSE};
    CTimerManager* current = nullptr;

private:
    CPlaybackPump* m_pump;
};

class BenchPlayHost final : public IPlayThreadHost {
public:
    explicit BenchPlayHost(BenchTransport* t) : m_t(t) {}
    BOOL IsSequencerBusy() override { return m_t->IsSequencerBusy(); }
    CTimerManager* GetCurrentTimerManager() override { return m_t->current; }
    int GetPumpIntervalMsec() override { return 500; }
    DWORD PerformDueEvents() override { return INFINITE; }

private:
    BenchTransport* m_t;
};

CEvent BenchNote(LONG tick, int key, int velocity, DWORD duration, int channel) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE | channel));
    e.SetKey(key);
    e.data2 = static_cast<BYTE>(velocity);
    e.SetTicks(tick);
    e.SetDuration(duration);
    return e;
}

bool RunProject(ISeqCore* core, HANDLE pumpEvent, HMIDIOUT out, Arrivals& arrivals, std::vector<std::vector<double>>* runs,
                size_t* lost, std::string* error) {
    BenchEngineObjects eng;
    FakeHostFactory hosts;
    FakeStripLink stripLink;
    ProjectServices projectServices;
    projectServices.engineObjects = &eng;
    projectServices.hostParts = &hosts;
    projectServices.stripLink = &stripLink;
    CSeq* seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    bool ok = seq != nullptr;
    if (!ok) *error = "project not made";
    // 125 beats a minute, as the bare core plays: every note falls on a whole millisecond, so the
    // timer's own 1 ms steps add no spread to either figure.
    if (ok) {
        TempoEntry e;
        MakeTempoEntry(&e, 0, 12500);
        if (!seq->GetTempoMap()->SetTempoEntry(seq, e, nullptr)) {
            *error = "tempo not set";
            ok = false;
        }
    }
    // Note n sits on track n % 16 at n x 6 ticks: the tracks interleave into one even stream.
    for (LONG id = 0; ok && id < kTracks; ++id) {
        CTrack* t = CTrack::Create(seq, id, 0, 0);
        CStream* c = t ? CStream::Create(t, 8, CStream::kListedClip) : nullptr;
        if (!c) {
            *error = "track not made";
            ok = false;
            break;
        }
        eng.topology.order.push_back(id);
        c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(kNotes * kSpacing + 960) * 65536), 0);
        for (int n = id; n < kNotes; n += kTracks)
            c->AppendEvent(BenchNote(n * kSpacing, 36 + n % 48, 100, kDuration, static_cast<int>(id)));
    }
    if (ok) {
        CAbsentPumpPlugIns plugIns;
        CAbsentPendingSysx pending;
        BenchPorts ports(out);
        PumpServices ps;
        ps.core = core;
        ps.ports = &ports;
        ps.plugIns = &plugIns;
        ps.pendingSysx = &pending;
        CPlaybackPump pump(ps);
        pump.SetProject(seq);
        pump.SetFresh(TRUE);
        CSeqTimerProject project;
        project.SetProject(seq);
        BenchTransport transport(&pump);
        CAbsentTimerMedia media;
        TimerServices ts;
        ts.core = core->GetTimerFace();
        ts.project = &project;
        ts.transport = &transport;
        ts.media = &media;
        CTimerManagers managers(ts);
        CTimerManager* manager = managers.GetTimerManager(0);
        transport.current = manager;
        BenchPlayHost host(&transport);
        CPlayThread thread(&host, pumpEvent, FALSE);
        CTempoMap* tempo = seq->GetTempoMap();
        arrivals.count.store(0);
        manager->Prepare();
        if (!ts.core || !thread.Start(2, FALSE)) {
            *error = "timer face or play thread missing";
            ok = false;
        } else {
            transport.busy = TRUE;
            const Clock::time_point origin = Clock::now();
            if (!manager->Start(0, 0)) {
                *error = "timer manager did not start";
                ok = false;
            } else {
                thread.Resume();
                const double endUs = tempo->TicksToSamples(kNotes * kSpacing, 1000000);
                WaitArrivals(arrivals, kNotes, origin + std::chrono::microseconds(static_cast<long long>(endUs) + 3000000));
                thread.Suspend();
                transport.busy = FALSE;
                manager->Stop();
                const size_t got = arrivals.count.load(std::memory_order_acquire);
                *lost += kNotes - got;
                std::vector<double>* lags = &runs->emplace_back();
                for (size_t i = 0; i < got; ++i) {
                    const double at = std::chrono::duration<double, std::micro>(arrivals.times[i] - origin).count();
                    lags->push_back(at - tempo->TicksToSamples(static_cast<LONG>(i) * kSpacing, 1000000));
                }
                if (thread.HasFailed()) *error = "play thread failed";
            }
            thread.Stop();
        }
        pump.SetProject(nullptr);
    }
    if (seq) CSeq::Close(seq);
    return ok;
}

void BM_ProjectPumpJitter(benchmark::State& state) {
    // Settings from a scratch file that does not exist: every option at its default (1 ms).
    const jitterbench::MidiBenchSetup setup("pump_jitter");
    if (setup.Error()) {
        state.SkipWithError(setup.Error());
        return;
    }
    NoHost host;
    HANDLE pumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    Arrivals arrivals;
    arrivals.times.resize(kNotes);
    if (!pumpEvent || !core->Initialize(&host, pumpEvent, nullptr) || core->OpenMidiOut(&out, 0) != MMSYSERR_NOERROR ||
        midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(&OnInput), reinterpret_cast<DWORD_PTR>(&arrivals),
                   CALLBACK_FUNCTION) != MMSYSERR_NOERROR ||
        midiInStart(in) != MMSYSERR_NOERROR) {
        state.SkipWithError("sequencer core or MIDI devices failed to open");
        return;
    }
    core->SetTrackMuteBits(1, 0, 0);  // gives track 1 its play record
    for (WORD id = 0; id < kTracks; ++id) core->SetTrackMuteBits(id, 0, 0);

    std::vector<std::vector<double>> bareLags, pumpLags;
    size_t bareLost = 0, pumpLost = 0;
    std::string error;
    for (auto _ : state) {
        if (!RunBareCore(core.get(), out, arrivals, &bareLags, &bareLost)) {
            state.SkipWithError("bare core run failed");
            break;
        }
        if (!RunProject(core.get(), pumpEvent, out, arrivals, &pumpLags, &pumpLost, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    const Jitter bare = Summarise(bareLags), pump = Summarise(pumpLags);
    state.counters["bare_notes"] = static_cast<double>(bare.notes);
    state.counters["bare_lost"] = static_cast<double>(bareLost);
    state.counters["bare_jitter_p99_us"] = bare.p99;
    state.counters["pump_notes"] = static_cast<double>(pump.notes);
    state.counters["pump_lost"] = static_cast<double>(pumpLost);
    state.counters["pump_lag_median_us"] = pump.lagMedian;
    state.counters["pump_jitter_median_us"] = pump.median;
    state.counters["pump_jitter_p99_us"] = pump.p99;
    state.counters["pump_jitter_max_us"] = pump.max;
    state.counters["p99_pump_vs_bare"] = bare.p99 > 0 ? pump.p99 / bare.p99 : 0;
    state.counters["p99_goal_us"] = 500.0;
    benchgoal::Met(state, error.empty() && pump.notes == kNotes && pump.p99 <= 500.0, error);

    midiInStop(in);
    midiInClose(in);
    core->Shutdown();
    core->CloseMidiOut(out);
    core.reset();
    CloseHandle(pumpEvent);
}
BENCHMARK(BM_ProjectPumpJitter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
