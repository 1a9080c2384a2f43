// The rebuild: which track streams run from the document's tracks, their channel counts and
// pass-through, and the render plan it publishes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "audio/graph/topology/BusQueries.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

// Tracks (each a stream of the source into its kind-1 bus) feeding one project bus.
struct Tracks {
    explicit Tracks(ITopologyInputDevices* inputs = nullptr, ITopologyEngineLink* link = nullptr) {
        rig.services.inputs = inputs;
        rig.services.engineLink = link;
        m = rig.Make();
        project = Bus(0, 8);
    }
    Rig rig{1};
    std::unique_ptr<CTopologyManager> m;
    LONG project = -1;
    LONG Bus(LONG kind, LONG inputs) {
        const LONG id = NewBus(*m, kind, inputs);
        EXPECT_NE(-1, id);
        return id;
    }
    CAudioBus* B(LONG id) { return m->BusObject(id); }
    LONG Track(const TopologyTrackState& state, bool connectMain = true) {
        const LONG id = Bus(1, 1);
        const LONG stream = rig.LastSource()->AddTrack(id);
        EXPECT_EQ(S_OK, m->Connect(rig.LastSource()->GetNodeId(), stream, id, B(id)->Inputs()[0].streamId));
        if (connectMain) {
            EXPECT_EQ(S_OK, m->Connect(id, B(id)->Outputs()[0].streamId, project, B(project)->Inputs()[next++].streamId));
        }
        rig.document.tracks[id] = state;
        return id;
    }
    bool Runs(LONG id) { return B(id)->IsInputStreamEnabled(0) == S_OK; }
    LONG next = 0;
};

TopologyTrackState State(LONG clips, DWORD clipChannels = 2) {
    TopologyTrackState s;
    s.clipCount = clips;
    s.clipChannels = clipChannels;
    return s;
}

TEST(TopologyRebuild, WhichTracksRun) {
    Tracks g;
    const LONG clips = g.Track(State(1));
    TopologyTrackState echo = State(0);
    echo.inputEcho = TRUE;
    const LONG echoing = g.Track(echo);
    echo.archived = TRUE;
    const LONG archived = g.Track(echo);
    TopologyTrackState midi = State(3);
    midi.midi = TRUE;
    const LONG midiTrack = g.Track(midi);
    TopologyTrackState synth = State(0);
    synth.instrument = TRUE;
    const LONG instrument = g.Track(synth);

    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    EXPECT_FALSE(g.Runs(clips));  // clips alone run only while playing
    EXPECT_TRUE(g.Runs(echoing));
    EXPECT_FALSE(g.Runs(archived));
    EXPECT_FALSE(g.Runs(midiTrack));
    EXPECT_TRUE(g.Runs(instrument));
    EXPECT_EQ(0u, g.m->ActiveBuses().count(midiTrack));
    EXPECT_EQ(1u, g.m->ActiveBuses().count(archived));
    EXPECT_EQ(1u, g.m->ActiveBuses().count(g.project));

    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_TRUE(g.Runs(clips));
    EXPECT_FALSE(g.Runs(archived));
    EXPECT_FALSE(g.Runs(midiTrack));
}

TEST(TopologyRebuild, AnUnconnectedTrackNeverRunsAndAnIdleOneRunsOnlyForASoloItFeeds) {
    Tracks g;
    TopologyTrackState echo = State(0);
    echo.inputEcho = TRUE;
    const LONG loose = g.Track(echo, false);
    const LONG idleFeeding = g.Track(State(0));
    // A second project bus that the other idle track feeds.
    const LONG other = g.Bus(0, 1);
    const LONG idleElsewhere = g.Bus(1, 1);
    const LONG stream = g.rig.LastSource()->AddTrack(idleElsewhere);
    ASSERT_EQ(S_OK, g.m->Connect(g.rig.LastSource()->GetNodeId(), stream, idleElsewhere,
                                 g.B(idleElsewhere)->Inputs()[0].streamId));
    ASSERT_EQ(S_OK, g.m->Connect(idleElsewhere, g.B(idleElsewhere)->Outputs()[0].streamId, other,
                                 g.B(other)->Inputs()[0].streamId));
    g.rig.document.tracks[idleElsewhere] = State(0);

    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_FALSE(g.Runs(loose));
    EXPECT_FALSE(g.Runs(idleFeeding));
    EXPECT_FALSE(g.Runs(idleElsewhere));
    ASSERT_EQ(S_OK, g.m->SetSolo(g.project, TRUE));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_TRUE(g.Runs(idleFeeding));
    EXPECT_FALSE(g.Runs(idleElsewhere));
}

