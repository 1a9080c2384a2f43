// The queue set's bookkeeping: per-track pairs, single events with forced channels, port
// stamping, status bytes, and the data queues' exchange of records.
#include "seqengine/MidiDataQueue.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

TEST_F(PumpTest, TrackPairsAreMadeOnceAndOnlyForTracksOfTheProject) {
    ASSERT_NE(NewClip(4, 0), nullptr);
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    // The tracks as play start publishes them.
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    CPumpEventQueue *in = nullptr, *out = nullptr, *in2 = nullptr, *out2 = nullptr;
    ASSERT_TRUE(q.EnsureTrackQueues(4, &in, &out));
    ASSERT_TRUE(in && out && in != out);
    ASSERT_TRUE(q.EnsureTrackQueues(4, &in2, &out2));
    EXPECT_EQ(in, in2);
    EXPECT_EQ(out, out2);
    EXPECT_TRUE(q.EnsureTrackQueues(99, &in2, &out2));  // no such track: nothing made
    EXPECT_EQ(in2, nullptr);
    EXPECT_EQ(q.GetTrackQueueCount(), 1);
    CEvent e = Note(0, 60, 100, 10);
    CTrack* missing = nullptr;
    EXPECT_TRUE(q.DeliverEvent(missing, 10, e));
}

// A forced channel moves channel events; on an audio track controllers 91 and 94 keep theirs,
// and the record's port is 0 there.
TEST_F(PumpTest, DeliveredEventsTakeTheTracksForcedChannel) {
    CStream* audio = NewClip(1, -1);
    CStream* midi = NewClip(2, 2);
    ASSERT_TRUE(audio && midi);
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    struct Case {
        CStream* clip;
        LONG forced;
        CEvent event;
        int channel, port;
    } cases[] = {
        {midi, -1, Note(0, 60, 100, 10, 3), 3, 2},     {midi, 5, Note(0, 60, 100, 10, 0), 5, 2},
        {audio, 5, Control(0, 91, 10, 2), 2, 0},       {audio, 5, Control(0, 94, 10, 2), 2, 0},
        {audio, 5, Control(0, 7, 10, 2), 5, 0},        {audio, 5, Note(0, 60, 100, 10, 2), 5, 0},
        {midi, 5, Control(0, 91, 10, 2), 5, 2},
    };
    for (Case& k : cases) {
        CTrack* track = k.clip->GetTrack();
        track->GetStrip().SetChannel(k.forced);
        CPumpEventQueue* in = nullptr;
        ASSERT_TRUE(q.EnsureTrackQueues(track->GetId(), &in, nullptr));
        in->Clear();
        ASSERT_TRUE(q.DeliverEvent(track, 480, k.event));
        ASSERT_EQ(in->GetCount(), 1);
        EXPECT_EQ(in->At(0).event.channel, k.channel) << track->GetId() << " " << k.forced;
        EXPECT_EQ(in->At(0).event.port, k.port);
        EXPECT_EQ(in->At(0).event.time, 480);
    }
}

TEST(PumpEventQueue, TimeOrderPortStampAndStatusBytes) {
    CPumpEventQueue q;
    MfxEvent note;
    note.time = 20;
    note.kind = kMfxNote;
    MfxEvent control = note;
    control.kind = kMfxController;
    control.channel = 3;
    control.time = 10;
    MfxEvent mute = note;
    mute.kind = kMfxTwoState;
    mute.port = 0x55;
    mute.time = 20;
    ASSERT_TRUE(q.Add(note, 1));
    ASSERT_TRUE(q.Add(control, 2));
    ASSERT_TRUE(q.Add(mute, 3));  // after the note of the same time
    ASSERT_EQ(q.GetCount(), 3);
    EXPECT_EQ(q.At(0).tag, 2u);
    EXPECT_EQ(q.At(1).tag, 1u);
    EXPECT_EQ(q.At(2).tag, 3u);
    q.StampPort(9);
    EXPECT_EQ(q.At(0).event.port, 9);
    EXPECT_EQ(q.At(1).event.port, 9);
    EXPECT_EQ(q.At(2).event.port, 0x55);
    EXPECT_EQ(MfxEventStatusByte(control), 0xB3u);
    MfxEvent rpn = control;
    rpn.kind = kMfxRpn;
    EXPECT_EQ(MfxEventStatusByte(rpn), 3u);
    q.RemoveFront(1);
    EXPECT_EQ(q.At(0).tag, 1u);
    // Storage taken from the front is reused: a queue filled and drained slice by slice keeps
    // its size.
    const size_t capacity = q.GetCapacity();
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.Add(note));
        q.RemoveFront(50);
        q.RemoveFront(q.GetCount());
    }
    EXPECT_EQ(q.GetCapacity(), capacity);
}

// The two data queues exchange their records; each object keeps its own reference count.
TEST(PumpDataQueues, SwapExchangesRecordsNotObjects) {
    CMidiDataQueue* a = new CMidiDataQueue(16);
    CMidiDataQueue* b = new CMidiDataQueue(16);
    ASSERT_EQ(a->AddMessage(1, 0x403C90, 0), S_OK);
    ASSERT_EQ(b->AddMessage(2, 0x403E90, 0), S_OK);
    ASSERT_EQ(b->AddMessage(3, 0x003E80, 0), S_OK);
    a->AddRef();
    SwapDataQueues(a, b);
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(b->Count(), 1);
    EXPECT_EQ(a->Item(0)->message, 0x403E90u);
    EXPECT_EQ(b->Item(0)->message, 0x403C90u);
    SetDataQueuePort(a, 6);
    EXPECT_EQ(a->Item(1)->port, 6);
    EXPECT_EQ(b->Item(0)->port, 0);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
}

}  // namespace
}  // namespace pumptest
