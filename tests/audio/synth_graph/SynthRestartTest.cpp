// The soft synths hear of a restart position through the project's soft-synth context: the last
// leave of an edit of the streamed graph hands the context the companion and the restart
// position, and the synths' timeline (the host context the rack gives its synths) moves by the
// distance between them, in samples and in ticks.
#include <gtest/gtest.h>

#include <memory>

#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/SynthRestart.h"
#include "midiplugins/host/DXiContext.h"
#include "midiplugins/host/MidiFxContext.h"
#include "tests/audio/graph/project/ProjectTestSupport.h"
#include "tests/midiplugins/HostProject.h"

namespace {

// The project's time for the synths' timeline: its time server, no loop.
struct ProjectTime final : IDXiProjectTime {
    ITimeServer* server = nullptr;
    ITimeServer* GetTimeServer() override { return server; }
    BOOL GetActiveLoop(LONGLONG*, LONGLONG*) override { return FALSE; }
};

// The document's host: the restart face over the one project's context, or none.
struct SoftSynthHost final : IProjectSoftSynthHost {
    HRESULT GetSoftSynthContext(CAudDocument*, IUnknown** context) override {
        ++asked;
        *context = nullptr;
        if (!given) return S_FALSE;
        return CreateSoftSynthRestart(given, context);
    }
    IUnknown* given = nullptr;
    int asked = 0;
};

struct SynthRestart : ::testing::Test {
    SynthRestart() {
        project.seq.GetTimeServerObject()->SetSampleRate(44100);
        time.server = project.seq.GetTimeServerObject();
        host.given = static_cast<IMfxTempoMap*>(&timeline);
    }
    ~SynthRestart() override {
        graph.reset();
        fx->Release();
    }
    CTopologyManager& Manager() { return graph->Graph()->Manager(); }
    // Where the synths' timeline puts a synth's sample 0 and tick 0 on the project's.
    LONGLONG SampleZero() {
        MfxTimeValue in{}, out{};
        in.format = MFX_TIME_SAMPLES;
        in.samples = 0;
        EXPECT_TRUE(timeline.MapToProjectTime(in, &out, nullptr, nullptr));
        return out.samples;
    }
    LONGLONG TickZero() {
        MfxTimeValue in{}, out{};
        in.format = MFX_TIME_TICKS;
        in.ticks = 0;
        EXPECT_TRUE(timeline.MapToProjectTime(in, &out, nullptr, nullptr));
        EXPECT_EQ(out.format, DWORD(MFX_TIME_FIXEDTICKS));
        return out.fixedTicks;
    }

    HostProject project;  // 120 BPM to tick 3840, 960 ticks a quarter
    CMidiFxContext* fx = new CMidiFxContext(&project.seq, MidiFxContextServices{});
    ProjectTime time;
    CDXiContext timeline{fx, &time};
    SoftSynthHost host;
    std::unique_ptr<projecttest::Project> graph = std::make_unique<projecttest::Project>(&host);
};

TEST_F(SynthRestart, TheLastLeaveMovesTheSynthsTimelineFromTheCompanionToTheRestartPosition) {
    ASSERT_NE(nullptr, graph->document);
    topotest::Source* source = graph->rig.LastSource();
    ASSERT_NE(nullptr, source);
    CTopologyManager& m = Manager();
    const ULONG refs = fx->AddRef();
    fx->Release();

    // Not streamed: the guard is inert, the synths hear nothing.
    {
        TopologyEditGuard guard(&m, kEditReposition);
        guard.SetRestartPosition(88200);
    }
    EXPECT_EQ(0, host.asked);
    EXPECT_EQ(0, SampleZero());

    // Streamed, with the source at 22050: one second on at 66150. Only the outermost guard
    // tells the synths; a guard without a restart position does not.
    graph->Stream();
    source->position = 22050;
    {
        TopologyEditGuard outer(&m, kEditReposition);
        {
            TopologyEditGuard inner(&m, 0);
            inner.SetRestartPosition(66150);
        }
        EXPECT_EQ(0, host.asked);
    }
    EXPECT_EQ(1, host.asked);
    EXPECT_EQ(44100, SampleZero());
    EXPECT_EQ(LONGLONG(1920) << 16, TickZero());  // a second at 120 BPM
    { TopologyEditGuard guard(&m, kEditRebuild); }
    EXPECT_EQ(1, host.asked);
    EXPECT_EQ(44100, SampleZero());
    // Positions past 32 bits are handed on whole.
    source->position = 3'000'000'000LL;
    {
        TopologyEditGuard guard(&m, 0);
        guard.SetRestartPosition(3'000'044'100LL);
    }
    EXPECT_EQ(88200, SampleZero());
    // A project without a context: nothing to tell, nothing fails.
    host.given = nullptr;
    {
        TopologyEditGuard guard(&m, 0);
        guard.SetRestartPosition(0);
    }
    EXPECT_EQ(3, host.asked);
    EXPECT_FALSE(IsRestartPositionPending());
    IUnknown* made = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_POINTER, CreateSoftSynthRestart(nullptr, &made));
    EXPECT_EQ(nullptr, made);
    // Every reference the graph took went back.
    EXPECT_EQ(refs, fx->AddRef());
    fx->Release();
}

}  // namespace