TEST(TopologyRebuild, ChannelCountsAndPassThrough) {
    struct Case {
        LONG clips;
        DWORD clipChannels;
        DWORD mainChannels;
        bool postFaderSend;
        DWORD wantChannels;
        bool wantPass;
    };
    const Case cases[] = {
        {2, 1, 1, true, 1, false},   // mono into mono with a further output: not passed
        {2, 2, 2, true, 2, true},    // stereo into stereo: passed
        {0, 0, 2, false, 1, false},  // no clips: 1 channel, which a stereo main output cannot pass
        {1, 0, 2, false, 2, true},   // a result of 0 becomes 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clips << " clips of " << c.clipChannels);
        Tracks g;
        TopologyTrackState s = State(c.clips, c.clipChannels);
        s.instrument = TRUE;  // runs without raising the count as a monitored input would
        const LONG t = g.Track(s);
        ASSERT_EQ(S_OK, g.B(t)->SetOutputStreamChannels(0, c.mainChannels));
        if (c.postFaderSend) {
            ASSERT_EQ(S_OK, g.B(t)->AddOutputStream(nullptr));
        }
        ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
        EXPECT_EQ(c.wantChannels, g.B(t)->Inputs()[0].channels);
        EXPECT_EQ(c.wantPass, g.B(t)->PassThrough() != FALSE);
    }
}

TEST(TopologyRebuild, APartialRebuildTouchesOnlyDirtyTracksAndEveryRebuildPublishesAPlan) {
    Tracks g;
    const LONG t = g.Track(State(1));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    ASSERT_FALSE(g.Runs(t));
    CRenderPlanSlot& plans = g.m->RenderPlans();
    const CRenderPlan* first = plans.BeginCycle();
    ASSERT_NE(nullptr, first);
    const RenderPlanBus* entry = first->Find(g.B(t));
    ASSERT_NE(nullptr, entry);
    EXPECT_FALSE(entry->IsInputEnabled(0));

    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, TRUE, FALSE));  // nothing dirty
    EXPECT_FALSE(g.Runs(t));
    const std::set<LONG> dirty{t};
    ASSERT_EQ(S_OK, g.m->BeginHold());
    ASSERT_EQ(S_OK, g.m->EndHold(FALSE, 0, &dirty));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, TRUE, FALSE));
    EXPECT_TRUE(g.Runs(t));
    const CRenderPlan* later = plans.BeginCycle();
    ASSERT_NE(first, later);
    EXPECT_TRUE(later->Find(g.B(t))->IsInputEnabled(0));
}

// A play switches a track with clips on, through the source's stream, its bus and the project
// bus; the switches saved while stopped put back every stream as it was, and the next rebuild
// works them out as before. A node whose streams are no longer those saved is left as it is.
TEST(TopologyRebuild, SavedStreamSwitchesComeBackAfterAPlay) {
    Tracks g;
    const LONG clips = g.Track(State(1));
    const LONG other = g.Track(State(1));
    const LONG echoing = g.Track([] {
        TopologyTrackState s = State(0);
        s.inputEcho = TRUE;
        return s;
    }());
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    const auto switches = [&] {
        std::vector<BOOL> out;
        for (const auto& o : g.rig.LastSource()->Processor()->Outputs()) out.push_back(o.enabled);
        for (LONG id : {clips, echoing, g.project}) {
            for (const auto& i : g.B(id)->Inputs()) out.push_back(i.enabled);
            for (const auto& o : g.B(id)->Outputs()) out.push_back(o.enabled);
        }
        return out;
    };
    const std::vector<BOOL> stopped = switches();
    CTopologyManager::StreamSwitches saved;
    ASSERT_EQ(S_OK, g.m->SaveStreamSwitches(&saved));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    ASSERT_TRUE(g.Runs(clips) && g.Runs(other));
    ASSERT_NE(stopped, switches());
    LONG extra = -1;
    ASSERT_EQ(S_OK, g.B(other)->AddInputStream(&extra));
    ASSERT_EQ(S_OK, g.m->RestoreStreamSwitches(saved));
    EXPECT_EQ(stopped, switches());
    EXPECT_FALSE(g.Runs(clips));
    EXPECT_TRUE(g.Runs(echoing));
    EXPECT_TRUE(g.Runs(other));  // its streams changed: left as it was
    ASSERT_EQ(S_OK, g.B(other)->RemoveInputStream(extra));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    EXPECT_EQ(stopped, switches());
}

