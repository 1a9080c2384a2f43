// The project graph an engine document makes: its topology manager made ready, track nodes and
// entries, the rebuild before streaming and at the last leave of an edit the engine streamed,
// shared by clones.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "tests/audio/graph/project/ProjectTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace projecttest {

using topotest::Rig;

TEST(ProjectGraph, TheDocumentMakesAReadyGraphWithTrackNodesAndEntries) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CProjectGraph* g = p.Graph();
    ASSERT_NE(nullptr, g);
    CTopologyManager& m = g->Manager();
    ASSERT_NE(nullptr, m.HardwareRenderer());
    LONG outputs = 0;
    ASSERT_EQ(S_OK, m.GetBusCount(&outputs, 2));
    EXPECT_EQ(3, outputs);  // the main output and one per port
    CString name;
    ASSERT_EQ(S_OK, m.GetBusName(m.Graph().lists[2][1], &name));
    EXPECT_EQ(CString(u"Out 1"), name);

    LONG id = 0;
    ASSERT_EQ(S_OK, m.AllocateTrackId(&id, TRUE));
    CAudDocTrack* track = p.document->CreateTrack(id, TRUE, 0);
    ASSERT_NE(nullptr, track);
    LONG node = -1;
    EXPECT_TRUE(g->FindNode(id, &node));
    EXPECT_EQ(id, node);
    EXPECT_EQ(1, m.BusObject(id)->GetBusKind());
    EXPECT_EQ(1, g->EntryCount());
    EXPECT_TRUE(p.document->DeleteTrack(id));
    EXPECT_FALSE(g->FindNode(id, &node));
    EXPECT_EQ(0, g->EntryCount());

    // A clone shares the graph by its count.
    std::unique_ptr<CAudDocument> clone(p.document->Clone());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(p.document->GetGraph(), clone->GetGraph());
}

// A clone carries the video track as its own copy: its files, their times and rows, and an
// edit of the clone's list leaves the source's alone.
TEST(ProjectGraph, ACloneCopiesTheVideoListAsItsOwn) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CVideoFileList& source = p.document->GetVideoFiles();
    const struct {
        const char16_t* path;
        int64_t start, out;
    } files[] = {{u"/gone/a.avi", 100, 50}, {u"/gone/b.avi", 120, 40}, {u"/gone/c.mpg", 400, 10}};
    for (const auto& f : files) {
        auto e = std::make_unique<CVideoFileEntry>();
        e->path = f.path;
        e->blank = FALSE;
        e->missing = TRUE;  // no opener is asked about a missing file
        e->length = e->trimOut = f.out;
        e->trimIn = 0;
        e->start = f.start;
        ASSERT_EQ(S_OK, source.AddEntry(std::move(e), FALSE));
    }
    std::unique_ptr<CAudDocument> clone(p.document->Clone());
    ASSERT_NE(nullptr, clone);
    CVideoFileList& copy = clone->GetVideoFiles();
    ASSERT_EQ(source.GetCount(), copy.GetCount());
    for (LONG i = 0; i < source.GetCount(); ++i) {
        EXPECT_NE(source.GetAt(i), copy.GetAt(i));
        EXPECT_EQ(source.GetAt(i)->path, copy.GetAt(i)->path) << i;
        EXPECT_EQ(source.GetAt(i)->start, copy.GetAt(i)->start) << i;
        EXPECT_EQ(source.GetAt(i)->Span(), copy.GetAt(i)->Span()) << i;
        EXPECT_EQ(source.GetAt(i)->row, copy.GetAt(i)->row) << i;
    }
    EXPECT_EQ(1, copy.GetAt(1)->row);  // [100, 149] and [120, 159] overlap
    ASSERT_EQ(S_OK, copy.SetStartTime(0, 1000));
    EXPECT_EQ(100, source.GetAt(0)->start);
}

