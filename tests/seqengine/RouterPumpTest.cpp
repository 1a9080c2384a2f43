// Router ports on the pump's two paths: what the router gives reaches hardware destinations
// through the play block (playback) or the core's delayed sends (live echo), and synth
// destinations straight at their synth.
#include <gtest/gtest.h>

#include "seqengine/MidiDataQueue.h"
#include "seqengine/PumpQueues.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

using Lines = std::vector<std::string>;

// Router port 7 sends each channel event to (1, channel 9) and (5, channel 0), as a router with
// those two destinations and its table would; port 6 has no router.
class ScriptedRouters : public IPumpRouters {
public:
    BOOL RouteEvents(CSeq*, LONG port, LONG from, LONG last, CPumpEventQueue* events) override {
        windows.push_back({from, last});
        if (port != 7) return FALSE;
        CPumpEventQueue out;
        for (int i = 0; i < events->GetCount(); ++i) {
            PumpSlot slot = events->At(i);
            EXPECT_EQ(slot.event.port, 7);  // stamped with the track's port first
            for (auto [p, ch] : {std::pair{1, 9}, std::pair{5, 0}}) {
                slot.event.port = static_cast<BYTE>(p);
                slot.event.channel = static_cast<BYTE>(ch);
                out.Add(slot);
            }
        }
        events->SwapStorage(out);
        return TRUE;
    }
    BOOL RouteInput(CSeq*, LONG port, CMidiDataQueue* messages) override {
        if (port != 7) return FALSE;
        CMidiDataQueue* out = new CMidiDataQueue(16);
        for (int i = 0; i < messages->Count(); ++i) {
            const MfxData2 m = *messages->Item(i);
            out->AddMessage(m.time, (m.message & ~0x0Fu) | 9, 1);
            out->AddMessage(m.time, m.message & ~0x0Fu, 5);
        }
        SwapDataQueues(messages, out);
        out->Release();
        return TRUE;
    }
    int GetRouterPorts(CSeq*, LONG port, LONG* ports, int capacity) override {
        if (port != 7) return 0;
        const LONG listed[] = {1, 5};
        for (int i = 0; i < 2 && i < capacity; ++i) ports[i] = listed[i];
        return 2;
    }
    std::vector<std::pair<LONG, LONG>> windows;
};

class RouterPumpTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        services.routers = &routers;
        pump = std::make_unique<CPlaybackPump>(services);
        pump->SetProject(seq);
    }
    ScriptedRouters routers;
};

TEST_F(RouterPumpTest, PlaybackThroughARouterReachesItsHardwareAndSynthDestinations) {
    CStream* routed = NewClip(0, 7);
    ASSERT_NE(routed, nullptr);
    routed->AppendEvent(Note(100, 60, 100, 10, 2));
    plugIns.synth = true;
    pump->SetPumpPosition(5000);
    // The hardware destination plays on port 1 (device 0x101) with the destination's channel.
    EXPECT_EQ(Pump(0, 960, true), (Lines{"100 k1 643C99 o101 x10 t0"}));
    EXPECT_EQ(routers.windows, (std::vector<std::pair<LONG, LONG>>{{0, 959}}));
    // The synth destination got its copy at the pump position.
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{5100}));
    EXPECT_EQ(plugIns.lastTrackIndex, 0);

    // A router port without a router plays nothing: its events have no device.
    CStream* unrouted = NewClip(1, 6);
    ASSERT_NE(unrouted, nullptr);
    unrouted->AppendEvent(Note(1000, 62, 100, 10));
    EXPECT_TRUE(Pump(960, 1920).empty());
}

TEST_F(RouterPumpTest, LiveEchoThroughARouterSendsToHardwareAndSynthDestinations) {
    CStream* clip = NewClip(0, 7);
    ASSERT_NE(clip, nullptr);
    CTrack* track = clip->GetTrack();
    track->GetStrip().SetInputEcho(1);
    ASSERT_NE(track->GetStrip().GetInputFilter(), nullptr);
    track->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
    plugIns.synth = true;
    pump->GetQueues().SetProject(seq);
    pump->GetQueues().RefreshEchoTracks(seq);
    CMidiDataQueue* input = new CMidiDataQueue(16);
    input->AddMessage(0, 0x403C92, 0);
    struct Release {
        CMidiDataQueue* q;
        ~Release() { q->Release(); }
    } release{input};
    ASSERT_EQ(pump->GetQueues().EchoInput(input, 0, nullptr), S_OK);
    ASSERT_EQ(core.scheduled.size(), 1u);  // only the hardware destination goes to the core
    EXPECT_EQ(core.scheduled[0].kindMsg & 0xFFFFFF, 0x403C99u);
    EXPECT_EQ(core.scheduled[0].out, ports.GetHardwareOutput(seq, 1));
    EXPECT_EQ(plugIns.liveToSynth, std::vector<DWORD>{0x403C90});
}

}  // namespace
}  // namespace pumptest
