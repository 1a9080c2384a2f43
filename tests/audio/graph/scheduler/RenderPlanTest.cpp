// Render plans: published by the editing thread, taken whole by the render thread at a cycle's
// start, freed back on the editing thread; the mix they route is the one the nodes describe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace plantest {

using schedtest::MixGraph;

constexpr int kTracks = 12;
constexpr DWORD kFrames = 64;
constexpr int kCycles = 24;

TEST(RenderPlan, ExchangeTakesTheNewestAndFreesTheRestOnTheEditingSide) {
    CRenderPlanSlot slot;
    EXPECT_EQ(nullptr, slot.BeginCycle());
    slot.Publish(CRenderPlan::Build({}, 1));
    slot.Publish(CRenderPlan::Build({}, 2));  // never taken: freed by this publish
    const CRenderPlan* taken = slot.BeginCycle();
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ(2, taken->Generation());
    EXPECT_EQ(taken, slot.BeginCycle());  // nothing pending: the same plan
    EXPECT_EQ(taken, slot.Current());

    slot.Publish(CRenderPlan::Build({}, 3));
    const CRenderPlan* seenBefore = nullptr;
    LONG seenNow = 0;
    const CRenderPlan* next = slot.BeginCycle([&](const CRenderPlan& now, const CRenderPlan* before) {
        seenNow = now.Generation();
        seenBefore = before;
    });
    EXPECT_EQ(3, seenNow);
    EXPECT_EQ(taken, seenBefore);  // still standing while the swap applies
    EXPECT_EQ(3, next->Generation());
    EXPECT_EQ(1u, slot.FreeRetired());  // the plan of generation 2, put back
    EXPECT_EQ(0u, slot.FreeRetired());
}

TEST(RenderPlan, BuildRecordsEnabledInputsActiveOrderAndTargets) {
    MixGraph g(3, kFrames, 1);
    g.SwitchSend(1, 2, FALSE);
    g.trackBuses[2]->SetOutputMuted(1, TRUE);
    std::unique_ptr<CRenderPlan> plan = CRenderPlan::Build(g.maps.buses, 7);
    ASSERT_EQ(g.maps.buses.size(), plan->Buses().size());

    const RenderPlanBus* track1 = plan->Find(g.trackBuses[1]);
    ASSERT_NE(nullptr, track1);
    ASSERT_EQ(2u, track1->outputs.size());  // main and send 1; send 2 is off
    EXPECT_EQ(g.out, track1->outputs[0].bus);
    EXPECT_EQ(1, track1->outputs[0].input);
    EXPECT_EQ(g.projectA, track1->outputs[1].bus);
    EXPECT_EQ(1, track1->outputs[1].position);

    const RenderPlanBus* b = plan->Find(g.projectB);
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(b->IsInputEnabled(0));
    EXPECT_FALSE(b->IsInputEnabled(1));
    EXPECT_FALSE(b->IsInputEnabled(3));
    EXPECT_EQ(2u, b->active.size());

    const RenderPlanBus* track2 = plan->Find(g.trackBuses[2]);
    ASSERT_NE(nullptr, track2);
    EXPECT_TRUE(track2->outputs[1].muted);
    EXPECT_FALSE(track2->outputs[0].muted);

    const RenderPlanBus* out = plan->Find(g.out);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(1u, out->outputs.size());
    EXPECT_EQ(&g.renderer, out->outputs[0].renderer);
    std::vector<CMixerInput*> order;
    g.out->Mixer()->CopyActiveList(&order);
    EXPECT_EQ(order, out->active);
    EXPECT_EQ(nullptr, plan->Find(nullptr));
}

// The edits of the scripted sessions: at cycle c, one send switched.
struct Edit {
    int cycle;
    int track;
    LONG which;
    BOOL on;
};
const std::vector<Edit> kScript = {{3, 0, 1, FALSE}, {3, 1, 2, FALSE}, {7, 0, 1, TRUE},  {9, 4, 1, FALSE},
                                   {9, 5, 1, FALSE}, {12, 1, 2, TRUE}, {15, 4, 1, TRUE}, {18, 11, 2, FALSE}};

// The script applied between cycles on the render thread's own thread: by the nodes (no plan)
// or by publishing a plan after each cycle's edits.
std::vector<float> RenderScript(bool planned, int workers, bool scheduled) {
    schedtest::TimeCritical renderThread;
    MixGraph g(kTracks, kFrames, kCycles, false, 2048, planned);
    std::unique_ptr<CMixSchedule> scheduler;
    if (scheduled) {
        scheduler.reset(new CMixSchedule(g.Services()));
        if (workers > 0) {
            EXPECT_EQ(S_OK, scheduler->StartWorkers(workers));
        }
    }
    for (int c = 0; c < kCycles; ++c) {
        bool edited = false;
        for (const Edit& e : kScript)
            if (e.cycle == c) {
                g.SwitchSend(e.track, e.which, e.on);
                edited = true;
            }
        if (edited && planned) g.Publish();
        EXPECT_EQ(S_OK, g.Cycle(scheduler.get(), c));
    }
    scheduler.reset();
    EXPECT_EQ(0, g.failures.load());
    EXPECT_EQ(kCycles, g.renderer.got[0].load());
    return g.renderer.data;
}

