#include <gtest/gtest.h>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "model/engine/MfxInterfaces.h"
#include "midiplugins/host/DXiContext.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "model/engine/ProjectServices.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/TimerManager.h"

namespace {

// Every project the program makes has a rack; its synths get a soft-synth host context that
// answers the project's maps on the synth's own timeline and passes other faces to a project
// host context.
TEST(ProjectSynthRack, ProjectsGetARackWithASoftSynthHostContext) {
    CProjectEngineObjects engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CTimeServer* ts = CreateTimeServer();
    {
        CSeq project(ts->GetTimeServerFace(), services);
        ts->GetTimeServerFace()->Release();
        CSynthRack* rack = project.GetSynthRack();
        ASSERT_NE(rack, nullptr);
        int count = -1;
        EXPECT_EQ(rack->GetSynthCount(&count), S_OK);
        EXPECT_EQ(count, 0);

        IUnknown* context = nullptr;
        ASSERT_EQ(rack->GetDXiContext(&context), S_OK);
        ASSERT_NE(context, nullptr);
        void* face = nullptr;
        ASSERT_EQ(context->QueryInterface(IID_IDXiContext, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
        ASSERT_EQ(context->QueryInterface(IID_IMfxInstruments, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
        ASSERT_EQ(context->QueryInterface(IID_IMfxTempoMap, &face), S_OK);
        auto* tempo = static_cast<IMfxTempoMap*>(face);
        EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
        EXPECT_EQ(tempo->MsToTicks(600), 960);  // a new tempo map: 100 BPM
        tempo->Release();
        context->Release();
        engine.EmptySynthRack(rack);
    }
}

struct ChosenClock : ISeqTimerChoice {
    CTimerManager* GetCurrentTimerManager() override { return current; }
    void ClearCurrentTimerManager() override { current = nullptr; }
    CTimerManager* current = nullptr;
};

// A tick of a project's synth timeline on the project's own, as the rack's host context maps it
// (musical in and out: no time server is asked).
LONG FoldedTick(CSynthRack* rack, LONG ticks) {
    IUnknown* context = nullptr;
    if (rack->GetDXiContext(&context) != S_OK || !context) return -2;
    void* face = nullptr;
    LONG tick = -3;
    if (context->QueryInterface(IID_IDXiContext, &face) == S_OK) {
        MfxTimeValue in{}, out{};
        in.format = MFX_TIME_FIXEDTICKS;
        in.fixedTicks = LONGLONG(ticks) << 16;
        auto* timeline = static_cast<CDXiContext*>(static_cast<IDXiContext*>(face));
        if (timeline->MapToProjectTime(in, &out, nullptr, nullptr) && out.format == MFX_TIME_FIXEDTICKS)
            tick = LONG(out.fixedTicks >> 16);
        static_cast<IUnknown*>(face)->Release();
    }
    context->Release();
    return tick;
}

// Two projects, each over its own engine objects; their racks are emptied before they go.
struct TwoProjects {
    TwoProjects(CProjectEngineObjects* first, CProjectEngineObjects* second)
        : firstObjects(first),
          secondObjects(second),
          firstServices(ServicesOf(first)),
          secondServices(ServicesOf(second)),
          ts(CreateTimeServer()),
          a(ts->GetTimeServerFace(), firstServices),
          b(ts->GetTimeServerFace(), secondServices) {
        ts->GetTimeServerFace()->Release();
    }
    ~TwoProjects() {
        firstObjects->EmptySynthRack(a.GetSynthRack());
        secondObjects->EmptySynthRack(b.GetSynthRack());
    }
    static ProjectServices ServicesOf(CProjectEngineObjects* objects) {
        ProjectServices services;
        services.engineObjects = objects;
        return services;
    }
    CProjectEngineObjects* firstObjects;
    CProjectEngineObjects* secondObjects;
    ProjectServices firstServices, secondServices;
    CTimeServer* ts;
    CSeq a, b;
};

// Two engines' objects in one process, each made over its own timer choice: a project's synths
// fold time into its loop only while the clock its own engine has current can loop, asked as they
// play (a clock made current after the rack was made reaches it). No engine is bound
// process-wide.
TEST(ProjectSynthRack, EachEnginesSynthsFoldTheLoopByTheirOwnEnginesClock) {
    CTimerManagers managers{TimerServices{}};
    CTimerManager* internal = managers.GetTimerManager(0);  // can loop
    CTimerManager* midi = managers.GetTimerManager(1);      // cannot
    ASSERT_TRUE(internal->CanLoop());
    ASSERT_FALSE(midi->CanLoop());
    ChosenClock firstClock, secondClock;
    firstClock.current = internal;
    secondClock.current = midi;
    CProjectEngineObjects first(ProjectEngineParts{.timers = &firstClock});
    CProjectEngineObjects second(ProjectEngineParts{.timers = &secondClock});
    TwoProjects projects(&first, &second);
    CSeq& a = projects.a;
    CSeq& b = projects.b;
    for (CSeq* project : {&a, &b}) project->m_loop.SetLoop(TRUE, LONGLONG(960) << 16, LONGLONG(1920) << 16);
    // 2000 is 80 ticks past the loop's end: folded it is 960 + 80.
    EXPECT_EQ(1040, FoldedTick(a.GetSynthRack(), 2000));
    EXPECT_EQ(2000, FoldedTick(b.GetSynthRack(), 2000));
    secondClock.current = internal;
    EXPECT_EQ(1040, FoldedTick(b.GetSynthRack(), 2000));
    firstClock.ClearCurrentTimerManager();
    EXPECT_EQ(2000, FoldedTick(a.GetSynthRack(), 2000));
}

// Two sets of engine objects in one process, each made with its own transport and place for the
// engine's project: a project's edits stop the transport of the objects that made it, the
// engine's project is kept where its own objects were told to keep it (what was made before
// them, as the transport face is, reads it there), and neither set sees the other's.
TEST(ProjectEngineObjectsParts, EachSetKeepsWhatItWasMadeWith) {
    CAppTransport firstTransport, secondTransport;
    CEngineProjectSlot firstProject;
    CProjectEngineObjects first(ProjectEngineParts{.transport = &firstTransport, .engineProject = &firstProject});
    CProjectEngineObjects second(ProjectEngineParts{.transport = &secondTransport});
    EXPECT_EQ(first.GetTransport(), &firstTransport);
    EXPECT_EQ(second.GetTransport(), &secondTransport);
    EXPECT_EQ(first.GetSequencerHost(), nullptr);

    TwoProjects projects(&first, &second);
    CSeq* a = &projects.a;
    CSeq* b = &projects.b;
    EXPECT_EQ(GetEditGuardTransport(a), &firstTransport);
    EXPECT_EQ(GetEditGuardTransport(b), &secondTransport);

    first.SetEngineSeq(a);
    EXPECT_EQ(firstProject.Get(), a);
    EXPECT_EQ(first.GetEngineSeq(), a);
    EXPECT_EQ(second.GetEngineSeq(), nullptr);
    second.SetEngineSeq(b);
    EXPECT_EQ(second.GetEngineSeq(), b);
    EXPECT_EQ(firstProject.Get(), a);
    first.SetEngineSeq(nullptr);
    EXPECT_EQ(firstProject.Get(), nullptr);
    EXPECT_EQ(second.GetEngineSeq(), b);
    second.SetEngineSeq(nullptr);
}

}  // namespace
