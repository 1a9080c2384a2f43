// Messages per second the input thread records while another thread takes the record-stream
// lock on the take every millisecond (as the interface does to draw it), beside appending the same
// messages to a std::vector in the same run. What is recorded is stored into the take between
// timed runs, as the editing side does. Reported: the recording rate as a ratio of the vector's.
//
// And a pass of 100,000 messages (50,000 notes, on and off) committed into its track: what the
// editing side does for it, storing what the input thread queued into the take (at each idle
// step, every 2,000 messages here) and finishing the pass, which closes the take and lists it in
// the track; beside it in the same run, a copy of the 100,000 events it was sent (a vector of them
// copied whole). "ratio" is the commit's time over the copy's, goal met at or below "goal" (4).
//
// And the same pass as the program commits it when recording stops: recorded into an armed track
// of a project document and then filed there as the pass's undo step (its MIDI handed to the armed
// tracks that hear it, its clip named), which the first measure leaves out. Timed: the store
// steps, the finish and the filing; the reference the same copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/RecordingCommit.h"
#include "app/documents/FenwirthDoc.h"
#include "bench/BenchGoal.h"
#include "commands/UndoHistory.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/RecordStreams.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

class PlainEngine final : public IRecordStreamEngine {
public:
    void ResetParameterStates() override {}
    int TranslateController(LONG tick, int port, int channel, int number, int value, CEvent*, CEvent* out) override {
        *out = CEvent(static_cast<BYTE>(EventKind::CONTROL | channel), number, value);
        out->SetTicks(tick);
        out->port = static_cast<WORD>(port);
        return 1;
    }
    LONG PlacePatch(CStream*, const CEvent&) override { return -1; }
    BOOL GetRecordRangeEnd(LONG*) override { return FALSE; }
    void StopRecording() override {}
    void RemoveStreamFromEngine(CStream*) override {}
};

// Note-on and note-off pairs, 10 ticks apart: what a player sends.
DWORD Message(int i) {
    const int key = 36 + (i / 2) % 48;
    return i % 2 ? (0x400080u | key << 8) : (0x640090u | key << 8);
}

constexpr int kMessages = 2000;
double g_vectorRate = 0;