// A clone that outlives the document it was made from keeps the graph they shared, and the
// graph answers to the clone: its edits reach no document that is gone.
TEST(ProjectGraph, AGraphSharedWithACloneAnswersToTheCloneOnceItsSourceIsGone) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    std::unique_ptr<CAudDocument> clone(p.document->Clone());
    ASSERT_NE(nullptr, clone);
    CProjectGraph* g = p.Graph();
    p.document.reset();
    LONG id = 0;
    ASSERT_EQ(S_OK, g->Manager().AllocateTrackId(&id, TRUE));
    ASSERT_NE(nullptr, clone->CreateTrack(id, TRUE, 0));
    LONG node = -1;
    EXPECT_TRUE(g->FindNode(id, &node));
    EXPECT_TRUE(clone->DeleteTrack(id));
}

// A project with one track with a clip, playing to the main output.
class ProjectWithClipTrack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, p.document);
        bus = p.AddTrackWithClip(&id);
        ASSERT_NE(nullptr, bus);
    }
    Project p;
    CProjectGraph* g = p.Graph();
    CTopologyManager& m = g->Manager();
    LONG id = 0;
    CAudioBus* bus = nullptr;
};

TEST_F(ProjectWithClipTrack, StreamingRebuildsAndTheLastLeaveOfAnEditRebuildsAgain) {
    // The new track plays to the main output bus: the one feeding the first port.
    LONG peer = -1, peerStream = -1;
    ASSERT_EQ(S_OK, m.GetConnection(id, bus->Outputs()[0].streamId, &peer, &peerStream));
    EXPECT_EQ(m.Graph().lists[2][1], peer);

    ASSERT_EQ(S_OK, g->PrepareGraph(1, 1, 0, 0));  // playing, formats forced
    EXPECT_EQ(S_OK, bus->IsInputStreamEnabled(0));
    DWORD rate = 0;
    ASSERT_EQ(S_OK, m.GetSampleRate(&rate));
    EXPECT_EQ(48000u, rate);
    DWORD low = 0, high = 0;
    ASSERT_EQ(S_OK, bus->GetBufferSizeRange(&low, &high));
    EXPECT_EQ(256u, low);
    EXPECT_EQ(1024u, high);
    const CRenderPlan* plan = m.RenderPlans().BeginCycle();
    ASSERT_NE(nullptr, plan);
    EXPECT_TRUE(plan->Find(bus)->IsInputEnabled(0));

    // The track is archived inside an edit while the engine streams: the last leave rebuilds and
    // the plan follows.
    p.Stream();
    p.tracks.states[id].archived = TRUE;
    g->EditGuardEnter(3);
    g->EditGuardEnter(0);
    EXPECT_FALSE(g->IsNotEditing());
    g->EditGuardLeave();
    EXPECT_EQ(S_OK, bus->IsInputStreamEnabled(0));  // not yet
    g->EditGuardLeave();
    EXPECT_TRUE(g->IsNotEditing());
    EXPECT_EQ(S_FALSE, bus->IsInputStreamEnabled(0));
    const CRenderPlan* after = m.RenderPlans().BeginCycle();
    ASSERT_NE(plan, after);
    EXPECT_FALSE(after->Find(bus)->IsInputEnabled(0));
    g->EditGuardLeave();  // unbalanced: ignored
    EXPECT_TRUE(g->IsNotEditing());
    LONG buffers = 0;
    EXPECT_EQ(S_OK, g->GetBuffersNeeded(&buffers));
    EXPECT_GE(buffers, 1);
    LONG plugIns = -1;
    EXPECT_EQ(S_OK, g->CountPlugIns(&plugIns));
    EXPECT_EQ(0, plugIns);
}

