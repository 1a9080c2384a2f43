// Echo latency of live MIDI input on the real clock: 10,000 note-ons go one at a time into the
// virtual MIDI input 0 (virtual output 0 loops back into it) and come out of virtual output 1,
// which loops back into input 1, whose callback stamps each arrival with the monotonic clock.
// Two paths in the same run:
//   - the core's bare thru path: the core's timer pass hands each input message to a host that
//     sends it straight to output 1;
//   - an armed track: the engine's own objects (started as the program starts its engine: input
//     and output lists, sequencer host, the track's echo with its forced channel and key and
//     velocity offsets, the engine's port list) send it to the track's port, output 1.
// Counters are microseconds from the send to the arrival: p50 and p99 of each path, and the
// track path's p50 and p99 as ratios of the bare path's. The core holds an input stamped after
// its pass's due time to the next pass, so a session's latency depends on the phase between the
// input's start and the timer's; the paths take turns in five sessions of 2,000 notes each, every
// session with a core of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/JitterArrivals.h"
#include "foundation/TypedCollection.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Profile.h"
#include "seqengine/EngineTrackPorts.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SysxBank.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineHost.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/seqengine/StartedSeqEngine.h"
#include "tests/support/NullSeqCore.h"

namespace {

using jitterbench::Arrivals;
using jitterbench::Clock;
using jitterbench::OnInput;
using jitterbench::Percentile;

constexpr int kSessions = 5;
constexpr int kNotesPerSession = 2000;
constexpr UINT kInjectOut = 0;   // loops back into input 0, the engine's input
constexpr UINT kArrivalIn = 1;   // hears output 1, where the echo goes
constexpr auto kNoteTimeout = std::chrono::milliseconds(50);

// Sends the notes one at a time and waits for each to come back: the send-to-arrival times in
// microseconds; a note that does not come back within the timeout is counted lost.
void RoundTrips(HMIDIOUT inject, Arrivals& arrivals, std::vector<double>* us, size_t* lost) {
    arrivals.count.store(0);
    for (int i = 0; i < kNotesPerSession; ++i) {
        const DWORD key = 36 + static_cast<DWORD>(i % 48);
        const size_t before = arrivals.count.load(std::memory_order_acquire);
        const Clock::time_point sent = Clock::now();
        midiOutShortMsg(inject, 0x640090 | key << 8);
        const Clock::time_point until = sent + kNoteTimeout;
        while (arrivals.count.load(std::memory_order_acquire) == before && Clock::now() < until)
            std::this_thread::yield();
        if (arrivals.count.load(std::memory_order_acquire) == before) {
            ++*lost;
            continue;
        }
        us->push_back(std::chrono::duration<double, std::micro>(arrivals.times[before] - sent).count());
        midiOutShortMsg(inject, 0x000080 | key << 8);  // the echoed note-off is not stamped
    }
}

// ---- The core's bare thru path ----------------------------------------------------------------

class ThruHost final : public NullSeqHost {
public:
    void DeliverThru(DWORD message, UINT) override {
        if (out) midiOutShortMsg(out, message);
    }
    HMIDIOUT out = nullptr;
};

bool RunBare(HMIDIOUT inject, Arrivals& arrivals, std::vector<double>* us, size_t* lost, std::string* error) {
    ThruHost host;
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    HMIDIIN in = nullptr;
    bool ok = core->Initialize(&host, nullptr, nullptr) && core->OpenMidiOut(&host.out, 1) == MMSYSERR_NOERROR &&
              core->OpenMidiIn(&in, 0) == MMSYSERR_NOERROR && core->StartMidiIn(in) == MMSYSERR_NOERROR &&
              core->SelectSyncMode(0, SeqSyncRecord{});
    if (!ok) *error = "bare core did not open";
    if (ok) RoundTrips(inject, arrivals, us, lost);
    core->SelectSyncMode(-1, SeqSyncRecord{});
    core->Shutdown();
    if (host.out) core->CloseMidiOut(host.out);
    return ok;
}

// ---- An armed track --------------------------------------------------------------------------

// The clock manager the host binds the project with: it only runs the core's timer (the pass
// that takes input and echoes it); the transport never starts.
class EchoOnlyTimer final : public ISeqTimerManager {
public:
    explicit EchoOnlyTimer(ISeqCore* core) : m_core(core) {}
    BOOL IsExternalSync() override { return FALSE; }
    BOOL SupportsLoop() override { return FALSE; }
    BOOL SupportsCountIn() override { return FALSE; }
    BOOL UsesMetronome() override { return FALSE; }
    BOOL CanStartAnywhere() override { return TRUE; }
    void SetSampleRate(LONG) override {}
    BOOL HasClockStopped() override { return TRUE; }
    BOOL Open(CSeq*) override { return m_core->SelectSyncMode(0, SeqSyncRecord{}); }
    void Close() override { m_core->SelectSyncMode(-1, SeqSyncRecord{}); }
    BOOL Locate(LONG, BOOL) override { return FALSE; }
    BOOL Start(LONG) override { return FALSE; }
    void Stop() override {}
    BOOL Pump(BOOL) override { return FALSE; }
    void SetTempo(LONG) override {}
    BOOL OnRecordStart(BOOL) override { return FALSE; }
    BOOL OnRecordStop(BOOL) override { return FALSE; }
    LONG GetNowTick() override { return 0; }
    LONGLONG GetLastTickTime() override { return 0; }

private:
    ISeqCore* m_core;
};

class BenchEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

bool RunTrack(const std::u16string& ini, HMIDIOUT inject, Arrivals& arrivals, std::vector<double>* us, size_t* lost,
              std::string* error) {
    // The engine's output port 0 is virtual output 2 (index 1); its input 0 is virtual input 1.
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", ini.c_str());
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 2", ini.c_str());
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", ini.c_str());
    WritePrivateProfileStringW(u"MIDI Input Devices", u"0", u"Virtual MIDI In 1", ini.c_str());
    WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", ini.c_str());
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    // The engine's own opened lists: its start opens the devices of the settings file into them,
    // the host and the project read them.
    COpenMidiInputs openInputs;
    COpenMidiOutputs openOutputs;

    BenchEngineObjects eng;
    FakeHostFactory hosts;
    FakeStripLink stripLink;
    CEngineTrackPorts trackPorts(&openOutputs, nullptr, &openInputs);
    ProjectServices projectServices;
    projectServices.engineObjects = &eng;
    projectServices.hostParts = &hosts;
    projectServices.stripLink = &stripLink;
    projectServices.seqTracks = &trackPorts;
    projectServices.openInputs = &openInputs;
    projectServices.openOutputs = &openOutputs;
    CSeq* seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    CTrack* track = seq ? CTrack::Create(seq, 1, 0, 0) : nullptr;
    bool ok = track != nullptr;
    if (!ok) *error = "project or track not made";
    std::unique_ptr<EchoOnlyTimer> timer;
    std::unique_ptr<CSeqEngineHost> host;
    std::optional<StartedSeqEngine> engine;
    if (ok) {
        eng.topology.order.push_back(1);
        seq->SetReady(TRUE);
        CStrip& strip = track->GetStrip();
        strip.SetChannel(5);
        strip.SetKeyOffset(2);
        strip.SetVelocityOffset(-10);
        strip.SetInputEcho(1);
        if (IStripInputFilter* filter = strip.GetInputFilter()) filter->SetChannelMask(0, 0xFFFF);
        track->SetRecordArm(TRUE);
        timer = std::make_unique<EchoOnlyTimer>(core.get());
        SeqHostServices hs;
        hs.core = core.get();
        hs.timers[0] = timer.get();
        hs.openOutputs = &openOutputs;
        hs.openInputs = &openInputs;
        host = std::make_unique<CSeqEngineHost>(hs);
        trackPorts.SetHost(host.get());
        // Started as the program starts its engine: the core initialised with the host, the
        // devices of the settings file opened.
        SeqEngineServices services;
        services.portProject = host->GetPortOwner();
        services.openOutputs = &openOutputs;
        services.openInputs = &openInputs;
        engine.emplace(core.get(), services, host->GetCoreHost());
        ok = engine->Running() && openOutputs.GetCount() == 1 && openInputs.GetCount() == 1 &&
             host->SetEngineSeq(seq, FALSE);
        if (!ok) *error = "engine devices or project binding failed";
    }
    if (ok) RoundTrips(inject, arrivals, us, lost);

    if (host) host->SetEngineSeq(nullptr, FALSE);
    // The engine's stop closes and frees the devices and shuts the core down.
    if (engine) engine.reset();
    else core->Shutdown();
    trackPorts.SetHost(nullptr);
    host.reset();
    timer.reset();
    if (seq) CSeq::Close(seq);
    return ok;
}

void BM_EchoLatency(benchmark::State& state) {
    const jitterbench::MidiBenchSetup setup("echo_latency");
    if (setup.Error()) {
        state.SkipWithError(setup.Error());
        return;
    }
    HMIDIOUT inject = nullptr;
    HMIDIIN arrivalIn = nullptr;
    Arrivals arrivals;
    arrivals.times.resize(2 * kNotesPerSession);
    if (midiOutOpen(&inject, kInjectOut, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR ||
        midiInOpen(&arrivalIn, kArrivalIn, reinterpret_cast<DWORD_PTR>(&OnInput), reinterpret_cast<DWORD_PTR>(&arrivals),
                   CALLBACK_FUNCTION) != MMSYSERR_NOERROR ||
        midiInStart(arrivalIn) != MMSYSERR_NOERROR) {
        state.SkipWithError("virtual MIDI devices failed to open");
        return;
    }
    std::vector<double> bare, track;
    size_t bareLost = 0, trackLost = 0;
    std::string error;
    for (auto _ : state) {
        for (int session = 0; session < kSessions && error.empty(); ++session)
            if (!RunBare(inject, arrivals, &bare, &bareLost, &error) ||
                !RunTrack(setup.Ini(), inject, arrivals, &track, &trackLost, &error))
                state.SkipWithError(error.c_str());
    }
    const double bare50 = Percentile(bare, 0.5), bare99 = Percentile(bare, 0.99);
    const double track50 = Percentile(track, 0.5), track99 = Percentile(track, 0.99);
    state.counters["bare_notes"] = static_cast<double>(bare.size());
    state.counters["bare_lost"] = static_cast<double>(bareLost);
    state.counters["bare_p50_us"] = bare50;
    state.counters["bare_p99_us"] = bare99;
    state.counters["track_notes"] = static_cast<double>(track.size());
    state.counters["track_lost"] = static_cast<double>(trackLost);
    state.counters["track_p50_us"] = track50;
    state.counters["track_p99_us"] = track99;
    state.counters["p50_ratio"] = bare50 > 0 ? track50 / bare50 : 0;
    state.counters["p99_ratio"] = bare99 > 0 ? track99 / bare99 : 0;

    midiInStop(arrivalIn);
    midiInClose(arrivalIn);
    midiOutClose(inject);
}
BENCHMARK(BM_EchoLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
