// Messages per second the input thread records while another thread takes the record-stream
// lock on the take every millisecond (as the interface does to draw it), beside appending the same
// messages to a std::vector in the same run. What is recorded is stored into the take between
// timed runs, as the editing side does. Reported: the recording rate as a ratio of the vector's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/RecordStreams.h"
#include "model/Seq.h"
#include "model/Stream.h"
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

void BM_TakeWithLockEveryMs(benchmark::State& state) {
    FakeEngineObjects eng;
    FakeHostFactory hosts;
    ProjectServices services;
    services.engineObjects = &eng;
    services.hostParts = &hosts;
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    seq->InsertTrack(new FakeProjectTrack(seq, 1));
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
    for (CStream* s : record.GetFinishedRecordStreams()) CStream::Destroy(s);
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

}  // namespace

BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeWithLockEveryMs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
