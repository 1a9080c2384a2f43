// Send flags mirrored on the receiving mixer inputs, the push of output states down the graph,
// the hardware inputs, moving a bus between graphs and the graph-wide operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

struct Graph {
    Rig rig{1};
    std::unique_ptr<CTopologyManager> m = rig.Make();
    LONG Bus(LONG kind, LONG inputs = 1) {
        const LONG id = NewBus(*m, kind, inputs);
        EXPECT_NE(-1, id);
        return id;
    }
    LONG Out(LONG id, LONG position = 0) { return m->BusObject(id)->Outputs()[size_t(position)].streamId; }
    LONG In(LONG id, LONG position = 0) { return m->BusObject(id)->Inputs()[size_t(position)].streamId; }
    CAudioProcessor::CStreamInfo& Pin(LONG id, LONG position) { return m->BusObject(id)->Mixer()->Inputs()[size_t(position)]; }
};

TEST(TopologyFlags, SendFlagsReachTheReceivingPin) {
    Graph g;
    const LONG a = g.Bus(0, 1), b = g.Bus(0, 2), c = g.Bus(0, 1);
    LONG send2 = 0;
    g.m->BusObject(a)->AddOutputStream(nullptr);
    g.m->BusObject(a)->AddOutputStream(&send2);
    // Output 0 and the first send stay unconnected; the second send feeds b's input 1.
    ASSERT_EQ(S_OK, g.m->Connect(a, send2, b, g.In(b, 1)));
    ASSERT_EQ(S_OK, g.m->Connect(b, g.Out(b), c, g.In(c)));
    EXPECT_EQ(S_OK, g.m->SetGainBypass(0, 1));
    EXPECT_EQ(g.Pin(b, 1).optionWord4, 1u);  // reached past the unconnected outputs before it
    EXPECT_EQ(g.Pin(c, 0).optionWord4, 1u);
    EXPECT_TRUE(g.m->BusObject(a)->Mixer()->OutputPin()->m_gainBypass);  // the sender's own output too
    EXPECT_FALSE(g.m->IsGainBypassOff(0));
    EXPECT_EQ(S_OK, g.m->SetGainBypass(3, 0));
    EXPECT_EQ(g.Pin(b, 1).optionWord4, 0u);
    EXPECT_FALSE(g.m->BusObject(a)->Mixer()->OutputPin()->m_gainBypass);

    EXPECT_EQ(S_OK, g.m->SetOutputPreFader(a, 2, TRUE));
    EXPECT_EQ(S_OK, g.m->IsOutputPreFader(a, 2));
    EXPECT_TRUE(g.Pin(b, 1).preFader);
    EXPECT_EQ(S_OK, g.m->SetOutputPreFader(a, 1, TRUE));  // unconnected: stored only
    EXPECT_EQ(S_OK, g.m->SetOutputSendPanLinked(a, 2, TRUE));
    EXPECT_EQ(S_OK, g.m->IsOutputSendPanLinked(a, 2));
    EXPECT_TRUE(g.Pin(b, 1).sendPanLinked);
    EXPECT_EQ(E_INVALIDARG, g.m->IsOutputPreFader(a, 9));
    EXPECT_EQ(E_INVALIDARG, g.m->SetOutputPreFader(4242, 0, TRUE));
    // A new connection takes the send's flags.
    ASSERT_EQ(S_OK, g.m->DisconnectStream(a, send2));
    ASSERT_EQ(S_OK, g.m->Connect(a, send2, b, g.In(b, 1)));
    EXPECT_TRUE(g.Pin(b, 1).preFader);
}

TEST(TopologyFlags, StatesFlowDownAndReachTheHardware) {
    Graph g;
    const LONG track = g.Bus(0, 1), mid = g.Bus(0, 1);
    const LONG main = MainBus(*g.m);
    LONG mainIn = 0;
    g.m->BusObject(main)->AddInputStream(&mainIn);
    ASSERT_EQ(S_OK, g.m->Connect(track, g.Out(track), mid, g.In(mid)));
    ASSERT_EQ(S_OK, g.m->Connect(mid, g.Out(mid), main, mainIn));
    CHwRenderer* hw = g.m->HardwareRenderer();
    // The port output bus has no enabled input: only the main output's input plays.
    EXPECT_EQ(S_OK, hw->IsInputStreamEnabled(0));
    EXPECT_EQ(S_FALSE, hw->IsInputStreamEnabled(1));
    // Everything below a node without enabled inputs goes quiet; its channel counts stay.
    g.m->BusObject(mid)->SetInputStreamChannels(0, 1);
    ASSERT_EQ(S_OK, g.m->EnableNodeInput(track, 0, FALSE));
    EXPECT_EQ(S_FALSE, g.m->BusObject(mid)->IsInputStreamEnabled(0));
    EXPECT_EQ(g.m->BusObject(mid)->Inputs()[0].channels, 1u);
    EXPECT_EQ(S_FALSE, g.m->BusObject(main)->IsInputStreamEnabled(0));
    ASSERT_EQ(S_OK, g.m->EnableNodeInput(track, 0, TRUE));
    EXPECT_EQ(S_OK, g.m->BusObject(main)->IsInputStreamEnabled(0));
    EXPECT_EQ(g.m->BusObject(mid)->Inputs()[0].channels, 2u);
    IAudioProcessor* target = nullptr;
    LONG at = -1;
    g.m->BusObject(track)->GetOutputStreamTarget(0, &target, &at);
    EXPECT_EQ(target, static_cast<IAudioProcessor*>(g.m->BusObject(mid)));
    EXPECT_EQ(at, 0);
    std::set<LONG> keep{main};
    ASSERT_EQ(S_OK, g.m->DisableBusesNotIn(keep));
    EXPECT_EQ(S_FALSE, g.m->BusObject(main)->IsInputStreamEnabled(0));
    EXPECT_EQ(S_FALSE, hw->IsInputStreamEnabled(0));
}