// A send switched on below a track that does not run carries nothing: its far input stays off,
// as the graph's propagation and the next rebuild have it, so the switches do not depend on
// whether a rebuild came after the switch. Once the track runs the same switch reaches it.
TEST(TopologyRebuild, ASendSwitchedOnBelowAnIdleTrackLeavesItsFarInputOff) {
    Tracks g;
    const LONG track = g.Track(State(1));
    const LONG sendBus = g.Bus(0, 1);
    LONG send = -1;
    ASSERT_EQ(S_OK, g.B(track)->AddOutputStream(&send));
    ASSERT_EQ(S_OK, g.m->Connect(track, send, sendBus, g.B(sendBus)->Inputs()[0].streamId));
    const auto farOn = [&] { return g.B(sendBus)->IsInputStreamEnabled(0) == S_OK; };
    const auto switches = [&] {
        std::vector<BOOL> out;
        for (LONG id : {track, sendBus, g.project}) {
            for (const auto& i : g.B(id)->Inputs()) out.push_back(i.enabled);
            for (const auto& o : g.B(id)->Outputs()) out.push_back(o.enabled);
        }
        return out;
    };
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    ASSERT_FALSE(g.Runs(track));
    ASSERT_EQ(S_OK, SetConnectionEnabled(g.m.get(), track, send, FALSE));
    ASSERT_EQ(S_OK, SetConnectionEnabled(g.m.get(), track, send, TRUE));
    EXPECT_EQ(S_OK, IsBusOutputEnabled(g.m.get(), track, send)) << "the send itself is on";
    EXPECT_FALSE(farOn());
    const std::vector<BOOL> switched = switches();
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    EXPECT_EQ(switched, switches()) << "a rebuild finds nothing to change";

    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_TRUE(farOn());
    ASSERT_EQ(S_OK, SetConnectionEnabled(g.m.get(), track, send, FALSE));
    EXPECT_FALSE(farOn());
    ASSERT_EQ(S_OK, SetConnectionEnabled(g.m.get(), track, send, TRUE));
    EXPECT_TRUE(farOn());
}

TEST(TopologyRebuild, ADestroyedBusOutlivesThePlansThatNameIt) {
    Tracks g;
    const LONG t = g.Track(State(1));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    CRenderPlanSlot& plans = g.m->RenderPlans();
    const CRenderPlan* rendering = plans.BeginCycle();
    ASSERT_NE(nullptr, rendering);
    CAudioBus* bus = g.B(t);
    ASSERT_EQ(S_OK, g.m->DestroyBus(t));
    EXPECT_EQ(nullptr, g.m->BusObject(t));
    EXPECT_EQ(1u, g.m->DoomedBusCount());
    // The render thread still follows the old plan: the bus must still be there to touch.
    ASSERT_NE(nullptr, rendering->Find(bus));
    EXPECT_EQ(t, rendering->Find(bus)->bus->GetBusId());
    const CRenderPlan* next = plans.BeginCycle();
    EXPECT_EQ(nullptr, next->Find(bus));
    ASSERT_EQ(S_OK, g.m->PublishRenderPlan());
    EXPECT_EQ(0u, g.m->DoomedBusCount());
}

TEST(TopologyRebuild, ARemovedInputOutlivesThePlansThatNameItsPin) {
    Tracks g;
    g.Track(State(1));
    g.Track(State(1));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    CRenderPlanSlot& plans = g.m->RenderPlans();
    const CRenderPlan* rendering = plans.BeginCycle();
    CAudioBus* project = g.B(g.project);
    const RenderPlanBus* entry = rendering->Find(project);
    ASSERT_NE(nullptr, entry);
    ASSERT_EQ(2u, entry->active.size());
    // The first track's input is disconnected and removed while the old plan still mixes it.
    const LONG first = project->Inputs()[0].streamId;
    CMixerInput* going = project->Mixer()->InputPin(0);
    ASSERT_EQ(S_OK, g.m->DisconnectStream(g.project, first));
    ASSERT_EQ(S_OK, g.m->RemoveNodeInput(g.project, first));
    EXPECT_EQ(1u, g.m->DoomedBusCount());
    EXPECT_EQ(0, going->QueueCount());  // still there for the old plan
    // The swap reads the old plan's pins once more, flushing the one that left.
    const CRenderPlan* next = plans.BeginCycle();
    EXPECT_EQ(1u, next->Find(project)->active.size());
    ASSERT_EQ(S_OK, g.m->PublishRenderPlan());
    EXPECT_EQ(0u, g.m->DoomedBusCount());
}

