// The playback pump over 16 tracks (a note every 60 ticks on each, 40 beats), windows of 480
// ticks as the play thread pumps them, with every track's events going through a chain of two
// MIDI effects, beside the same project with empty chains in the same run (chain_vs_none: the
// chained time over the plain one; the goal is at most 1.2). Allocations made while pumping
// after the first pass are counted per window (the goal is 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "bench/BenchGoal.h"
#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/events/MidiFxPlayer.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqCore.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/NullSeqCore.h"

namespace {

using Clock = std::chrono::steady_clock;
// The track number doubles as the MIDI channel, which Note ORs into the low four bits of the kind
// byte, so a seventeenth track would spill out of those bits.
constexpr int kTracks = 16;
// 38400 ticks, a whole number of windows: 38400 / 480 gives 80 per pass, so the last window is as
// long as the others.
constexpr LONG kEnd = 960 * 40;
constexpr LONG kWindow = 480;

// Moves every note up by one key: the work of a simple effect, copying each record once.
class KeyUp final : public IMfxEventFilter {
public:
    // Both interface ids answer with the same pointer. For any other id the caller's pointer is
    // set to null before the error is returned.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IMfxEventFilter ? static_cast<IMfxEventFilter*>(this) : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // The count is kept in a local because the member is gone once the object has deleted itself.
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    // Each event is copied to the output queue, and kinds other than notes pass unchanged. The
    // mask wraps key 127 to 0, but the project's keys are 36 to 83 and two effects raise them to
    // 85 at most.
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue* in, IMfxEventQueue* out) override {
        int n = 0;
        in->GetEventCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxEvent e;
            in->GetEventAt(i, &e);
            if (e.kind == kMfxNote) e.SetByte(0, (e.Byte(0) + 1) & 0x7F);
            out->InsertEvent(&e);
        }
        return S_OK;
    }
    STDMETHOD(FilterInput)(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }

private:
    // Starts at one, the creator's own reference, which PumpProject drops after offering the
    // effect to the chain.
    std::atomic<ULONG> m_refs{1};
};

// Port 0 is the one port that counts as hardware. Its handle is a made-up nonnull value that no
// device open returned.
struct Ports final : IPumpPorts {
    HMIDIOUT GetHardwareOutput(CSeq*, LONG port) override {
        return port == 0 ? reinterpret_cast<HMIDIOUT>(static_cast<uintptr_t>(0x100)) : nullptr;
    }
    BOOL IsHardwarePort(CSeq*, LONG port) override { return port == 0; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsRouterPort(CSeq*, LONG) override { return FALSE; }
};

// The 30 ticks of duration are half the 60 between notes, so a note ends before the next one on
// its track begins.
CEvent Note(LONG tick, int key, int channel) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE | channel));
    e.SetKey(key);
    e.data2 = 100;
    e.SetTicks(tick);
    e.SetDuration(30);
    return e;
}

// One project pumped over its 40 beats twice (the first pass warms the queues up); the seconds of
// the second pass, its allocations and the entries it wrote.
struct PassResult {
    double seconds = 0;
    long allocations = 0;
    long entries = 0;
    int windows = 0;
};