// The last leave rebuilds only when the engine streamed this graph with its devices running at
// the first level and still does: otherwise the engine's own rebuild before it streams covers
// the edit.
TEST(ProjectGraph, TheLastLeaveRebuildsOnlyAnEditTheEngineStreamedThrough) {
    struct Case {
        const char* what;
        LONG state;
        BOOL devices;
        bool ours;          // the engine's document is this one
        bool leavesMidway;  // the engine stops streaming inside the edit
        bool rebuilds;
    };
    const Case cases[] = {
        {"streaming", CRenderEngine::kRunning, TRUE, true, false, true},
        {"stopped", CRenderEngine::kStopped, FALSE, true, false, false},
        {"paused", CRenderEngine::kPaused, TRUE, true, false, false},
        {"running without devices", CRenderEngine::kRunning, FALSE, true, false, false},
        {"another document streams", CRenderEngine::kRunning, TRUE, false, false, false},
        {"stopped inside the edit", CRenderEngine::kRunning, TRUE, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        ASSERT_NE(nullptr, p.document);
        CProjectGraph* g = p.Graph();
        CTopologyManager& m = g->Manager();
        LONG id = 0;
        CAudioBus* bus = p.AddTrackWithClip(&id);
        ASSERT_NE(nullptr, bus);
        ASSERT_EQ(S_OK, g->PrepareGraph(1, 1, 0, 0));
        const CRenderPlan* before = m.RenderPlans().BeginCycle();
        ASSERT_TRUE(before->Find(bus)->IsInputEnabled(0));

        AutomationCollections automation{&p.c1, &p.c2, &p.c3};
        std::unique_ptr<CAudDocument> other(CAudDocument::Create(p.engine, AudDocumentLinks{}, &automation, 48000, 10));
        ASSERT_NE(nullptr, other);
        ASSERT_NE(other->GetGraph(), p.document->GetGraph());
        p.transport.document = c.ours ? p.document.get() : other.get();
        p.transport.state = c.state;
        p.transport.devicesRunning = c.devices;
        p.tracks.states[id].archived = TRUE;
        g->EditGuardEnter(1);
        if (c.leavesMidway) p.transport.state = CRenderEngine::kStopped;
        g->EditGuardLeave();
        EXPECT_EQ(c.rebuilds ? S_FALSE : S_OK, bus->IsInputStreamEnabled(0));
        const CRenderPlan* after = m.RenderPlans().BeginCycle();
        EXPECT_EQ(c.rebuilds, after != before);
        // The manager's own edits inside the guard ask for a rebuild too; the leave answers them
        // whether it rebuilds or not, so none is left for a later edit.
        g->EditGuardEnter(0);
        ASSERT_EQ(S_OK, m.SetSolo(id, TRUE));
        g->EditGuardLeave();
        EXPECT_EQ(0, m.TakeRebuildRequests());
    }
}

// A track with clips and nothing else runs while the transport plays; once the graph stops it
// is off again, and every stream switch of the graph is as it was before the play (a project
// saved after a play and stop is the one saved before).
TEST_F(ProjectWithClipTrack, StoppingSwitchesOffWhatRanOnlyForThePlay) {
    const auto switches = [&] {
        CTopologyManager::StreamSwitches s;
        EXPECT_EQ(S_OK, m.SaveStreamSwitches(&s));
        std::vector<std::vector<BOOL>> flags;
        for (const auto& n : s.nodes) {
            flags.push_back(n.inputs);
            flags.push_back(n.outputs);
        }
        return flags;
    };
    ASSERT_EQ(S_OK, g->PrepareGraph(0, 1, 0, 0));
    ASSERT_EQ(S_FALSE, bus->IsInputStreamEnabled(0)) << "idle while stopped";
    const auto stopped = switches();

    ASSERT_EQ(S_OK, g->PrepareGraph(1, 0, 0, 0));
    ASSERT_EQ(S_OK, g->Run());
    EXPECT_EQ(S_OK, bus->IsInputStreamEnabled(0)) << "its clips play";
    EXPECT_NE(switches(), stopped);
    ASSERT_EQ(S_OK, g->Stop());
    EXPECT_EQ(S_FALSE, bus->IsInputStreamEnabled(0));
    EXPECT_EQ(switches(), stopped);
    const CRenderPlan* plan = m.RenderPlans().BeginCycle();
    ASSERT_NE(nullptr, plan);
    EXPECT_FALSE(plan->Find(bus)->IsInputEnabled(0)) << "the render threads see it too";
}

TEST(ProjectGraph, EachNewTrackPlaysToTheMainOutputThroughItsOwnInputWhichGoesWithTheTrack) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CTopologyManager& m = p.Graph()->Manager();
    // The main output bus feeds the first port; the placeholder's bus is heard by no port.
    const LONG main = m.Graph().lists[2][1];
    const size_t placeholderInputs = m.BusObject(m.Graph().lists[2][0])->Inputs().size();
    const size_t before = m.BusObject(main)->Inputs().size();
    LONG ids[2] = {};
    for (LONG& id : ids) {
        ASSERT_EQ(S_OK, m.AllocateTrackId(&id, TRUE));
        ASSERT_NE(nullptr, p.document->CreateTrack(id, TRUE, 0));
    }
    ASSERT_EQ(before + 2, m.BusObject(main)->Inputs().size());
    LONG streams[2] = {};
    for (int i = 0; i < 2; ++i) {
        LONG peer = -1;
        ASSERT_EQ(S_OK, m.GetConnection(ids[i], m.BusObject(ids[i])->Outputs()[0].streamId, &peer, &streams[i]));
        EXPECT_EQ(main, peer);
    }
    EXPECT_NE(streams[0], streams[1]);
    EXPECT_EQ(placeholderInputs, m.BusObject(m.Graph().lists[2][0])->Inputs().size());
    EXPECT_EQ("", topotest::CheckInvariants(m));

    // The first track goes: its input on the main output with it, the other's stays connected.
    EXPECT_TRUE(p.document->DeleteTrack(ids[0]));
    ASSERT_EQ(before + 1, m.BusObject(main)->Inputs().size());
    LONG peer = -1, stream = -1;
    ASSERT_EQ(S_OK, m.GetConnection(ids[1], m.BusObject(ids[1])->Outputs()[0].streamId, &peer, &stream));
    EXPECT_EQ(main, peer);
    EXPECT_EQ(streams[1], stream);
    EXPECT_EQ("", topotest::CheckInvariants(m));
}