// Every plan entry's outputs, and every bus output, name only buses that are still registered.
bool NamesOnly(CTopologyManager& m, const CRenderPlan& plan) {
    std::set<const void*> live;
    for (auto& b : m.Graph().buses) live.insert(static_cast<IAudioProcessor*>(b.second.get()));
    for (auto& r : m.Renderers()) live.insert(r.second);
    if (m.HardwareRenderer()) live.insert(static_cast<IAudioProcessor*>(m.HardwareRenderer()));
    for (const RenderPlanBus& e : plan.Buses()) {
        if (!m.BusObject(e.bus->GetBusId())) return false;
        for (const RenderPlanOutput& o : e.outputs)
            if (o.node && !live.count(o.node)) return false;
    }
    for (auto& b : m.Graph().buses)
        for (auto& o : b.second->Outputs())
            if (o.targetNode && !live.count(o.targetNode)) return false;
    return true;
}

TEST(TopologyRebuild, ADestroyedBusLeavesNothingThatWaitsForItOrNamesIt) {
    Tracks g;
    const LONG fx = g.Bus(0, 1);
    const LONG t = g.Track(State(1));
    const LONG u = g.Track(State(1));
    LONG send = 0;
    ASSERT_EQ(S_OK, g.B(t)->AddOutputStream(&send));
    ASSERT_EQ(S_OK, g.m->Connect(t, send, fx, g.B(fx)->Inputs()[0].streamId));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    CRenderPlanSlot& plans = g.m->RenderPlans();
    ASSERT_NE(nullptr, plans.BeginCycle());
    ASSERT_EQ(S_OK, g.m->RunGraph());
    CMixerInput* pin = g.B(g.project)->Mixer()->InputPin(0);
    ASSERT_TRUE(g.B(t)->PassThrough());
    ASSERT_EQ(g.B(t)->Mixer(), pin->LinkedBus());

    // The send's target goes first, then the track bus itself, each followed by more plans.
    ASSERT_EQ(S_OK, g.m->DestroyBus(fx));
    IAudioProcessor* target = nullptr;
    LONG input = -1;
    ASSERT_EQ(S_OK, g.B(t)->GetOutputStreamTarget(1, &target, &input));
    EXPECT_EQ(nullptr, target);
    ASSERT_EQ(S_OK, g.m->DestroyBus(t));
    EXPECT_EQ(S_FALSE, g.B(g.project)->IsInputStreamEnabled(0));
    EXPECT_EQ(nullptr, pin->LinkedBus());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
        const CRenderPlan* plan = plans.BeginCycle();
        ASSERT_NE(nullptr, plan);
        EXPECT_TRUE(NamesOnly(*g.m, *plan));
        const RenderPlanBus* project = plan->Find(g.B(g.project));
        ASSERT_NE(nullptr, project);
        EXPECT_FALSE(project->IsInputEnabled(0));  // the mix waits only for the track still there
        EXPECT_EQ(1u, project->active.size());
    }
    EXPECT_EQ(0u, g.m->DoomedBusCount());
    EXPECT_TRUE(g.Runs(u));
    // Stopping reads every pin, linked ones included (AddressSanitizer: nothing freed is read).
    EXPECT_EQ(S_OK, g.m->StopGraph());
}

TEST(TopologyRebuild, ADestroyedRendererOutlivesThePlansThatNameIt) {
    Tracks g;
    g.Track(State(1));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    CRenderPlanSlot& plans = g.m->RenderPlans();
    const CRenderPlan* rendering = plans.BeginCycle();
    ASSERT_NE(nullptr, rendering);
    const LONG hw = LONG(g.m->HardwareRenderer()->GetRendererId());
    bool named = false;
    for (const RenderPlanBus& e : rendering->Buses())
        for (const RenderPlanOutput& o : e.outputs) named = named || o.renderer != nullptr;
    ASSERT_TRUE(named);
    ASSERT_EQ(S_OK, g.m->DestroyRenderer(hw));
    EXPECT_EQ(nullptr, g.m->HardwareRenderer());
    EXPECT_EQ(1u, g.m->DoomedBusCount());  // kept for the plan the render thread follows
    const CRenderPlan* next = plans.BeginCycle();
    EXPECT_TRUE(NamesOnly(*g.m, *next));
    ASSERT_EQ(S_OK, g.m->PublishRenderPlan());
    EXPECT_EQ(0u, g.m->DoomedBusCount());
}

