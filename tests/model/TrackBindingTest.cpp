/*
 * Checks how a track stays in step with its project, the engine's ports and its connection holder
 * when it is created, synced, moved, loaded or detached. The fixture sets up two projects on one
 * time server that share the port list and the link fakes but have a bridge each, so a test can
 * tell which project's engine was told. A test typically changes the port counts or the live flag,
 * calls the track, then reads the strip, the project's counters, the bridge log and the last
 * holder made. Teardown closes both projects before it releases the server, and only then counts
 * the holders left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/model/PersistBytes.h"
#include "seqengine/SeqTrackServices.h"

namespace {

// The engine's port lists: audio inputs only, no synth rack, no routers.
struct Ports : ISeqTrackServices {
    LONG GetOutputCount(CSeq*) override { return outputs; }
    LONG GetInputCount(CSeq*) override { return inputs; }
    LONG GetAudioInputCount(CSeq*) override { return inputs; }
    CString GetOutputName(CSeq*, LONG port, LONG channel) override {
        // One character is made by adding the port to '0', so only ports 0 to 9 read as digits.
        // The channel adds a bare suffix without its number: port 1 on channel 2 gives "Port 1
        // ch", port 1 on channel -1 gives "Port 1".
        return CString(u"Port ") + CString(std::u16string(1, static_cast<char16_t>(u'0' + port)).c_str()) +
               (channel >= 0 ? CString(u" ch") : CString());
    }
    BOOL IsValidMidiOutPort(CSeq*, LONG port) override { return port >= 0 && port < outputs; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsOtherPort(CSeq*, LONG) override { return FALSE; }
    LONG GetOtherIndex(CSeq*, LONG) override { return -1; }
    void SendShortMsgToPort(LONG, DWORD) override {}
    LONG GetCurrentTrackId() override { return -1; }
    BOOL IsEchoCurrentTrackOn() override { return TRUE; }
    LONG GetReservedInputChannel() override { return -1; }
    WORD GetInputPortEchoMask(LONG) override { return 0; }
    void RefreshProjectPlayState(CSeq*) override {}
    // Tests lower these counts after a track exists, which leaves its stored port out of range
    // until the next sync.
    LONG outputs = 8;
    LONG inputs = 4;
};

// Turns engine calls into text, so that one comparison of the log checks the calls, their order
// and that there were no further ones of these two kinds. The id is read during the call, while
// the track still exists.
struct EngineBridge : FakeAudBridge {
    void RemoveTrack(CTrack* t) override { log.push_back("remove " + std::to_string(t->GetId())); }
    void MoveTrackTo(LONG id, CSeqAudBridge* to) override {
        log.push_back("move " + std::to_string(id) + (to == other ? " to other" : " elsewhere"));
    }
    std::vector<std::string> log;
    // The opposite project's bridge. A move is logged as "to other" only if it was handed exactly
    // this one.
    CSeqAudBridge* other = nullptr;
};

class TrackBinding : public ::testing::Test {
protected:
    void SetUp() override {
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        conv = server->GetTimeServerFace();
        a = new FakeSeq(conv, &bridgeA, ProjectServices{.seqTracks = &ports, .trackLink = &link, .stripLink = &stripLink});
        b = new FakeSeq(conv, &bridgeB, ProjectServices{.seqTracks = &ports, .trackLink = &link, .stripLink = &stripLink});
        // Linked both ways, as tracks move in both directions.
        bridgeA.other = &bridgeB;
        bridgeB.other = &bridgeA;
    }
    void TearDown() override {
        EXPECT_EQ(CSeq::Close(a), S_OK);
        EXPECT_EQ(CSeq::Close(b), S_OK);
        server->Release();
        EXPECT_EQ(link.alive, 0);  // every holder and notation object went with its track
    }
    // The project's counters of armed, explicitly muted and soloed tracks.
    static std::vector<LONG> Counts(CSeq* s) { return {s->GetCounter(1), s->GetCounter(2), s->GetCounter(3)}; }

    FakeTrackLink link;
    FakeStripLink stripLink;
    Ports ports;
    EngineBridge bridgeA, bridgeB;
    CTimeServer* server = nullptr;
    ITimeServer* conv = nullptr;
    CSeq* a = nullptr;
    CSeq* b = nullptr;
};

}  // namespace

TEST_F(TrackBinding, OutputsKeepTheirSortWhileTheTrackHasClips) {
    a->SetLive(TRUE);
    CTrack* t = CTrack::Create(a, 1, 2, 0);
    ASSERT_NE(t, nullptr);
    FakeHolder* holder = link.lastHolder;
    ASSERT_NE(holder, nullptr);  // a live project gives the track its remote holder at once
    // A clip without events is enough to keep the track MIDI.
    ASSERT_NE(CStream::Create(t, 1, 0), nullptr);
    t->SetOutput(-1);
    EXPECT_EQ(t->GetStrip().GetOutput(), 2);  // MIDI with clips stays MIDI
    t->SetOutput(5);
    EXPECT_EQ(t->GetStrip().GetOutput(), 5);
    EXPECT_EQ(link.lastHolder, holder);  // re-synced, the holder kept

    CTrack* system = CTrack::Create(a, CTrack::kSystemTrackId, 0, 1);
    ASSERT_NE(system, nullptr);
    system->SetSystemTrack(TRUE);
    system->SetOutput(3);
    // Port 3 is valid among the 8 outputs, so it is the system track that refuses the change and
    // keeps the 0 it was created with.
    EXPECT_EQ(system->GetStrip().GetOutput(), 0);
    CTrack* empty = CTrack::Create(a, 2, 1, 0);
    empty->SetOutput(-1);
    EXPECT_EQ(empty->GetStrip().GetOutput(), -1);  // no clips: it may become an audio track
}

TEST_F(TrackBinding, ALiveSyncMovesDanglingPortsAndMakesTheHolder) {
    a->SetLive(TRUE);
    // A port past the end becomes the last one: with 4 outputs, 6 becomes 3. With no outputs it
    // becomes 0, not -1, which would turn the track into an audio track. Ports still in range
    // stay, including the last one, 3 of 4.
    struct Case {
        LONG outputs, port, expect;
    } table[] = {{4, 6, 3}, {0, 6, 0}, {8, 6, 6}, {4, 3, 3}};
    LONG id = 10;
    for (const Case& c : table) {
        SCOPED_TRACE(c.outputs * 100 + c.port);
        // The row before may have left fewer outputs. With 8 again the port is valid at creation,
        // so the drop below is what the sync has to handle.
        ports.outputs = 8;
        CTrack* t = CTrack::Create(a, id++, c.port, 0);
        ASSERT_NE(t, nullptr);
        ports.outputs = c.outputs;
        EXPECT_EQ(t->SyncConnections(), S_OK);
        EXPECT_EQ(t->GetStrip().GetOutput(), c.expect);
    }
    // An audio track whose input is gone loses it.
    CTrack* audio = CTrack::Create(a, 30, -1, 0);
    ASSERT_NE(audio, nullptr);
    audio->GetStrip().SetInput(3);
    // Inputs 0 and 1 remain. Unlike an output, the lost input 3 is cleared, not moved to the last
    // one left.
    ports.inputs = 2;
    EXPECT_EQ(audio->SyncConnections(), S_OK);
    EXPECT_EQ(audio->GetStrip().GetInput(), -1);

    // No holder to be had: the sync fails after what it did.
    CTrack* t = CTrack::Create(a, 40, 0, 0);
    // The holder has to go first: a track that still had one would not need the link, and the
    // refusal below would not show.
    a->SetLive(FALSE);
    EXPECT_EQ(t->SyncConnections(), S_OK);  // not live: the holder goes
    EXPECT_EQ(t->GetConnectionHolder(), nullptr);
    a->SetLive(TRUE);
    link.failHolder = true;
    EXPECT_EQ(t->SyncConnections(), E_FAIL);
    link.failHolder = false;
    // The failed sync leaves the track able to get its holder on a later try.
    EXPECT_EQ(t->SyncConnections(), S_OK);
    EXPECT_NE(t->GetConnectionHolder(), nullptr);
}

TEST_F(TrackBinding, MovingATrackTakesItsCountsItsEngineTrackAndItsInsert) {
    a->SetLive(TRUE);
    b->SetLive(TRUE);
    CTrack* t = CTrack::Create(a, 3, 0, 0);
    ASSERT_NE(t, nullptr);
    t->GetStrip().SetSolo(TRUE);
    t->GetStrip().SetMuteState(1, 0);
    t->GetStrip().SetRecordArm(TRUE);
    const std::vector<LONG> before = Counts(a), beforeB = Counts(b);
    // A made-up address: the test only compares the pointer to see that the same insert arrives in
    // the other project.
    CMidiFxInsert* insert = reinterpret_cast<CMidiFxInsert*>(0x40);
    ASSERT_TRUE(a->AddMidiFxInsert(3, insert));
    FakeHolder* holder = link.lastHolder;

    t->MoveToProject(b);
    // One count of each leaves the old project and joins the new one.
    EXPECT_EQ(Counts(a), (std::vector<LONG>{before[0] - 1, before[1] - 1, before[2] - 1}));
    EXPECT_EQ(Counts(b), (std::vector<LONG>{beforeB[0] + 1, beforeB[1] + 1, beforeB[2] + 1}));
    EXPECT_FALSE(a->HasTrackId(3));
    EXPECT_TRUE(b->HasTrackId(3));
    EXPECT_EQ(t->GetProject(), b);
    EXPECT_FALSE(a->HasMidiFxInsert(3));
    EXPECT_EQ(b->GetMidiFxInsert(3), insert);
    // A single move entry and no "remove 3": the engine track is handed over, not taken down and
    // built again.
    EXPECT_EQ(bridgeA.log, (std::vector<std::string>{"move 3 to other"}));
    EXPECT_EQ(link.lastHolder, holder);  // live to live: not rewired
    b->RemoveMidiFxInsert(3);

    // Into a project that is not live the wiring goes.
    a->SetLive(FALSE);
    t->MoveToProject(a);
    EXPECT_EQ(t->GetConnectionHolder(), nullptr);
    // Moving back takes off exactly what moving in had added.
    EXPECT_EQ(Counts(b), beforeB);
}

// The strip counts its own solo, arm and explicit mute as it loads; the track counts them again
// only when it changes projects. Either way each track is counted once.
TEST_F(TrackBinding, ATrackIsCountedOnceInItsProjectHoweverItGotThere) {
    using V = std::vector<LONG>;
    CTrack* t = CTrack::Create(a, 3, 0, 0);
    ASSERT_NE(t, nullptr);
    t->GetStrip().SetSolo(TRUE);
    t->GetStrip().SetMuteState(1, 0);
    t->GetStrip().SetRecordArm(TRUE);
    EXPECT_EQ(Counts(a), (V{1, 1, 1}));
    // The bytes carry the solo, mute and arm set above, so a track loaded from them adds one to
    // each counter.
    const persistbytes::Bytes saved = persistbytes::Saved(*t);

    CTrack* u = CTrack::Create(a, 4, 0, 0);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(persistbytes::LoadFrom(*u, saved), S_OK);
    EXPECT_EQ(Counts(a), (V{2, 2, 2}));
    // The load has to give up the track's own earlier counts first, or the counters would reach 3.
    ASSERT_EQ(persistbytes::LoadFrom(*u, saved), S_OK);  // loaded again over itself
    EXPECT_EQ(Counts(a), (V{2, 2, 2}));
    // Cut in the middle and one byte short. Wherever the load stops, the track must still be
    // counted once, neither dropped nor doubled.
    for (size_t cut : {saved.size() / 2, saved.size() - 1}) {
        EXPECT_TRUE(FAILED(persistbytes::LoadFrom(*u, persistbytes::Bytes(saved.begin(), saved.begin() + cut))));
        EXPECT_EQ(Counts(a), (V{2, 2, 2})) << cut;
    }

    // A track loaded into another project before it moves here.
    CTrack* w = CTrack::Create(b, 5, 0, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(persistbytes::LoadFrom(*w, saved), S_OK);
    EXPECT_EQ(Counts(b), (V{1, 1, 1}));
    w->MoveToProject(a);
    EXPECT_EQ(Counts(a), (V{3, 3, 3}));
    EXPECT_EQ(Counts(b), (V{0, 0, 0}));

    // Leaves t and w in the first project and u in the second, so the detaches below must each
    // lower the counters of the project the track is in by then.
    u->MoveToProject(b);
    EXPECT_EQ(Counts(a), (V{2, 2, 2}));
    EXPECT_EQ(Counts(b), (V{1, 1, 1}));
    CTrack::Detach(u);
    CTrack::Detach(w);
    CTrack::Detach(t);
    EXPECT_EQ(Counts(a), (V{0, 0, 0}));
    EXPECT_EQ(Counts(b), (V{0, 0, 0}));
}

TEST_F(TrackBinding, DetachUnwiresAndLeavesNothingOfTheTrack) {
    a->SetLive(TRUE);
    CTrack* t = CTrack::Create(a, 5, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(CStream::Create(t, 1, 0), nullptr);
    ASSERT_NE(CStream::Create(t, 1, 0), nullptr);
    t->GetStrip().SetSolo(TRUE);
    // Read with this track's solo already included, so detaching must lower it by one.
    const LONG soloed = a->GetCounter(3);
    ASSERT_TRUE(a->AddMidiFxInsert(5, reinterpret_cast<CMidiFxInsert*>(0x50)));
    // From here on the track is looked up by its id in the project, not through the pointer.
    CTrack::Detach(t);
    EXPECT_FALSE(a->HasTrackId(5));
    EXPECT_FALSE(a->HasMidiFxInsert(5));
    EXPECT_EQ(a->GetCounter(3), soloed - 1);
    EXPECT_EQ(bridgeA.log, (std::vector<std::string>{"remove 5"}));
}

TEST_F(TrackBinding, NamesComeFromTheEngineUnlessThePlainOneIsAsked) {
    CTrack* t = CTrack::Create(a, 6, 1, 0);
    ASSERT_NE(t, nullptr);
    t->SetName(u"Keys");
    // No engine: the stored name either way.
    EXPECT_EQ(CString(t->GetName()), CString(u"Keys"));
    EXPECT_EQ(CString(t->GetName(TRUE)), CString(u"Keys"));
    EXPECT_EQ(t->AddEngineInput(), E_FAIL);
    // Any channel from 0 up makes the port list add its suffix.
    t->GetStrip().SetChannel(2);
    EXPECT_EQ(t->GetOutputName(), CString(u"Port 1 ch"));
}

TEST_F(TrackBinding, AnArchivedTrackIsNotArmedButCanBeDisarmed) {
    CTrack* t = CTrack::Create(a, 7, 0, 0);
    ASSERT_NE(t, nullptr);
    // Armed before it is archived, because afterwards arming is refused, as the last step shows.
    t->SetRecordArm(TRUE);
    ASSERT_TRUE(t->GetStrip().GetRecordArm());
    t->GetStrip().SetArchived(TRUE);
    t->SetRecordArm(FALSE);
    EXPECT_FALSE(t->GetStrip().GetRecordArm());
    t->SetRecordArm(TRUE);
    EXPECT_FALSE(t->GetStrip().GetRecordArm());
}