TEST(RenderPlan, PlannedMixEqualsTheNodesMixBitForBitWithAnyNumberOfWorkers) {
    const std::vector<float> reference = RenderScript(false, 0, false);
    ASSERT_EQ(size_t(kCycles) * kFrames * 2, reference.size());
    // The script changes what is heard: the same graph without edits differs.
    MixGraph still(kTracks, kFrames, kCycles);
    for (int c = 0; c < kCycles; ++c) ASSERT_EQ(S_OK, still.Cycle(nullptr, c));
    ASSERT_EQ(reference.size(), still.renderer.data.size());
    EXPECT_NE(0, std::memcmp(reference.data(), still.renderer.data.data(), reference.size() * 4));

    const std::vector<float> inline_ = RenderScript(true, 0, false);
    ASSERT_EQ(reference.size(), inline_.size());
    EXPECT_EQ(0, std::memcmp(reference.data(), inline_.data(), reference.size() * 4));
    for (int workers : {0, 1, 3, 7}) {
        for (int run = 0; run < 4; ++run) {
            const std::vector<float> mix = RenderScript(true, workers, true);
            ASSERT_EQ(reference.size(), mix.size());
            ASSERT_EQ(0, std::memcmp(reference.data(), mix.data(), mix.size() * 4)) << workers << " workers";
        }
    }
}

// The editing thread switches sends and publishes while the render thread and 4 workers render:
// every cycle reaches the renderer once (a half-made edit would leave a project bus waiting for
// an input whose send is already off), nothing fails, and the retired plans are all freed.
// The render thread runs cycles with `workers` workers while an editing thread applies
// edit(graph, random) and publishes as it says; every cycle must still reach the renderer.
template <class Edit>
void RenderWhileEditing(int workers, int cycles, unsigned seed, Edit edit) {
    schedtest::TimeCritical renderThread;
    MixGraph g(kTracks, kFrames, cycles, false, 4096, true);
    CMixSchedule scheduler(g.Services());
    ASSERT_EQ(S_OK, scheduler.StartWorkers(workers));
    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    std::thread editor([&] {
        std::mt19937 random(seed);
        while (!done.load()) {
            if (edit(g, random)) g.Publish();
            edits.fetch_add(1);
            std::this_thread::yield();
        }
    });
    HRESULT failed = S_OK;
    for (int c = 0; c < cycles; ++c) {
        HRESULT hr = g.Cycle(&scheduler, c);
        if (FAILED(hr)) failed = hr;
        // Let the editor in often enough that the plans change under the render.
        if (c % 4 == 3)
            for (int spin = 0; spin < 50 && edits.load() < c; ++spin) std::this_thread::yield();
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(S_OK, failed);
    EXPECT_EQ(0, g.failures.load());
    EXPECT_EQ(cycles, g.renderer.got[0].load());
    EXPECT_FALSE(g.renderer.overflow);
    EXPECT_GT(edits.load(), 0);
    g.plans.FreeRetired();
    EXPECT_EQ(0u, g.plans.FreeRetired());
}

TEST(RenderPlan, EditsWhileFourWorkersRenderNeverStallACycle) {
    std::vector<BOOL> on(size_t(kTracks) * 2, TRUE);
    RenderWhileEditing(4, 60 * schedtest::kRoundScale, 99, [&on](MixGraph& g, std::mt19937& random) {
        const int track = int(random() % kTracks);
        const LONG which = LONG(1 + random() % 2);
        BOOL& state = on[size_t(track) * 2 + size_t(which - 1)];
        // Track 0 keeps both sends so that neither project bus is ever left without input.
        if (track != 0) {
            state = !state;
            g.SwitchSend(track, which, state);
        }
        g.trackBuses[size_t(track)]->SetOutputMuted(0, random() % 4 == 0);
        return true;
    });
}

// What the editing thread sets on mixer inputs while the render threads mix with them: the send
// flags, the input mute, trim and phase, channel counts and the pass-through link. ThreadSanitizer
// names any of them that is still a plain field.
TEST(RenderPlan, PinSettingsChangeWhileTheRenderThreadsMix) {
    RenderWhileEditing(3, 40 * schedtest::kRoundScale, 7, [](MixGraph& g, std::mt19937& random) {
        const LONG t = LONG(random() % kTracks);
        CMixer* a = g.projectA->Mixer();
        const LONG stream = g.projectA->Inputs()[size_t(t)].streamId;
        a->SetInputPreFader(t, random() % 2);
        a->SetInputSendPanLinked(t, random() % 2);
        g.projectA->SetInputMuted(stream, random() % 3 == 0);
        g.projectA->SetInputTrim(stream, 0.5 + double(random() % 8) / 8.0);
        g.projectA->SetInputPhaseNormal(stream, random() % 2);
        g.projectB->SetInputStreamChannels(t, random() % 2 ? 1 : 2);
        g.out->Mixer()->InputPin(t)->SetLinkedBus(random() % 2 ? g.trackBuses[size_t(t)]->Mixer() : nullptr);
        return random() % 2 == 0;
    });
}

// A channel change under a plan reaches the queued samples when the render thread takes the next
// plan, not on the editing thread: until then the pin keeps the width its queue was made in.
TEST(RenderPlan, AChannelChangeWaitsForTheNextPlan) {
    MixGraph g(2, kFrames, 4, false, 2048, true);
    g.delivery.BeginCycle();
    CMixerInput* pin = g.projectB->Mixer()->InputPin(0);
    ASSERT_NE(nullptr, pin);
    EXPECT_EQ(2u, pin->m_effectiveChannels);
    ASSERT_EQ(S_OK, g.projectB->SetInputStreamChannels(0, 1));
    EXPECT_EQ(2u, pin->m_effectiveChannels);  // the render threads' until the swap
    g.Publish();
    g.delivery.BeginCycle();
    EXPECT_EQ(1u, pin->m_effectiveChannels);
}

}  // namespace plantest