// A failed bus (no effects bin) leaves neither a track in the document nor an input on the main
// output behind.
TEST(ProjectGraph, ATrackWhoseBusCannotBeMadeIsRolledBack) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CTopologyManager& m = p.Graph()->Manager();
    const LONG main = m.Graph().lists[2][1];
    const size_t before = m.BusObject(main)->Inputs().size();
    p.rig.bins.fail = true;
    LONG id = 0;
    ASSERT_EQ(S_OK, m.AllocateTrackId(&id, TRUE));
    EXPECT_EQ(nullptr, p.document->CreateTrack(id, TRUE, 0));
    EXPECT_EQ(nullptr, p.document->FindTrack(id));
    EXPECT_EQ(nullptr, m.BusObject(id));
    EXPECT_EQ(before, m.BusObject(main)->Inputs().size());
    EXPECT_EQ(0, p.Graph()->EntryCount());
}

TEST(ProjectGraph, WithoutTheEnginesMixerFaceNoGraphIsMade) {
    Project p;
    ProjectGraphServices bare;
    CProjectGraphFactory factory(bare);
    IRenderGraph* graph = nullptr;
    EXPECT_TRUE(FAILED(factory.CreateGraph(p.document.get(), 0, &graph)));
    EXPECT_EQ(nullptr, graph);
    EXPECT_TRUE(FAILED(factory.CreateGraph(nullptr, 0, &graph)));
}

}  // namespace projecttest