// Builds a project, pumps it twice and takes it down again. When a step fails it returns false
// with the result at its zeros, and whatever was already made is still released.
bool PumpProject(bool chained, PassResult* result) {
    FakeEngineObjects eng;
    FakeHostFactory hosts;
    FakeStripLink stripLink;
    ProjectServices services;
    services.engineObjects = &eng;
    services.hostParts = &hosts;
    services.stripLink = &stripLink;
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!seq) return false;
    // Starts as nulls so that the cleanup can pass over tracks that were never reached.
    CMidiFxInsert* inserts[kTracks] = {};
    bool ok = true;
    for (LONG id = 0; ok && id < kTracks; ++id) {
        CTrack* t = CTrack::Create(seq, id, 0, 0);
        CStream* c = t ? CStream::Create(t, 8, CStream::kListedClip) : nullptr;
        if (!c) {
            ok = false;
            break;
        }
        eng.topology.order.push_back(id);
        // The length is in 65536ths of a tick. The widening comes before the product because 38400
        // * 65536 is 2516582400, more than 32 signed bits hold.
        c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(kEnd) * 65536), 0);
        // Each track starts one tick after the one before it and gets 640 notes in rising tick
        // order, the last at 38340 plus its id.
        for (LONG tick = id; tick < kEnd; tick += 60) c->AppendEvent(Note(tick, 36 + (tick / 60) % 48, id));
        inserts[id] = new CMidiFxInsert(seq, {});
        ok = seq->AddMidiFxInsert(static_cast<SHORT>(id), inserts[id]) != FALSE;
        // The plain project has the same inserts with empty chains, so the ratio shows the cost of
        // the two effects and not of having an insert.
        for (int k = 0; ok && chained && k < 2; ++k) {
            KeyUp* fx = new KeyUp;
            ok = inserts[id]->GetChain()->InsertPlugInObject(k, fx) != FALSE;
            fx->Release();
        }
    }
    if (ok) {
        CMidiFxPlayer player;
        IdleSeqCore core;
        Ports ports;
        CAbsentPendingSysx pending;
        PumpServices ps;
        ps.core = &core;
        ps.ports = &ports;
        ps.plugIns = &player;
        ps.pendingSysx = &pending;
        CPlaybackPump pump(ps);
        pump.SetProject(seq);
        auto block = std::make_unique<SeqPlayBuffer>();
        // Both indices go back to zero before each call, so the write index afterwards is the
        // number of entries this window alone produced.
        auto window = [&](LONG start, bool first) {
            block->startTick = start;
            block->endTick = std::min<LONG>(start + kWindow, kEnd);
            block->word1 = first ? 1 : 0;
            block->wrap = 0;
            block->word2 = 0;
            block->writeIndex = 0;
            block->readIndex = 0;
            pump.PumpEvents(block.get(), FALSE);
            result->entries += block->writeIndex.load();
        };
        for (LONG t = 0; t < kEnd; t += kWindow) window(t, t == 0);
        // The warm-up pass has added to the entries too, so they are cleared before the measured
        // pass.
        result->entries = 0;
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        const auto t0 = Clock::now();
        // Goes back to tick 0 with the first-window mark set, so the measured pass repeats the
        // warm-up exactly.
        window(0, true);
        for (LONG t = kWindow; t < kEnd; t += kWindow) window(t, false);
        result->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        talvotest::CountAllocationsOnThisThread(false);
        result->allocations = talvotest::CountedAllocations();
        result->windows = kEnd / kWindow;
        // The pump lets go of the project before it is closed below.
        pump.SetProject(nullptr);
    }
    for (LONG id = 0; id < kTracks; ++id)
        if (inserts[id]) {
            // The chain is emptied first, then the insert leaves the project, and the reference
            // from its creation goes last.
            inserts[id]->GetChain()->RemoveAll();
            seq->RemoveMidiFxInsert(id);
            inserts[id]->Release();
        }
    CSeq::Close(seq);
    return ok;
}

void BM_MidiFxPump(benchmark::State& state) {
    double chainedSeconds = 0, plainSeconds = 0;
    long chainedAllocations = 0, entries = 0;
    int windows = 0;
    for (auto _ : state) {
        PassResult plain, chained;
        if (!PumpProject(false, &plain) || !PumpProject(true, &chained)) {
            state.SkipWithError("project not made");
            return;
        }
        plainSeconds += plain.seconds;
        chainedSeconds += chained.seconds;
        // The first window of a pass is a full one, which rebuilds the active clip list.
        chainedAllocations += chained.allocations;
        entries += chained.entries;
        windows += chained.windows;
    }
    state.counters["plain_ms"] = plainSeconds * 1e3 / double(state.iterations());
    state.counters["chained_ms"] = chainedSeconds * 1e3 / double(state.iterations());
    state.counters["chain_vs_none"] = plainSeconds > 0 ? chainedSeconds / plainSeconds : 0;
    state.counters["allocations_per_window"] = windows ? double(chainedAllocations) / windows : 0;
    state.counters["entries"] = double(entries) / double(state.iterations());
    // The last argument holds only if the plain time is above zero and no chained window
    // allocated. Plain 5 ms and chained 5.5 ms give a ratio of 1.1.
    benchgoal::ReportAtMost(state, plainSeconds > 0 ? chainedSeconds / plainSeconds : 0, 1.2,
                            plainSeconds > 0 && (windows == 0 || chainedAllocations == 0));
}
// The framework's own time also covers building the projects and the warm-up passes; the pumping
// alone is in the counters.
BENCHMARK(BM_MidiFxPump)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
