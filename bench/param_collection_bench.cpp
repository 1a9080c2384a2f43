// The mixer's reads of a parameter collection per 256-frame buffer (next change time, gains, gain
// steps, relative move) for 1, 8 and 64 parameters with envelopes of 10, 1,000 and 100,000
// points, in ns per buffer beside the buffer's duration at 48 kHz (5.33 ms); and the plug-in
// connection's decimation of curves into jump points, in points per second beside memcpy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/fx/automation/AudParamCollection.h"
#include "tests/audio/fxauto/AutoFakes.h"

using namespace fxauto_test;

namespace {

constexpr DWORD kBuffer = 256;

struct StillTime : IHostTimeSource {
    LONG GetHostTime() override { return 0; }
};


void CollectionReads(benchmark::State& state) {
    const LONG params = LONG(state.range(0));
    const LONG points = LONG(state.range(1));
    StillTime time;
    IUnknown* doc = NewAutomationDoc(48000);
    CAudParamCollection* c = nullptr;
    CAudParamCollection::Create(&c, doc, &time);
    std::unique_ptr<GroupState[]> groups(new GroupState[size_t(params)]);
    const int64_t span = 100 * kSecond;  // the envelope's points spread over 100 s
    for (LONG p = 0; p < params; ++p) {
        c->AddParam(u"v", 101.0 / 127, TestAttributes(VolumeType(), DWORD(p)));
        IUnknown* conn = nullptr;
        c->GetConnection(p, &conn);
        groups[size_t(p)].hasEnvelope = true;
        JoinFakeGroup(conn, &groups[size_t(p)]);
        std::vector<AutoEnvelopeSegment> env;
        for (LONG i = 0; i + 1 < points; ++i) {
            const bool up = i % 2 == 0;
            env.push_back({span * i / (points - 1), span * (i + 1) / (points - 1), up ? 0.3f : 0.9f, up ? 0.9f : 0.3f,
                           autoparam::kCurveLinear, 0});
        }
        SendEnvelope(conn, env, 0, span);
        conn->Release();
    }
    c->SetPosition(0, FALSE);
    const LONG end = LONG(span * 48000 / kSecond);
    LONG pos = 0;
    double sink = 0;
    for (auto _ : state) {
        const LONG bufferEnd = pos + LONG(kBuffer);
        while (pos < bufferEnd) {
            const LONG next = c->GetNextChangeTime();
            const LONG until = next > pos && next < bufferEnd ? next : bufferEnd;
            for (LONG p = 0; p < params; ++p) {
                double l, r, s[4];
                c->GetStereoGains(p, -1, -1, FALSE, &l, &r);
                c->GetStereoGainSteps(p, -1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], DWORD(until - pos));
                sink += l + s[0];
            }
            c->SetPosition(until - pos, TRUE);
            pos = until;
        }
        if (pos >= end) {
            pos = 0;
            c->SetPosition(0, FALSE);
        }
    }
    benchmark::DoNotOptimize(sink);
    // The time per iteration is the time per buffer; the buffer's own duration beside it.
    state.counters["buffer_ns"] = 1e9 * kBuffer / 48000.0;
    for (LONG p = 0; p < params; ++p) {
        IUnknown* conn = nullptr;
        c->GetConnection(p, &conn);
        LeaveFakeGroup(conn);
        conn->Release();
    }
    c->Release();
    doc->Release();
}
BENCHMARK(CollectionReads)->ArgsProduct({{1, 8, 64}, {10, 1000, 100000}})->Unit(benchmark::kNanosecond);

void Decimation(benchmark::State& state) {
    PluginLog log;
    PluginParam param;
    IUnknown* doc = NewAutomationDoc(48000);
    IUnknown* plugin = NewPlugin(param, &log, false);
    IUnknown* conn = nullptr;
    NewFxConnection(doc, plugin, 0, 1, false, &conn);  // a jump every millisecond
    const std::vector<AutoEnvelopeSegment> env = {{0, 60 * kSecond, 0.0f, 1.0f, autoparam::kCurveLinear, 0}};
    int64_t points = 0;
    for (auto _ : state) {
        SendEnvelope(conn, env, 0, 60 * kSecond);
        state.PauseTiming();
        for (const auto& e : log.envelopes) points += int64_t(e.size());
        log.envelopes.clear();
        state.ResumeTiming();
    }
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    conn->Release();
    plugin->Release();
    doc->Release();
}
BENCHMARK(Decimation)->Unit(benchmark::kMillisecond);

// The reference: copying the bytes of as many points.
void CopyPoints(benchmark::State& state) {
    std::vector<AutoEnvelopeSegment> from(60001), to(60001);
    int64_t points = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(AutoEnvelopeSegment));
        benchmark::ClobberMemory();
        points += int64_t(from.size());
    }
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(CopyPoints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
