// A bus with a latent plug-in put into a track's path and taken out again on the editing thread
// while the render thread and two workers play the graph: the delay compensation queues silence on
// the other tracks' inputs of the output bus, or gives it back, between or inside cycles. Every
// cycle must still reach the port once. A mix that waited on a count of ready inputs kept beside
// the queues missed its cycle whenever that silence, queued from the editing thread, raised the
// count after the cycle's last delivery had looked; from then on the inputs stood one buffer
// behind, and a few misses later their queues filled the pool until a delivery was refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/graph/topology/BusRouting.h"
#include "tests/support/GraphMixdown.h"

namespace latentrace {

constexpr DWORD kBlock = 64;
// Two whole buffers of queued silence and 22 frames in the inputs' delay lines.
constexpr DWORD kLatency = 2 * kBlock + 22;

// Track `track`'s main output, wherever it goes now, to `to` on an input made for it.
HRESULT Reroute(CTopologyManager& m, LONG track, LONG to) {
    const LONG out = m.BusObject(track)->Outputs()[0].streamId;
    LONG peer = -1, peerStream = -1;
    if (m.GetConnection(track, out, &peer, &peerStream) == S_OK) {
        HRESULT hr = m.DisconnectStream(track, out);
        if (SUCCEEDED(hr)) hr = m.RemoveNodeInput(peer, peerStream);
        if (FAILED(hr)) return hr;
    }
    LONG in = -1;
    HRESULT hr = m.AddNodeInput(to, &in);
    if (SUCCEEDED(hr)) hr = m.Connect(track, out, to, in);
    return hr;
}

// The end of a streaming edit: the paths compensated, the graph prepared again and its plan
// published, as the edit guard's last leave does.
HRESULT Commit(CTopologyManager& m) {
    HRESULT hr = m.UpdateBusDelayCompensation();
    m.EndStreamingEdit();
    HRESULT rebuilt = m.RebuildGraph(TRUE, FALSE, FALSE, FALSE);
    return FAILED(hr) ? hr : rebuilt;
}

TEST(LatentBusRace, ALatentBusMadeAndRemovedWhileStreamingLosesNoCycle) {
    schedtest::TimeCritical renderThread;
    topotest::Rig rig(2);
    rig.document.bufferFrames = kBlock;
    rig.document.maxBufferFrames = 256;
    graphmixdown::Mixdown d;
    d.block = kBlock;
    d.workers = 2;
    d.rate = 48000;
    const int cycles = 400 * schedtest::kRoundScale;
    for (int t = 0; t < 4; ++t) {
        graphmixdown::Track track;
        track.frames.assign(size_t(cycles) * kBlock * 2, 0.01f * float(t + 1));
        d.tracks.push_back(std::move(track));
    }
    graphmixdown::Session session(rig, d);
    std::string error;
    ASSERT_EQ(0, session.Start(&error)) << error;
    CTopologyManager& m = session.Manager();
    const LONG output = graphmixdown::FirstPortBus(m);
    const LONG track = session.TrackBus(0)->GetBusId();

    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    HRESULT editFailed = S_OK;
    std::thread editor([&] {
        auto check = [&](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(editFailed)) editFailed = hr;
            return SUCCEEDED(hr);
        };
        LONG fx = -1;
        while (!done.load()) {
            // The render thread follows the plan of the graph as it stood until the edit ends.
            m.BeginStreamingEdit();
            if (fx < 0) {
                fx = topotest::NewBus(m, 0, 0);
                auto* bin = static_cast<bustest::PassBin*>(m.BusObject(fx)->GetBusEffectsBin());
                bin->latency = kLatency;
                LONG in = -1;
                if (check(Reroute(m, track, fx)) && check(m.AddNodeInput(output, &in)))
                    check(m.Connect(fx, m.BusObject(fx)->Outputs()[0].streamId, output, in));
            } else {
                const LONG fxOut = m.BusObject(fx)->Outputs()[0].streamId;
                LONG peer = -1, peerStream = -1;
                if (check(Reroute(m, track, output)) && check(m.GetConnection(fx, fxOut, &peer, &peerStream)) &&
                    check(m.DisconnectStream(fx, fxOut)))
                    check(m.RemoveNodeInput(peer, peerStream));
                check(m.DestroyBus(fx));
                fx = -1;
            }
            check(Commit(m));
            edits.fetch_add(1);
            std::this_thread::yield();
        }
        // The track plays straight into the output bus again.
        if (fx >= 0) {
            m.BeginStreamingEdit();
            const LONG fxOut = m.BusObject(fx)->Outputs()[0].streamId;
            LONG peer = -1, peerStream = -1;
            check(Reroute(m, track, output));
            if (check(m.GetConnection(fx, fxOut, &peer, &peerStream)) && check(m.DisconnectStream(fx, fxOut)))
                check(m.RemoveNodeInput(peer, peerStream));
            check(m.DestroyBus(fx));
            check(Commit(m));
        }
    });
    int failedAt = -1;
    for (int c = 0; c < cycles && failedAt < 0; ++c) {
        if (session.Cycle(size_t(c) * kBlock, kBlock, &error) != 0) failedAt = c;
        // Let the editor in often enough that the paths change under the render: an edit every
        // four cycles (bounded, in case an edit waits on the render).
        if (c % 4 == 3)
            for (int spin = 0; spin < 200000 && edits.load() < c / 4; ++spin) std::this_thread::yield();
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(-1, failedAt) << error;
    EXPECT_EQ(S_OK, editFailed);
    EXPECT_GT(edits.load(), 1);
    const std::vector<float>& port = rig.outputs.ports[0].data;
    EXPECT_EQ(size_t(cycles) * kBlock * 2, port.size()) << "cycles that never reached the port";

    // Played on after the edits, the paths line up again: every cycle at the tracks' sum.
    const size_t before = port.size();
    for (int c = 0; c < 16 && failedAt < 0; ++c)
        if (session.Cycle(size_t(cycles - 16 + c) * kBlock, kBlock, &error) != 0) failedAt = c;
    ASSERT_EQ(-1, failedAt) << error;
    ASSERT_EQ(before + 16 * kBlock * 2, port.size());
    size_t off = 0;
    for (size_t i = port.size() - 8 * kBlock * 2; i < port.size(); ++i)
        if (std::fabs(port[i] - 0.1f) > 1e-3f) ++off;
    EXPECT_EQ(0u, off) << "values off the tracks' sum in the last eight cycles";
}

}  // namespace latentrace