void BM_VectorAppend(benchmark::State& state) {
    struct Item {
        LONG time;
        DWORD message;
    };
    std::vector<Item> items;
    items.reserve(kMessages);
    double seconds = 0;
    for (auto _ : state) {
        items.clear();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) items.push_back({i * 10, Message(i)});
        benchmark::DoNotOptimize(items.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    g_vectorRate = seconds > 0 ? static_cast<double>(state.iterations()) * kMessages / seconds : 0;
    state.counters["msgs_per_s"] = g_vectorRate;
}

// The stand-ins' services a project of one track (id 1) is made with.
struct StandIns {
    StandIns() {
        services.engineObjects = &eng;
        services.hostParts = &hosts;
    }
    CSeq* Project() {
        CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        seq->InsertTrack(new FakeProjectTrack(seq, 1));
        return seq;
    }
    FakeEngineObjects eng;
    FakeHostFactory hosts;
    ProjectServices services;
};

void BM_TakeWithLockEveryMs(benchmark::State& state) {
    StandIns standIns;
    CSeq* seq = standIns.Project();
    PlainEngine engine;
    CRecordStreams record(&engine);
    record.SetRecordTrack(seq, 1);
    std::atomic<bool> stop{false};
    std::atomic<long> locks{0};
    // The interface thread prepares, locks and reads the take every millisecond, and finishes.
    record.PrepareRecordStreams(seq);
    std::thread reader([&] {
        while (!stop.load()) {
            CStream* take = nullptr;
            if (record.GetCurrentRecordStream(&take)) {
                CAutoLockRecStream lock(&record, take);
                benchmark::DoNotOptimize(take->GetEventCount());
                ++locks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    double seconds = 0;
    LONG tick = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) record.RecordMidiMessage(tick += 10, 0, Message(i));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        record.StoreQueuedEvents();
        state.ResumeTiming();
    }
    stop = true;
    reader.join();
    const long published = record.FinishRecording(seq, tick, FALSE);
    // A destroyed take leaves the list: the loop goes over a copy.
    for (CStream* s : std::vector<CStream*>(record.GetFinishedRecordStreams())) CStream::Destroy(s);
    state.SetItemsProcessed(state.iterations() * kMessages);
    const double rate = seconds > 0 ? static_cast<double>(state.iterations()) * kMessages / seconds : 0;
    state.counters["msgs_per_s"] = rate;
    state.counters["locks"] = static_cast<double>(locks.load());
    state.counters["takes"] = static_cast<double>(published);
    state.counters["dropped"] = static_cast<double>(record.GetDroppedRecordEvents());
    // The take's rate against the plain vector's of the run before it.
    if (g_vectorRate > 0) state.counters["ratio_to_vector"] = rate / g_vectorRate;
    CSeq::Close(seq);
}

constexpr int kPassMessages = 100000, kIdleEvery = 2000;
constexpr double kCommitGoal = 4.0;

double SecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One pass of messages recorded as the input thread queues them, stored at each idle pass as the
// window thread does: the seconds the stores took, and in `end` the tick of the last message.
double RecordPass(CRecordStreams& record, LONG* end) {
    double seconds = 0;
    LONG& tick = *end = 0;
    for (int i = 0; i < kPassMessages; i += kIdleEvery) {
        for (int k = i; k < i + kIdleEvery; ++k) record.RecordMidiMessage(tick += 10, 0, Message(k));
        const auto t0 = std::chrono::steady_clock::now();
        record.StoreQueuedEvents();
        seconds += SecondsBetween(t0, std::chrono::steady_clock::now());
    }
    return seconds;
}

void BM_CommitAPassOf100000Messages(benchmark::State& state) {
    StandIns standIns;
    PlainEngine engine;
    std::vector<CEvent> sent;
    sent.reserve(kPassMessages);
    for (int i = 0; i < kPassMessages; ++i) {
        const DWORD m = Message(i);
        CEvent ev(static_cast<BYTE>(EventKind::NOTE), int((m >> 8) & 0x7F), int((m >> 16) & 0x7F));
        ev.SetTicks(10 * (i + 1));
        sent.push_back(ev);
    }
    double commitSeconds = 0, copySeconds = 0;
    LONG events = 0, takes = 0;
    DWORD dropped = 0;
    for (auto _ : state) {
        CSeq* seq = standIns.Project();
        {
            CRecordStreams record(&engine);
            record.SetRecordTrack(seq, 1);
            record.PrepareRecordStreams(seq);
            LONG tick = 0;
            commitSeconds += RecordPass(record, &tick);
            const auto t0 = std::chrono::steady_clock::now();
            takes = record.FinishRecording(seq, tick, FALSE);
            commitSeconds += SecondsBetween(t0, std::chrono::steady_clock::now());
            dropped = record.GetDroppedRecordEvents();
            for (CStream* t : std::vector<CStream*>(record.GetFinishedRecordStreams())) {
                events = t->GetEventCount();
                CStream::Destroy(t);
            }
        }
        // The reference: the 100,000 events the pass was sent, copied whole.
        const auto c0 = std::chrono::steady_clock::now();
        std::vector<CEvent> copy(sent);
        benchmark::DoNotOptimize(copy.data());
        copySeconds += SecondsBetween(c0, std::chrono::steady_clock::now());
        CSeq::Close(seq);
    }
    state.counters["events"] = double(events);
    state.counters["takes"] = double(takes);
    state.counters["dropped"] = double(dropped);
    benchgoal::ReportWithin(state, "commit_ms", commitSeconds, "copy_ms", copySeconds, kCommitGoal, dropped == 0);
}

// An empty project document with one MIDI track (id 1), armed.
struct ArmedDocument {
    ArmedDocument() {
        services.engineObjects = &engine;
        services.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        doc->m_bAutoDelete = FALSE;
        if (!doc->InitEmptyProject()) return;
        track = CTrack::Create(doc->GetSeq(), 1, 0, TRUE);
        if (track) track->SetRecordArm(TRUE);
    }
    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTrack* track = nullptr;
};

void BM_CommitAndFileAPassOf100000Messages(benchmark::State& state) {
    PlainEngine engine;
    std::vector<CEvent> sent;
    sent.reserve(kPassMessages);
    for (int i = 0; i < kPassMessages; ++i) {
        const DWORD m = Message(i);
        CEvent ev(static_cast<BYTE>(EventKind::NOTE), int((m >> 8) & 0x7F), int((m >> 16) & 0x7F));
        ev.SetTicks(10 * (i + 1));
        sent.push_back(ev);
    }
    double storeSeconds = 0, fileSeconds = 0, copySeconds = 0;
    LONG events = 0, steps = 0;
    bool whole = true;
    for (auto _ : state) {
        ArmedDocument project;
        if (!project.track) return state.SkipWithError("no project");
        CSeq* seq = project.doc->GetSeq();
        {
            CRecordStreams record(&engine);
            record.SetRecordTrack(seq, 1);
            record.PrepareRecordStreams(seq);
            LONG tick = 0;
            storeSeconds += RecordPass(record, &tick);
            const LONG before = project.doc->GetUndoHistory().GetCount();
            const auto t0 = std::chrono::steady_clock::now();
            record.FinishRecording(seq, tick, FALSE);
            std::vector<CStream*> takes;
            record.HandOverFinishedTakes(&takes);
            whole = FileRecordingPass(project.doc.get(), takes, {}) && whole;
            fileSeconds += SecondsBetween(t0, std::chrono::steady_clock::now());
            steps = project.doc->GetUndoHistory().GetCount() - before;
            events = 0;
            for (LONG c = 0; c < project.track->GetClipCount(); ++c) events += project.track->GetClipAt(c)->GetEventCount();
        }
        const auto c0 = std::chrono::steady_clock::now();
        std::vector<CEvent> copy(sent);
        benchmark::DoNotOptimize(copy.data());
        copySeconds += SecondsBetween(c0, std::chrono::steady_clock::now());
    }
    state.counters["events"] = double(events);
    state.counters["undo_steps"] = double(steps);
    state.counters["store_ms"] = storeSeconds * 1e3 / double(state.iterations());
    state.counters["finish_and_file_ms"] = fileSeconds * 1e3 / double(state.iterations());
    benchgoal::ReportWithin(state, "commit_ms", storeSeconds + fileSeconds, "copy_ms", copySeconds, kCommitGoal,
                            whole && steps == 1 && events == kPassMessages / 2);
}

}  // namespace

BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeWithLockEveryMs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CommitAPassOf100000Messages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommitAndFileAPassOf100000Messages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