TEST(TopologyRebuild, ABusMovesToAnotherGraphOnlyOnceNoPlanHereCanReachIt) {
    Tracks here, there;
    const LONG fx = here.Bus(0, 1);
    ASSERT_EQ(S_OK, here.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    CRenderPlanSlot& plans = here.m->RenderPlans();
    CAudioBus* bus = here.B(fx);
    ASSERT_NE(nullptr, plans.BeginCycle()->Find(bus));
    ASSERT_EQ(S_OK, here.m->RunGraph());
    LONG newId = -1;
    BOOL flag = FALSE;
    EXPECT_EQ(HRESULT(0x80040224), here.m->MoveBusToTopology(there.m.get(), &newId, fx, &flag));
    EXPECT_EQ(bus, here.B(fx));  // refused whole
    EXPECT_EQ("", CheckInvariants(*here.m));
    ASSERT_EQ(S_OK, here.m->StopGraph());
    ASSERT_EQ(S_OK, here.m->MoveBusToTopology(there.m.get(), &newId, fx, &flag));
    EXPECT_EQ(bus, there.B(newId));
    // The plan a later cycle here starts from no longer names it.
    ASSERT_NE(nullptr, plans.Current());
    EXPECT_EQ(nullptr, plans.Current()->Find(bus));
    EXPECT_EQ(nullptr, plans.BeginCycle()->Find(bus));
}

// Two input devices of two channel streams each; input port p is device p / 2, stream p % 2.
class Inputs final : public ITopologyInputDevices {
public:
    Inputs() {
        for (SourceNode& n : nodes)
            for (int c = 0; c < 2; ++c) n.AddOutputStream(nullptr);
    }
    LONG GetDeviceCount() override { return 2; }
    BOOL IsDeviceUsable(LONG device) override { return device >= 0 && device < 2 && usable[size_t(device)]; }
    CAudioProcessor* GetInputNode(LONG device) override { return &nodes[size_t(device)]; }
    HRESULT MapInputPort(LONG port, LONG* device, LONG* stream) override {
        if (port < 0 || port >= 4) return S_FALSE;
        *device = port / 2;
        *stream = port % 2;
        return S_OK;
    }
    BOOL IsDeviceActive(LONG device) override { return active[size_t(device)]; }
    HRESULT SetDeviceActive(LONG device, BOOL on) override {
        active[size_t(device)] = on;
        ++marks;
        return S_OK;
    }
    bool Enabled(LONG device, LONG stream) { return nodes[size_t(device)].IsOutputStreamEnabled(stream) == S_OK; }
    SourceNode nodes[2];
    BOOL usable[2] = {TRUE, TRUE};
    BOOL active[2] = {FALSE, FALSE};
    int marks = 0;
};

class Link final : public ITopologyEngineLink {
public:
    HRESULT ClearPortsInUse() override {
        inUse.clear();
        return S_OK;
    }
    HRESULT MarkPortDeviceInUse(LONG port) override {
        inUse.insert(port);
        return S_OK;
    }
    HRESULT RefreshOutputSetting() override {
        ++refreshed;
        return S_OK;
    }
    std::set<LONG> inUse;
    int refreshed = 0;
};

TopologyTrackState Recording(LONG port) {
    TopologyTrackState s = State(0);
    s.inputPort = port;
    s.inputAvailable = TRUE;
    s.inputChannels = 1;
    return s;
}

TEST(TopologyRebuild, HardwareInputsFollowTheTracksThatUseThem) {
    Inputs inputs;
    Link link;
    Tracks g(&inputs, &link);
    g.rig.document.sampleRate = 48000;
    const LONG recording = g.Track(Recording(3));  // device 1, stream 1
    TopologyTrackState echo = State(0);
    echo.inputPort = 0;
    echo.inputEcho = TRUE;
    g.Track(echo);  // monitors without an available input: only its device is marked in use
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    EXPECT_EQ((std::set<StreamKey>{{1, 1}}), g.m->ActiveInputs());
    EXPECT_TRUE(inputs.Enabled(1, 1));
    EXPECT_FALSE(inputs.Enabled(1, 0));
    EXPECT_FALSE(inputs.Enabled(0, 0));
    EXPECT_FALSE(inputs.Enabled(0, 1));
    EXPECT_FALSE(inputs.active[0]);
    EXPECT_TRUE(inputs.active[1]);
    EXPECT_EQ(48000u, inputs.nodes[1].SampleRate());  // a device that became active gets the format
    EXPECT_EQ((std::set<LONG>{0}), link.inUse);
    EXPECT_EQ(1, link.refreshed);

    // The recording track archived: its device goes idle; an unusable device is left alone.
    TopologyTrackState archived = Recording(3);
    archived.archived = TRUE;
    g.rig.document.tracks[recording] = archived;
    inputs.usable[0] = FALSE;
    inputs.active[0] = TRUE;
    const int marks = inputs.marks;
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, FALSE, FALSE, FALSE));
    EXPECT_TRUE(g.m->ActiveInputs().empty());
    EXPECT_FALSE(inputs.Enabled(1, 1));
    EXPECT_FALSE(inputs.active[1]);
    EXPECT_TRUE(inputs.active[0]);
    EXPECT_EQ(marks + 1, inputs.marks);  // only the mark that changed
    EXPECT_EQ(2, link.refreshed);
}