// track1 (main into fx, a send into spare), track2 (main into the output bus), fx and spare
// into the output bus; fx has a send back into spare.
struct SoloGraph {
    Graph g;
    LONG t1 = g.Bus(1, 1), t2 = g.Bus(1, 1), fx = g.Bus(0, 1), spare = g.Bus(0, 2), main = MainBus(*g.m);
    LONG t1Send = 0, fxSend = 0;
    SoloGraph() {
        LONG in[4] = {};
        for (LONG& i : in) g.m->BusObject(main)->AddInputStream(&i);
        g.m->BusObject(t1)->AddOutputStream(&t1Send);
        g.m->BusObject(fx)->AddOutputStream(&fxSend);
        EXPECT_EQ(S_OK, g.m->Connect(t1, g.Out(t1), fx, g.In(fx)));
        EXPECT_EQ(S_OK, g.m->Connect(t1, t1Send, spare, g.In(spare, 0)));
        EXPECT_EQ(S_OK, g.m->Connect(fx, fxSend, spare, g.In(spare, 1)));
        EXPECT_EQ(S_OK, g.m->Connect(t2, g.Out(t2), main, in[0]));
        EXPECT_EQ(S_OK, g.m->Connect(fx, g.Out(fx), main, in[1]));
        EXPECT_EQ(S_OK, g.m->Connect(spare, g.Out(spare), main, in[2]));
        EXPECT_EQ(S_OK, g.m->EnableNodeOutput(t1, 1, TRUE));
        EXPECT_EQ(S_OK, g.m->EnableNodeOutput(fx, 1, TRUE));
    }
    // One letter per output, in the order t1 main, t1 send, t2, fx main, fx send, spare, main:
    // m muted, . heard.
    std::string Mutes() {
        std::string out;
        for (LONG id : {t1, t2, fx, spare, main})
            for (size_t i = 0; i < g.m->BusObject(id)->Outputs().size(); ++i)
                out += g.m->BusObject(id)->IsOutputMuted(LONG(i)) == S_OK ? 'm' : '.';
        return out;
    }
};

TEST(TopologyFlags, SoloMutesEverythingThatNeitherFeedsNorFollowsTheSoloedBus) {
    const struct {
        std::vector<int> soloed;  // 0 t1, 1 t2, 2 fx, 3 spare
        const char* mutes;
    } cases[] = {
        {{}, "......."},
        // The soloed bus's feeder and what lies below it are heard; its send is not.
        {{2}, ".mm.mm."},
        // A soloed track bus has no bus upstream: it and all below it play, its send does not.
        {{0}, ".mm...."},
        {{1}, "mm.mmm."},
        // The sends into another soloed bus are heard.
        {{2, 3}, "..m...."},
    };
    {
        // A disabled send feeds nothing, so it does not make its source heard.
        SoloGraph s;
        ASSERT_EQ(S_OK, s.g.m->EnableNodeOutput(s.fx, 1, FALSE));
        ASSERT_EQ(S_OK, s.g.m->SetSolo(s.spare, TRUE));
        ASSERT_EQ(S_OK, s.g.m->ApplySoloMutes());
        EXPECT_EQ("m.mmm..", s.Mutes());
    }
    for (const auto& c : cases) {
        SoloGraph s;
        const LONG ids[] = {s.t1, s.t2, s.fx, s.spare};
        // Start from all muted, so that what the solo leaves heard shows too.
        for (LONG id : {s.t1, s.t2, s.fx, s.spare, s.main})
            for (size_t i = 0; i < s.g.m->BusObject(id)->Outputs().size(); ++i)
                s.g.m->BusObject(id)->SetOutputMuted(LONG(i), TRUE);
        for (int k : c.soloed) ASSERT_EQ(S_OK, s.g.m->SetSolo(ids[k], TRUE));
        ASSERT_EQ(S_OK, s.g.m->ApplySoloMutes());
        EXPECT_EQ(c.mutes, s.Mutes()) << c.soloed.size();
    }
}

