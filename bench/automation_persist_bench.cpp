// Saving and loading the automation document with 10,000 groups, one connection each, against a
// memcpy of the same bytes measured in the same run: "save_MB_per_s", "load_MB_per_s",
// "memcpy_MB_per_s", and the two rates over memcpy's ("save_over_memcpy", "load_over_memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "automation/AutomationDoc.h"
#include "platform/com/Persist.h"
#include "tests/automation/AutomationFakes.h"

namespace {

using namespace fwauto;
using namespace fwauto::test;
using Clock = std::chrono::steady_clock;

// The test document fills 500 first indices with 20 second ones each, so 10,000 groups give every
// connection its own pair.
constexpr int kGroups = 10000;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The time server is set before the document is handed out. It is passed as a plain pointer, and
// the benchmark keeps it on its stack for longer than the documents.
ComPtr<IAutomationDoc> NewDoc(ITimeConvert* ts) {
    ComPtr<IAutomationDoc> doc;
    CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    doc->SetTimeServer(ts);
    return doc;
}

// Called as a temporary inside the timed statements, so the interface query and its release count
// towards the save and load times.
ComPtr<IPersistStream> Persist(IAutomationDoc* doc) {
    ComPtr<IPersistStream> ps;
    doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
    return ps;
}

void Close(IAutomationDoc* doc) {
    ComPtr<IAutomationDocClose> close;
    doc->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close));
    close->Close();
}

void BM_DocumentSaveLoadAgainstMemcpy(benchmark::State& state) {
    FakeTimeServer timeServer;
    auto doc = NewDoc(&timeServer);
    ComPtr<IParamConnectionGroups> groups;
    doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    std::vector<FakeConnection*> conns;
    for (int i = 0; i < kGroups; ++i) {
        // For example, i = 1234 gives the pair 234 and 2.
        Attributes a = TrackParam(i % 500, static_cast<DWORD>(i / 500));
        conns.push_back(FakeConnection::Create(a));
        ComPtr<IParamConnectionGroup> g;
        groups->Create(nullptr, nullptr, &g);
        g->Advise(conns.back());
        g->SetName(const_cast<LPWSTR>(u"Volume"));
    }
    double save = 0, load = 0, copy = 0, bytes = 0;
    for (auto _ : state) {
        ComPtr<IStream> stream;
        // TRUE makes the stream free its memory on its last release, so each pass writes into a
        // new, empty stream.
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        auto t0 = Clock::now();
        Persist(doc.Get())->Save(stream.Get(), FALSE);
        save += Seconds(t0);
        STATSTG st{};
        // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
        stream->Stat(&st, STATFLAG_NONAME);
        const size_t size = static_cast<size_t>(st.cbSize.QuadPart);
        bytes += static_cast<double>(size);

        LARGE_INTEGER zero{};
        // Save leaves the stream position after the written bytes; without the seek, Load would
        // start reading there.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        auto loaded = NewDoc(&timeServer);
        // The clock restarts after the empty document is made and is read before it is closed, so
        // neither step counts as loading.
        t0 = Clock::now();
        Persist(loaded.Get())->Load(stream.Get());
        load += Seconds(t0);
        Close(loaded.Get());

        // Both buffers are written here, before the clock starts.
        std::vector<BYTE> from(size, 1), to(size);
        t0 = Clock::now();
        // One copy is short, so 16 are timed and averaged; ClobberMemory keeps the compiler from
        // dropping them.
        for (int r = 0; r < 16; ++r) {
            std::memcpy(to.data(), from.data(), size);
            benchmark::ClobberMemory();
        }
        copy += Seconds(t0) / 16;
    }
    // Bytes and times are sums over the same passes, so they divide directly. With 0.01 s of
    // copying and 0.1 s of saving, save_over_memcpy is 0.1.
    const double mb = bytes / 1e6;
    state.counters["save_MB_per_s"] = mb / save;
    state.counters["load_MB_per_s"] = mb / load;
    state.counters["memcpy_MB_per_s"] = mb / copy;
    state.counters["save_over_memcpy"] = copy / save;
    state.counters["load_over_memcpy"] = copy / load;
    ReleaseConnections(conns);
    groups = nullptr;
    Close(doc.Get());
}
BENCHMARK(BM_DocumentSaveLoadAgainstMemcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
