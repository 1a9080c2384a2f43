// A bus moved to another graph while the render thread cycles the graph it leaves: the move
// hands the bus over only once the render thread has taken a plan without it, so the other
// graph's edits of the bus (its channels, its inputs) never meet a cycle still reaching it. Run
// under ThreadSanitizer too, which names a render thread that still reads the moved bus.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/GraphMixdown.h"

namespace busmove {

constexpr DWORD kBlock = 64;

// The document's side of the edit guard as far as the move asks it: the engine streams.
struct StreamingHost final : ITopologyEditHost {
    void EditGuardEnter(LONG) override {}
    void EditGuardLeave() override {}
    BOOL IsStreamingTopology() override { return TRUE; }
    void MarkTrackBusDirty(LONG) override {}
};

// Track 0 plays into the output bus through the bus `fx` (made when fx is -1, else moved back
// in); the output bus's input that track 0 fed goes with the move and comes back with the bus.
HRESULT RouteThrough(CTopologyManager& m, LONG track, LONG output, LONG* fx) {
    CAudioBus* trackBus = m.BusObject(track);
    const LONG trackOut = trackBus->Outputs()[0].streamId;
    LONG peer = -1, peerStream = -1;
    if (SUCCEEDED(m.GetConnection(track, trackOut, &peer, &peerStream))) {
        HRESULT hr = m.DisconnectStream(track, trackOut);
        if (FAILED(hr)) return hr;
        hr = m.RemoveNodeInput(peer, peerStream);
        if (FAILED(hr)) return hr;
    }
    if (*fx < 0) *fx = topotest::NewBus(m, 0, 0);
    if (*fx < 0) return E_FAIL;
    LONG in = -1, outIn = -1;
    HRESULT hr = m.AddNodeInput(*fx, &in);
    if (SUCCEEDED(hr)) hr = m.AddNodeInput(output, &outIn);
    if (SUCCEEDED(hr)) hr = m.Connect(track, trackOut, *fx, in);
    if (SUCCEEDED(hr)) hr = m.Connect(*fx, m.BusObject(*fx)->Outputs()[0].streamId, output, outIn);
    // As the last leave of a streaming edit: the graph prepared again, its plan published.
    if (SUCCEEDED(hr)) hr = m.RebuildGraph(TRUE, FALSE, FALSE, FALSE);
    return hr;
}

TEST(BusMoveRace, ABusLeavesTheStreamedGraphOnlyOnceTheRenderThreadHasLetGoOfIt) {
    topotest::Rig rig(2);
    StreamingHost host;
    rig.services.editHost = &host;
    graphmixdown::Mixdown d;
    d.block = kBlock;
    d.rate = 48000;
    constexpr size_t kFrames = 48000;
    for (int t = 0; t < 2; ++t) {
        graphmixdown::Track track;
        track.frames.assign(kFrames * 2, 0.01f * float(t + 1));
        d.tracks.push_back(std::move(track));
    }
    graphmixdown::Session session(rig, d);
    std::string error;
    ASSERT_EQ(0, session.Start(&error)) << error;
    CTopologyManager& m = session.Manager();
    topotest::Rig otherRig(1);
    std::unique_ptr<CTopologyManager> there = otherRig.Make(100);
    ASSERT_NE(nullptr, there);
    const LONG output = graphmixdown::FirstPortBus(m);
    ASSERT_FALSE(m.Graph().lists[1].empty());
    const LONG track = m.Graph().lists[1][0];
    LONG fx = -1;
    ASSERT_EQ(S_OK, RouteThrough(m, track, output, &fx));

    std::atomic<bool> done{false};
    std::atomic<long> cycles{0};
    std::atomic<int> failedAt{-1};
    std::thread render([&] {
        std::string why;
        for (long c = 0; !done.load(std::memory_order_acquire); ++c) {
            const size_t at = size_t(c) * kBlock % (kFrames - kBlock);
            if (session.Cycle(at, kBlock, &why) != 0) {
                failedAt.store(int(c));
                return;
            }
            cycles.fetch_add(1, std::memory_order_release);
        }
    });
    auto awaitCycles = [&](long n) {
        const long until = cycles.load() + n;
        for (int i = 0; i < 20000 && cycles.load() < until && failedAt.load() < 0; ++i) std::this_thread::yield();
    };
    constexpr int kRounds = 20;
    int moved = 0;
    for (int r = 0; r < kRounds && failedAt.load() < 0; ++r) {
        SCOPED_TRACE(r);
        awaitCycles(3);
        CAudioBus* bus = m.BusObject(fx);
        ASSERT_NE(nullptr, bus);
        LONG newId = -1;
        BOOL rebind = FALSE;
        ASSERT_EQ(S_OK, m.MoveBusToTopology(there.get(), &newId, fx, &rebind));
        // The render thread took the plan without the bus before the move returned.
        EXPECT_GE(m.RenderPlans().TakenGeneration(), m.PlanGeneration());
        const CRenderPlan* current = m.RenderPlans().Current();
        ASSERT_NE(nullptr, current);
        EXPECT_EQ(nullptr, current->Find(bus));
        ASSERT_EQ(bus, there->BusObject(newId));
        // The other graph edits it at once.
        ASSERT_EQ(S_OK, there->SetBusChannelCount(newId, 1));
        LONG added = -1;
        ASSERT_EQ(S_OK, there->AddNodeInput(newId, &added));
        ASSERT_EQ(S_OK, there->SetBusChannelCount(newId, 2));
        ASSERT_EQ(S_OK, there->RemoveNodeInput(newId, added));
        // And back into the streamed graph, as it was routed.
        fx = -1;
        ASSERT_EQ(S_OK, there->MoveBusToTopology(&m, &fx, newId, &rebind));
        ASSERT_EQ(S_OK, RouteThrough(m, track, output, &fx));
        ++moved;
    }
    awaitCycles(3);
    done.store(true, std::memory_order_release);
    render.join();
    EXPECT_EQ(-1, failedAt.load());
    EXPECT_EQ(kRounds, moved);
    // Routed back, the bus is in the plan the render thread follows again and plays on.
    ASSERT_NE(nullptr, m.RenderPlans().Current());
    EXPECT_NE(nullptr, m.RenderPlans().Current()->Find(m.BusObject(fx)));
    const std::vector<float>& port = rig.outputs.ports[0].data;
    ASSERT_GE(port.size(), size_t(kBlock) * 2);
    EXPECT_GT(port.back(), 0.0f);
}

}  // namespace busmove
