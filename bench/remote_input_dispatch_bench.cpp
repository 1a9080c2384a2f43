// Remote-control input as the MIDI input thread sees it: 10,000 short messages handed to a
// manager of 1,000 controller assignments (every channel, controllers 0 to 62), of which one in a
// hundred passes the filters and the rest are controllers 64 and up or notes, against a plain loop
// over the same messages in the same run ("ratio"). What passes is drained between runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"
#include "tests/model/FakeAutomation.h"

namespace {

using M = CMidiInConnectionImpl;

struct QuietGroup final : UnusedGroup {
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Notify)(IParamConnection*, double, LONG) override { return S_OK; }
};

DWORD Short(int status, int d1, int d2) { return DWORD(status | d1 << 8 | d2 << 16); }

void BM_DispatchThroughAThousandConnections(benchmark::State& state) {
    FakeDoc doc;
    CMidiInConnectionMgr manager;
    QuietGroup group;
    std::vector<M*> held;
    for (int i = 0; i < 1000; ++i) {
        M* c = nullptr;
        if (M::Create(doc.Unk(), &manager, &c) != S_OK) {
            state.SkipWithError("no connection");
            return;
        }
        c->SetMsgType(CBaseMidiConnection::MT_CONTROLLER);
        c->SetChannel(WORD(i % 16));
        c->SetCtrlNum(WORD(i / 16));
        c->SetConnectionGroup(&group);
        c->SwitchOn();
        if (c->Register() != S_OK) {
            state.SkipWithError("not registered");
            return;
        }
        held.push_back(c);
    }
    std::vector<DWORD> messages;
    for (int i = 0; i < 10000; ++i) {
        if (i % 100 == 0) messages.push_back(Short(0xB0 | (i % 16), (i / 100) % 63, i & 0x7F));
        else if (i % 2) messages.push_back(Short(0xB0 | (i % 16), 64 + i % 64, i & 0x7F));
        else messages.push_back(Short(0x90 | (i % 16), 36 + i % 48, 1 + (i & 0x3F)));
    }
    double dispatch = 0.0, plain = 0.0;
    DWORD sum = 0;
    for (auto _ : state) {
        const LONG t = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (DWORD m : messages) manager.OnShortMsg(m, &t);
        const auto t1 = std::chrono::steady_clock::now();
        for (DWORD m : messages) {
            sum += (m & 0xF0) == 0xB0 ? (m >> 8) & 0x7F : (m >> 16) & 0x7F;
            benchmark::DoNotOptimize(sum);
        }
        const auto t2 = std::chrono::steady_clock::now();
        dispatch += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        manager.Drain();
        state.ResumeTiming();
    }
    state.counters["ratio"] = plain > 0.0 ? dispatch / plain : 0.0;
    state.counters["dropped"] = static_cast<double>(manager.GetDropped());
    state.counters["ns_per_message"] = dispatch * 1e9 / (static_cast<double>(state.iterations()) * 10000.0);
    for (M* c : held) c->Release();
}

}  // namespace

BENCHMARK(BM_DispatchThroughAThousandConnections)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
