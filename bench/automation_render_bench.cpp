// The automation renderer against a plain linear-interpolation loop over the same nodes and
// periods, measured in the same run: 1,000 envelopes of 10,000 nodes each over a 10-minute
// project at 44,100 Hz in 128-sample periods.
// - "render_nodes_per_s": nodes passed through BeginEx, SendEx for every period and End;
// - "plain_nodes_per_s": the same nodes walked and interpolated at each period's ends;
// - "render_over_plain": the first over the second; the goal is at least 0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "automation/AutomationDoc.h"
#include "automation/ConnectionGroup.h"
#include "automation/RendererInterfaces.h"
#include "bench/BenchGoal.h"
#include "tests/automation/AutomationFakes.h"

namespace {

using namespace fwauto;
using namespace fwauto::test;
using Clock = std::chrono::steady_clock;

constexpr int kEnvelopes = 1000;
constexpr int kNodes = 10000;
// Times are in units of 100 ns, 10,000,000 to the second. The product, 6,000,000,000, does not fit
// in 32 bits, hence the LL.
constexpr LONGLONG kLength = 600LL * 10000000;  // ten minutes
constexpr int kRate = 44100;
constexpr int kPeriod = 128;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// An envelope over nodes shared by all envelopes; it walks them with a cursor, as an envelope
// that is played forward would.
class NodeEnvelope final : public FakeConnection {
public:
    // The caller owns the reference that comes with the new object and gives it up with Release.
    // The node vector is borrowed and must outlive the envelope.
    static NodeEnvelope* Create(const Attributes& a, const std::vector<_MP_ENVELOPE_SEGMENT>* nodes) {
        auto* e = new NodeEnvelope(nodes);
        e->attrs = a;
        CoCreateGuid(&e->id);
        return e;
    }
    // The cursor moves forward only, so a pass that starts again at time 0 must rewind first, or
    // the early nodes would be skipped.
    void Rewind() { cursor_ = 0; }
    // Gives the nodes that touch the span from start to end. A node ending exactly at start is
    // still included, one starting exactly at end is not. Calls must come in rising time order
    // because of the cursor.
    STDMETHODIMP GetEnvelope(LONGLONG start, LONGLONG end, DWORD* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                             DWORD dwCount) override {
        const auto& n = *nodes_;
        while (cursor_ < n.size() && n[cursor_].rtEnd < start) ++cursor_;
        // Writing begins at index dwCount, which leaves the segments before it in place.
        DWORD out = dwCount;
        // A separate index is used so that the cursor stays on the first node of this span. A node
        // lasts 600,000 units and a period about 29,025, so the same node is returned for some 20
        // periods in a row.
        for (size_t i = cursor_; i < n.size() && n[i].rtStart < end; ++i) {
            if (out == *pcPoints) {
                auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(
                    CoTaskMemRealloc(*ppEnvelope, (out * 2 + 1) * sizeof(_MP_ENVELOPE_SEGMENT)));
                if (!grown) return E_OUTOFMEMORY;
                *ppEnvelope = grown;
            }
            (*ppEnvelope)[out++] = n[i];
        }
        *pcPoints = out;
        return S_OK;
    }
    // The value is the first node's start value whatever time is asked for; a time before that
    // node is moved up to its start.
    STDMETHODIMP GetValueAt(LONGLONG* prt, double* pd) override {
        *pd = (*nodes_)[0].valStart;
        return *prt < (*nodes_)[0].rtStart ? (*prt = (*nodes_)[0].rtStart, S_OK) : S_OK;
    }

private:
    explicit NodeEnvelope(const std::vector<_MP_ENVELOPE_SEGMENT>* nodes) : FakeConnection(true), nodes_(nodes) {}
    const std::vector<_MP_ENVELOPE_SEGMENT>* nodes_;
    size_t cursor_ = 0;
};

// Converts a sample position to 100 ns units, rounding down: sample 128 gives 29,024. Working from
// the position instead of adding up period lengths keeps rounding errors from piling up, and makes
// each period end exactly where the next begins.
LONGLONG RefOf(LONGLONG sample) { return sample * 10000000 / kRate; }

void BM_RenderAgainstPlainInterpolation(benchmark::State& state) {
    std::vector<_MP_ENVELOPE_SEGMENT> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        auto& s = nodes[i];
        // Start and end come from the same formula, so node i ends exactly where node i + 1
        // starts, with no gap or overlap.
        s.rtStart = kLength * i / kNodes;
        s.rtEnd = kLength * (i + 1) / kNodes;
        // The values climb from 0.00 to 0.99 in steps of 0.01, and every hundredth node falls from
        // 0.99 back to 0. Each end value equals the next start value, so the curve has no jumps.
        s.valStart = static_cast<float>((i % 100) / 100.0);
        s.valEnd = static_cast<float>(((i + 1) % 100) / 100.0);
        s.iCurve = MP_CURVE_LINEAR;
    }
    FakeTimeServer timeServer;
    ComPtr<IAutomationDoc> doc;
    CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    doc->SetTimeServer(&timeServer);
    ComPtr<IParamConnectionGroups> groups;
    ComPtr<IParamConnections> connections;
    ComPtr<IAutomationRenderer2> renderer;
    ComPtr<IAutomationDocClose> close;
    doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    doc->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections));
    doc->QueryInterface(IID_IAutomationRenderer2, reinterpret_cast<void**>(&renderer));
    doc->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close));
    std::vector<NodeEnvelope*> envelopes;
    std::vector<FakeConnection*> members;
    std::vector<ComPtr<IParamConnectionGroup>> made;
    for (int i = 0; i < kEnvelopes; ++i) {
        // Envelope i and plain connection i are made for the same track index and joined in one
        // group, giving the renderer one target per envelope.
        envelopes.push_back(NodeEnvelope::Create(TrackParam(i, 0, CONNTYPE_ENVELOPE), &nodes));
        members.push_back(FakeConnection::Create(TrackParam(i, 0)));
        ComPtr<IParamConnectionGroup> g;
        connections->Add(envelopes.back());
        groups->Create(nullptr, nullptr, &g);
        g->Advise(envelopes.back());
        g->Advise(members.back());
        // The groups are kept because the teardown needs them for Unadvise.
        made.push_back(g);
    }
    // This is 26,460,000 samples, or 206,719 periods; the last period runs 32 samples past the
    // end.
    const LONGLONG samples = kLength * kRate / 10000000;
    double render = 0, plain = 0;
    for (auto _ : state) {
        // Done before the clock starts, so rewinding is not charged to the renderer.
        for (auto* e : envelopes) e->Rewind();
        auto t0 = Clock::now();
        renderer->BeginEx(0, FALSE);
        for (LONGLONG s = 0; s < samples; s += kPeriod) {
            const LONGLONG b = RefOf(s), e = RefOf(s + kPeriod);
            renderer->SendEx(b, e, b, SEND);
        }
        renderer->End();
        render += Seconds(t0);

        t0 = Clock::now();
        double sum = 0;
        // Here the envelopes are the outer loop and the periods the inner one, so each envelope is
        // walked start to end with its own local cursor.
        for (int env = 0; env < kEnvelopes; ++env) {
            size_t cursor = 0;
            for (LONGLONG s = 0; s < samples; s += kPeriod) {
                const LONGLONG b = RefOf(s), e = RefOf(s + kPeriod);
                while (cursor + 1 < nodes.size() && nodes[cursor].rtEnd < b) ++cursor;
                const auto& n = nodes[cursor];
                // The span is 600,000 for these nodes, so the divisions below never meet a zero.
                const double span = static_cast<double>(n.rtEnd - n.rtStart);
                sum += n.valStart + (n.valEnd - n.valStart) * ((b - n.rtStart) / span);
                sum += n.valStart + (n.valEnd - n.valStart) * ((e - n.rtStart) / span);
            }
        }
        // Without a use of the sum, the compiler could remove the whole plain loop.
        benchmark::DoNotOptimize(sum);
        plain += Seconds(t0);
    }
    const double passes = static_cast<double>(state.iterations());
    const double total = static_cast<double>(kEnvelopes) * kNodes * passes;
    state.counters["render_nodes_per_s"] = total / render;
    state.counters["plain_nodes_per_s"] = total / plain;
    // Both rates share the same node total, so their ratio reduces to the times swapped: 2 s plain
    // against 10 s rendered gives 0.2.
    state.counters["render_over_plain"] = plain / render;
    benchgoal::Report(state, plain / render, 0.1);
    // Connections leave their group first, then the envelopes leave the document's list, and only
    // then are the creation references released. Only the envelopes were passed to Add, so only
    // they are removed.
    for (size_t i = 0; i < envelopes.size(); ++i) {
        made[i]->Unadvise(envelopes[i]);
        made[i]->Unadvise(members[i]);
        connections->Remove(envelopes[i]);
        envelopes[i]->Release();
        members[i]->Release();
    }
    made.clear();
    // The interface pointers obtained from the document are let go before it is closed.
    renderer = nullptr;
    connections = nullptr;
    groups = nullptr;
    close->Close();
}
// A single pass already covers about 207 million envelope periods in each of the two loops.
BENCHMARK(BM_RenderAgainstPlainInterpolation)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