TEST(TopologyFlags, MoveBusIntoAnotherGraph) {
    Graph here, there;
    const LONG a = here.Bus(0, 1);
    const LONG taken = there.Bus(0, 1);
    ASSERT_EQ(a, taken);  // both graphs handed out the same id
    here.m->SetSolo(a, TRUE);
    LONG newId = -1;
    BOOL flag = FALSE;
    ASSERT_EQ(S_OK, here.m->MoveBusToTopology(there.m.get(), &newId, a, &flag));
    EXPECT_NE(newId, a);
    EXPECT_NE(newId, kReservedNodeId);
    EXPECT_FALSE(here.m->BusObject(a));
    ASSERT_TRUE(there.m->BusObject(newId));
    EXPECT_EQ(there.m->BusObject(newId)->GetBusId(), newId);
    EXPECT_EQ(S_OK, there.m->IsSoloed(newId));
    EXPECT_EQ(CheckInvariants(*here.m), "");
    EXPECT_EQ(CheckInvariants(*there.m), "");
    EXPECT_EQ(E_INVALIDARG, there.m->MoveBusToTopology(there.m.get(), &newId, newId, &flag));
    EXPECT_EQ(E_FAIL, here.m->MoveBusToTopology(there.m.get(), &newId, a, &flag));
    EXPECT_EQ(E_POINTER, here.m->MoveBusToTopology(there.m.get(), nullptr, a, &flag));
}

TEST(TopologyFlags, GraphWideOperations) {
    Graph g;
    const LONG a = g.Bus(0, 1);
    EXPECT_EQ(E_INVALIDARG, g.m->SetSampleRate(0));
    ASSERT_EQ(S_OK, g.m->SetSampleRate(48000));
    DWORD rate = 0;
    g.m->BusObject(a)->GetSampleRate(&rate);
    EXPECT_EQ(rate, 48000u);
    g.m->HardwareRenderer()->GetSampleRate(&rate);
    EXPECT_EQ(rate, 48000u);
    ASSERT_EQ(S_OK, g.m->SetBufferSizeRange(32, 512));
    DWORD lo = 0, hi = 0;
    g.m->BusObject(a)->GetBufferSizeRange(&lo, &hi);
    EXPECT_EQ(hi, 512u);
    ASSERT_EQ(S_OK, g.m->RunGraph());
    DWORD state = 0;
    g.m->BusObject(a)->GetState(&state);
    EXPECT_EQ(state, 2u);
    ASSERT_EQ(S_OK, g.m->PauseGraph());
    ASSERT_EQ(S_OK, g.m->Seek(4800));
    EXPECT_EQ(g.rig.LastSource()->position, 4800);
    EXPECT_EQ(g.m->HardwareRenderer()->Position(), 4800u);
    ASSERT_EQ(S_OK, g.m->StopGraph());
    // The allocator may take its memory back once; never while a bus changes width.
    EXPECT_EQ(S_OK, g.m->OnAllocatorDecommit(FALSE));
    EXPECT_EQ(g.rig.LastSource()->released, 1);
    EXPECT_EQ(S_OK, g.m->OnAllocatorDecommit(FALSE));
    EXPECT_EQ(g.rig.LastSource()->released, 1);
    g.rig.LastSource()->playing = 1;
    EXPECT_EQ(S_FALSE, g.m->OnAllocatorDecommit(TRUE));
}

TEST(TopologyFlags, MeterSelectors) {
    Graph g;
    const LONG a = g.Bus(0, 1);
    const LONG main = MainBus(*g.m);
    LONG mainIn = 0;
    g.m->BusObject(main)->AddInputStream(&mainIn);
    ASSERT_EQ(S_OK, g.m->Connect(a, g.Out(a), main, mainIn));
    CVUMeterServer* zero = nullptr;
    CVUMeterServer* one = nullptr;
    CVUMeterServer* pre = nullptr;
    CVUMeterServer* post = nullptr;
    ASSERT_EQ(S_OK, g.m->GetMeterServer(main, 0, &zero));
    ASSERT_EQ(S_OK, g.m->GetMeterServer(main, 1, &one));
    EXPECT_EQ(zero, one);  // an output bus has no fader after its mixer
    ASSERT_EQ(S_OK, g.m->GetMeterServer(a, 1, &pre));
    ASSERT_EQ(S_OK, g.m->GetMeterServer(a, 2, &post));
    EXPECT_EQ(pre, g.m->BusObject(main)->GetInputMeter(0, TRUE));
    EXPECT_EQ(post, g.m->BusObject(main)->GetInputMeter(0, FALSE));
    EXPECT_EQ(E_NOTIMPL, g.m->GetMeterServer(a, 4, &pre));
    EXPECT_EQ(E_NOTIMPL, g.m->GetMeterServer(a, 3, &pre));  // not a track bus
    EXPECT_EQ(S_FALSE, g.m->IsMeterLive(4242, 0));
    IVUMeter* client = nullptr;
    ASSERT_EQ(S_OK, g.m->CreateMeterClient(a, 0, &client));
    client->Release();
    g.m->BeginHold();
    EXPECT_EQ(E_ACCESSDENIED, g.m->CreateMeterClient(a, 0, &client));
    EXPECT_EQ(client, nullptr);
    g.m->EndHold(TRUE, 0, nullptr);
}

}  // namespace
}  // namespace topotest