TEST(TopologyRebuild, WithoutInputDevicesOrAnEngineLinkTheRebuildStillRuns) {
    Tracks g;
    const LONG recording = g.Track(Recording(3));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(FALSE, TRUE, FALSE, TRUE));
    EXPECT_TRUE(g.m->ActiveInputs().empty());  // no device can carry the port
    EXPECT_TRUE(g.Runs(recording));            // the track itself still runs from its input
}

TEST(TopologyRebuild, TheConnectedMarkFollowsTheTrackBussMainOutput) {
    Tracks g;
    const LONG joined = g.Track(State(1));
    const LONG loose = g.Track(State(1), false);
    Source& source = *g.rig.LastSource();
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_EQ(S_OK, g.m->IsStreamConnected(source.streams[joined]));
    EXPECT_EQ(S_FALSE, g.m->IsStreamConnected(source.streams[loose]));
    ASSERT_EQ(S_OK, g.m->DisconnectStream(joined, g.B(joined)->Outputs()[0].streamId));
    ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, FALSE, FALSE, FALSE));
    EXPECT_EQ(S_FALSE, g.m->IsStreamConnected(source.streams[joined]));
}

// The settings come from the record the rebuild reads for the track anyway: one question per
// track, and a partial rebuild applies them to tracks it otherwise leaves alone.
TEST(TopologyRebuild, TrackInputSettingsReachTheInputTheTrackFeeds) {
    struct Case {
        BOOL soloMuted;
        float gain;
        LONG phase;
        BOOL force, reapply, partial;
        bool applied;
    };
    const Case cases[] = {
        {TRUE, 0.5f, 0, FALSE, TRUE, FALSE, true},
        {FALSE, 2.0f, 1, TRUE, FALSE, FALSE, true},  // a forced format applies them too
        {TRUE, 0.25f, 0, FALSE, FALSE, FALSE, false},
        {TRUE, 0.75f, 0, FALSE, TRUE, TRUE, true},  // not dirty, still applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain);
        Tracks g;
        TopologyTrackState s = State(1);
        s.soloMuted = c.soloMuted;
        s.inputGain = c.gain;
        s.phase = c.phase;
        const LONG track = g.Track(s);
        g.rig.document.asked.clear();
        ASSERT_EQ(S_OK, g.m->RebuildGraph(TRUE, c.force, c.partial, c.reapply));
        CMixerInput* pin = g.B(g.project)->Mixer()->InputPin(0);
        const DWORD flags = pin->m_flags.load();
        EXPECT_EQ(c.applied && c.soloMuted, (flags & kMixInMuted) != 0);
        EXPECT_EQ(c.applied ? double(c.gain) : 1.0, pin->m_trim.load());
        EXPECT_EQ(!c.applied || c.phase != 0, (flags & kMixInPhaseNormal) != 0);
        EXPECT_EQ(1, g.rig.document.asked[track]);
    }
}

}  // namespace
}  // namespace topotest