namespace projecttest {
namespace {

// Whether another thread could take the graph's lock now.
bool LockIsFree(CProjectGraph* g) {
    bool free = false;
    std::thread([&] {
        free = g->TryLock();
        if (free) g->Unlock();
    }).join();
    return free;
}

}  // namespace

// Guards through the routing code's face: only the outermost one of the engine's document holds
// the graph lock (also before the engine runs, so a start waits for the edit) and does the end
// work; the rebuild runs once, for the engine that streamed the graph throughout.
TEST(ProjectGraph, TheOutermostGuardHoldsTheLockAndDoesTheEndWorkOnce) {
    struct Case {
        const char* what;
        bool ours;
        LONG state;
        BOOL devices;
        bool locks;
        bool rebuilds;
    };
    const Case cases[] = {
        {"streaming", true, CRenderEngine::kRunning, TRUE, true, true},
        {"ours, stopped", true, CRenderEngine::kStopped, FALSE, true, false},
        {"another document", false, CRenderEngine::kRunning, TRUE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        ASSERT_NE(nullptr, p.document);
        CProjectGraph* g = p.Graph();
        CTopologyManager& m = g->Manager();
        LONG id = 0;
        ASSERT_NE(nullptr, p.AddTrackWithClip(&id));
        ASSERT_EQ(S_OK, g->PrepareGraph(1, 1, 0, 0));
        AutomationCollections automation{&p.c1, &p.c2, &p.c3};
        std::unique_ptr<CAudDocument> other(CAudDocument::Create(p.engine, AudDocumentLinks{}, &automation, 48000, 10));
        p.transport.document = c.ours ? p.document.get() : other.get();
        p.transport.state = c.state;
        p.transport.devicesRunning = c.devices;
        const CRenderPlan* before = m.RenderPlans().BeginCycle();
        {
            TopologyEditGuard outer(&m, kEditRebuild);
            EXPECT_EQ(!c.locks, LockIsFree(g));
            EXPECT_FALSE(g->IsNotEditing());
            {
                TopologyEditGuard inner(&m, kEditRebuild);
                ASSERT_EQ(S_OK, m.SetSolo(id, TRUE));
            }
            // The inner leave did nothing: still locked, no new plan.
            EXPECT_EQ(!c.locks, LockIsFree(g));
            EXPECT_EQ(before, m.RenderPlans().BeginCycle());
        }
        EXPECT_TRUE(LockIsFree(g));
        EXPECT_TRUE(g->IsNotEditing());
        EXPECT_EQ(c.rebuilds, m.RenderPlans().BeginCycle() != before);
        EXPECT_EQ(0, m.TakeRebuildRequests());
    }
}

// The restart position is 64-bit (a 32-bit one ends after some hours): the last leave of a
// streaming edit positions the source there and clears it; flag 2 alone sets the playing source
// again where it stands; a guard of a graph that does not stream leaves it alone.
TEST(ProjectGraph, TheLastLeaveRepositionsAtA64BitRestartPosition) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CProjectGraph* g = p.Graph();
    CTopologyManager& m = g->Manager();
    topotest::Source* source = p.rig.LastSource();
    ASSERT_NE(nullptr, source);
    p.Stream();
    const LONGLONG far = 3'000'000'000LL;  // past the 32-bit range
    source->position = 1000;
    {
        TopologyEditGuard guard(&m, 0);
        guard.SetRestartPosition(far);
        EXPECT_TRUE(IsRestartPositionPending());
    }
    EXPECT_FALSE(IsRestartPositionPending());
    EXPECT_EQ(far, source->position);
    EXPECT_EQ(far, g->LastRestartPosition());
    EXPECT_EQ(1000, g->LastRestartCompanion());

    // Flag 2, nothing held, the source playing: set again in place.
    source->playing = 1;
    source->position = 777;
    const int calls = source->positioned;
    { TopologyEditGuard guard(&m, kEditReposition); }
    EXPECT_EQ(calls + 1, source->positioned);
    EXPECT_EQ(777, source->position);
    // Held: no reposition.
    ASSERT_EQ(S_OK, m.BeginHold());
    { TopologyEditGuard guard(&m, kEditReposition); }
    EXPECT_EQ(calls + 1, source->positioned);
    m.EndHold(FALSE, 0, nullptr);
    // Not streaming: inert, the pending position cleared without effect.
    p.transport.state = CRenderEngine::kStopped;
    {
        TopologyEditGuard guard(&m, kEditReposition);
        guard.SetRestartPosition(5);
    }
    EXPECT_EQ(777, source->position);
    EXPECT_FALSE(IsRestartPositionPending());
}

TEST(ProjectGraph, AtTheLastLeaveALoopPastItsEndStartsOverAtItsStart) {
    struct Case {
        const char* name;
        LONGLONG source, engine, loopStart, loopEnd;
        BOOL scrubbing, held;
        LONGLONG expected;  // where the source stands after
        int positioned;     // SetPosition calls
    } cases[] = {
        {"past the loop end: the loop start", 9000, 9100, 2000, 8000, FALSE, FALSE, 2000, 1},
        {"held, past the loop end: still the loop start", 9000, 9100, 2000, 8000, FALSE, TRUE, 2000, 1},
        {"inside the loop: in place", 5000, 5100, 2000, 8000, FALSE, FALSE, 5000, 1},
        {"before the loop: ignored", 1000, 1100, 2000, 8000, FALSE, FALSE, 1000, 0},
        {"no loop: in place", 9000, 9100, -1, -1, FALSE, FALSE, 9000, 1},
        {"scrubbing: in place", 9000, 9100, 2000, 8000, TRUE, FALSE, 9000, 1},
        {"past a loop ending beyond 32 bits", 5'000'000'100LL, 5'000'000'200LL, 4'000'000'000LL, 5'000'000'000LL, FALSE,
         FALSE, 4'000'000'000LL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        ASSERT_NE(nullptr, p.document);
        CTopologyManager& m = p.Graph()->Manager();
        topotest::Source* source = p.rig.LastSource();
        ASSERT_NE(nullptr, source);
        p.Stream();
        source->position = c.source;
        p.devices.position = c.engine;
        p.devices.loopStart = c.loopStart;
        p.devices.loopEnd = c.loopEnd;
        p.devices.scrubbing = c.scrubbing;
        if (c.held) {
            ASSERT_EQ(S_OK, m.BeginHold());
        }
        { TopologyEditGuard guard(&m, kEditLoopReposition); }
        if (c.held) m.EndHold(FALSE, 0, nullptr);
        EXPECT_EQ(c.expected, source->position);
        EXPECT_EQ(c.positioned, source->positioned);
        EXPECT_EQ(0, p.transport.restarts);
        EXPECT_TRUE(p.devices.countdowns.empty());
    }
}

TEST(ProjectGraph, TheLastLeaveRestartsChangedDevicesAndArmsTheCountdownWithTheLead) {
    Project p;
    ASSERT_NE(nullptr, p.document);
    CTopologyManager& m = p.Graph()->Manager();
    topotest::Source* source = p.rig.LastSource();
    ASSERT_NE(nullptr, source);
    source->lead = 4410;
    // Not streaming: the devices are not the guard's business.
    p.devices.needRestart = TRUE;
    { TopologyEditGuard guard(&m, 0); }
    EXPECT_EQ(0, p.transport.restarts);
    p.Stream();
    {
        TopologyEditGuard outer(&m, 0);
        { TopologyEditGuard inner(&m, 0); }
        EXPECT_EQ(0, p.transport.restarts);  // only the last leave
    }
    EXPECT_EQ(1, p.transport.restarts);
    p.devices.needRestart = FALSE;
    { TopologyEditGuard guard(&m, 0); }
    EXPECT_EQ(1, p.transport.restarts);
    EXPECT_TRUE(p.devices.countdowns.empty());  // no restart position, no countdown
    {
        TopologyEditGuard guard(&m, 0);
        guard.SetRestartPosition(123456);
        source->lead = 2205;  // the lead as the leave finds it
    }
    EXPECT_EQ(std::vector<LONG>{2205}, p.devices.countdowns);
    EXPECT_EQ(123456, source->position);
}

}  // namespace projecttest
