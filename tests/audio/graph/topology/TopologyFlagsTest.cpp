// Send flags mirrored on the receiving mixer inputs, the push of output states down the graph,
// the hardware inputs, moving a bus between graphs and the graph-wide operations.
#include <gtest/gtest.h>

#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

struct Graph {
    Rig rig{1};
    std::unique_ptr<CTopologyManager> m = rig.Make();
    LONG Bus(LONG kind, LONG inputs = 1) {
        LONG id = 0;
        m->AllocNodeId(&id, TRUE);
        IAudioBus* bus = nullptr;
        EXPECT_EQ(S_OK, m->CreateBus(kind, id, 0, &bus));
        for (LONG i = 0; i < inputs; ++i) bus->AddInputStream(nullptr);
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
