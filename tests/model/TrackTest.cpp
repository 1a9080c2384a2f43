#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/Seq.h"
#include "model/Stream.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

class TrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        seq = new CSeq(nullptr, ProjectServices{.trackLink = &link, .stripLink = &stripLink});
    }
    void TearDown() override {
        EXPECT_EQ(CSeq::Close(seq), S_OK);
        EXPECT_EQ(link.alive, 0);
    }
    FakeTrackLink link;
    FakeStripLink stripLink;
    CSeq* seq = nullptr;
};

TEST_F(TrackTest, CreationEntersTheTrackWithItsParts) {
    EXPECT_EQ(CTrack::Create(seq, -1, 0, 0), nullptr);
    CTrack* t = CTrack::Create(seq, 3, 2, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetId(), 3);
    EXPECT_EQ(t->GetProject(), seq);
    EXPECT_EQ(t->GetStrip().GetOutput(), 2);
    EXPECT_NE(t->GetTabLayout(), nullptr);
    EXPECT_NE(t->GetPitchSnapper(), nullptr);
    EXPECT_EQ(t->GetPercLayout(), nullptr);
    EXPECT_EQ(t->HasRemoteConnections(0), E_POINTER);
    EXPECT_EQ(CTrack::Create(seq, 3, 0, 0), nullptr);  // the id is taken
    link.failHolder = true;
    EXPECT_EQ(CTrack::Create(seq, 2047, 0, 1), nullptr);
    EXPECT_FALSE(seq->HasTrackId(2047));
    link.failHolder = false;
    CTrack* system = CTrack::Create(seq, 2047, 0, 1);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->HasRemoteConnections(0), S_OK);
    system->SetSystemTrack(TRUE);
    EXPECT_FALSE(system->IsAudioTrack());
    system->GetStrip().SetOutputRaw(-1);
    EXPECT_FALSE(system->IsAudioTrack());
    t->GetStrip().SetOutputRaw(-1);
    EXPECT_TRUE(t->IsAudioTrack());
    EXPECT_EQ(seq->GetTrackCount(TRUE), 2);
}

TEST_F(TrackTest, EveryVersionRoundTrips) {
    CTrack* a = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    a->SetName(u"Bass");
    a->m_userText = u"picked";
    a->m_staffClef = 2;
    a->m_staffParam = -5;
    a->SetPercLayout(link.CreatePercLayout());
    static_cast<FakeNotation*>(a->GetPercLayout())->value = 0x77;
    static_cast<FakeNotation*>(a->GetPitchSnapper())->value = 0x99;
    a->m_customColor1 = 0x00102030;
    a->m_mutedLayers = {4, 1, 9};
    a->m_soloLayer = 2;
    a->SetOrdinal(6);
    a->GetStrip().SetChannel(3);
    Bytes saved = Saved(*a);

    CTrack* b = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(LoadFrom(*b, saved), S_OK);
    EXPECT_EQ(CString(b->CBaseSeqCont::GetName()), CString(u"Bass"));
    EXPECT_EQ(b->m_userText, CString(u"picked"));
    EXPECT_EQ(b->m_staffParam, -5);
    ASSERT_NE(b->GetPercLayout(), nullptr);
    EXPECT_EQ(static_cast<FakeNotation*>(b->GetPercLayout())->value, 0x77u);
    EXPECT_EQ(static_cast<FakeNotation*>(b->GetPitchSnapper())->value, 0x99u);
    EXPECT_EQ(b->m_mutedLayers, (std::set<DWORD>{1, 4, 9}));
    EXPECT_EQ(b->m_soloLayer, 2);
    EXPECT_EQ(b->GetOrdinal(), 6);
    EXPECT_EQ(b->GetStrip().GetChannel(), 3);
    EXPECT_EQ(Saved(*b), saved);
}

TEST_F(TrackTest, AbsentPartsAndDefaultsStoreTheirShortForms) {
    CTrack* t = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(t, nullptr);
    Bytes saved = Saved(*t);
    // Version 3: no muted layers, solo flag 0 and nothing more.
    Bytes v3 = Chunk(0x1003, 3, Cat({U32(0), U32(0)}));
    EXPECT_NE(std::search(saved.begin(), saved.end(), v3.begin(), v3.end()), saved.end());
    CTrack* u = CTrack::Create(seq, 2, 0, 0);
    u->m_soloLayer = 5;
    ASSERT_EQ(LoadFrom(*u, saved), S_OK);
    EXPECT_EQ(u->GetPercLayout(), nullptr);
    EXPECT_EQ(u->m_soloLayer, -1);

    link.failTab = true;
    CTrack* noTab = CTrack::Create(seq, 3, 0, 0);
    ASSERT_NE(noTab, nullptr);
    MemStream s;
    EXPECT_EQ(noTab->Save(s, TRUE), E_FAIL);
}

TEST_F(TrackTest, ColoursApplyTogether) {
    struct {
        DWORD c1, c2;
        LONG preset, want;
    } rows[] = {{0xFFFFFFFF, 0xFFFFFFFF, 13, 3},
                {0xFFFFFFFF, 0xFFFFFFFF, -1, -1},
                {0x123, 0x456, 5, -1},
                {0x123, 0xFFFFFFFF, -13, -3}};
    for (auto& r : rows) {
        CTrack* t = CTrack::Create(seq, 10, 0, 0);
        ASSERT_NE(t, nullptr);
        MemStream ms;
        {
            CPersistArchive ar(ms, FALSE, FALSE);
            MemStream in(Cat({U32(r.c1), U32(r.c2), U32(static_cast<DWORD>(r.preset))}));
            CPersistArchive load(in, FALSE, FALSE);
            ASSERT_EQ(t->Serialize((0x1003u << 16) | 2, &load), S_OK);
        }
        EXPECT_EQ(t->m_colorPreset, r.want) << r.preset;
        EXPECT_EQ(t->m_customColor1, r.c1);
        CTrack::Detach(t);
    }
}

TEST_F(TrackTest, DamagedBodiesFailAndLeaveTheTrack) {
    CTrack* a = CTrack::Create(seq, 1, 0, 0);
    a->SetName(u"Lead");
    a->m_staffClef = 4;
    a->SetPercLayout(link.CreatePercLayout());
    a->GetStrip().SetChannel(7);
    ASSERT_NE(CStream::Create(a, 1, 0), nullptr);
    Bytes good = Saved(*a);
    CTrack* b = CTrack::Create(seq, 2, 0, 0);
    b->SetName(u"Keys");
    // The last version (the pitch snapper) made unreadable: versions 0 to 3 were read already.
    Bytes late = good;
    late[late.size() - 4 - 12 + 10] ^= 0xFF;
    for (const Bytes& bad : {Bytes(good.begin(), good.begin() + 30), late}) {
        EXPECT_TRUE(FAILED(LoadFrom(*b, bad)));
        EXPECT_EQ(CString(b->CBaseSeqCont::GetName()), CString(u"Keys"));
        EXPECT_EQ(b->m_staffClef, -127);
        EXPECT_EQ(b->GetPercLayout(), nullptr);
        EXPECT_EQ(b->GetStrip().GetChannel(), -1);
        EXPECT_EQ(b->GetClipCount(), 0);
    }

    // A clip count the body cannot hold, and a staff record of an unknown version.
    MemStream s1(Cat({U32(0x7FFFFFFF)}));
    CPersistArchive ar1(s1, FALSE, FALSE);
    ar1.SetReadLimit(4);
    CTrack* c = CTrack::Create(seq, 3, 0, 0);
    EXPECT_TRUE(FAILED(c->Serialize((0x1003u << 16) | 3, &ar1)));  // muted-layer count beyond the payload
    EXPECT_TRUE(c->m_mutedLayers.empty());
    MemStream s2;
    CPersistArchive ar2(s2, TRUE, FALSE);
    EXPECT_EQ(c->Serialize((0x1003u << 16) | 5, &ar2), static_cast<HRESULT>(0x8CA20008));
}

TEST_F(TrackTest, ConnectionBlockStatusGoesThroughTheProject) {
    CTrack* system = CTrack::Create(seq, 2047, 0, 1);
    ASSERT_NE(system, nullptr);
    Bytes saved = Saved(*system);
    link.lastHolder->loadStatus = 13;  // a warning: kept, the load goes on
    EXPECT_EQ(LoadFrom(*system, saved), S_OK);
    EXPECT_EQ(seq->GetFileResultCount(), 1);
    link.lastHolder->loadStatus = 4;
    EXPECT_EQ(LoadFrom(*system, saved), static_cast<HRESULT>(0x8CA20004));
}

// Streams a reader sets aside are dropped after the load; one destroyed before that leaves the set
// (no stale pointer is destroyed twice), and a stream added twice is dropped once.
TEST_F(TrackTest, DiscardedStreamsLeaveTheirTrackAfterTheLoad) {
    CTrack* t = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(t, nullptr);
    std::vector<CStream*> clips;
    for (int i = 0; i < 4; ++i) clips.push_back(CStream::Create(t, 1, 0));
    ASSERT_EQ(t->GetClipCount(), 4);
    const int waiting = seq->GetStreamSetCount();
    EXPECT_TRUE(seq->AddToDiscardSet(clips[0]));
    EXPECT_TRUE(seq->AddToDiscardSet(clips[2]));
    EXPECT_TRUE(seq->AddToDiscardSet(clips[2]));
    EXPECT_TRUE(seq->AddToDiscardSet(clips[3]));
    EXPECT_FALSE(seq->AddToDiscardSet(nullptr));
    ASSERT_TRUE(seq->AddToStreamSet(clips[3]));
    EXPECT_EQ(seq->GetDiscardSetCount(), 3);

    CStream::Destroy(clips[3]);  // as a load that fails destroys what it read
    EXPECT_EQ(seq->GetDiscardSetCount(), 2);
    EXPECT_EQ(seq->GetStreamSetCount(), waiting);

    EXPECT_EQ(seq->DestroyDiscardedStreams(), S_OK);
    EXPECT_EQ(seq->GetDiscardSetCount(), 0);
    ASSERT_EQ(t->GetClipCount(), 1);
    EXPECT_EQ(t->GetClipAt(0), clips[1]);
    EXPECT_EQ(seq->DestroyDiscardedStreams(), S_OK);
    EXPECT_EQ(t->GetClipCount(), 1);
}

// A stream waiting for the load's finish that is destroyed first, alone or with its track, leaves
// the waiting set.
TEST_F(TrackTest, DestroyedStreamsLeaveTheSetWaitingForTheLoadsFinish) {
    CTrack* t = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(t, nullptr);
    const int waiting = seq->GetStreamSetCount();
    std::vector<CStream*> clips;
    for (int i = 0; i < 3; ++i) {
        clips.push_back(CStream::Create(t, 1, 0));
        ASSERT_NE(clips.back(), nullptr);
        ASSERT_TRUE(seq->AddToStreamSet(clips.back()));
    }
    EXPECT_EQ(seq->GetStreamSetCount(), waiting + 3);
    CStream::Destroy(clips[1]);
    EXPECT_EQ(seq->GetStreamSetCount(), waiting + 2);
    CTrack::Detach(t);
    EXPECT_EQ(seq->GetStreamSetCount(), waiting);
}

TEST_F(TrackTest, ClipsLoadBackAndEmptyOnesWaitForTheProjectsFinish) {
    CTrack* a = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 2; ++i) {
        CStream* s = CStream::Create(a, 1, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->CreateClip(), S_OK);
    }
    ASSERT_EQ(a->GetClipCount(), 2);
    Bytes saved = Saved(*a);
    CTrack* b = CTrack::Create(seq, 2, 0, 0);
    ASSERT_EQ(LoadFrom(*b, saved), S_OK);
    EXPECT_EQ(b->GetClipCount(), 2);
    EXPECT_EQ(seq->GetStreamSetCount(), 2);  // both are empty
    // While a's clips hold their clip ids the copies take new ones; once a is gone they keep them.
    EXPECT_NE(Saved(*b), saved);
    CTrack::Detach(a);
    CTrack* copy = CTrack::Create(seq, 4, 0, 0);
    ASSERT_EQ(LoadFrom(*copy, saved), S_OK);
    EXPECT_EQ(Saved(*copy), saved);
    b->InvalidateTimes();

    // A load that fails inside the second clip leaves no clip of it behind.
    // Clip chunks carry tag {version 3, id 0x1010}, once outside and once for their version 3;
    // the third such tag is the second clip's own header.
    const Bytes tag = {0x03, 0x00, 0x10, 0x10};
    auto at = saved.begin();
    for (int i = 0; i < 3; ++i) {
        at = std::search(i ? at + 1 : at, saved.end(), tag.begin(), tag.end());
        ASSERT_NE(at, saved.end());
    }
    Bytes damaged = saved;
    damaged[static_cast<size_t>(at - saved.begin()) + 2] ^= 0xFF;  // the clip chunk's id
    CTrack* c = CTrack::Create(seq, 3, 0, 0);
    EXPECT_TRUE(FAILED(LoadFrom(*c, damaged)));
    EXPECT_EQ(c->GetClipCount(), 0);
}

TEST_F(TrackTest, SetTagStoresAndOnlyAssignsLayersOnce) {
    CTrack* t = CTrack::Create(seq, 1, 0, 0);
    EXPECT_EQ(t->SetTag(0), 0);
    EXPECT_EQ(t->GetTag(), 0);
    EXPECT_EQ(t->SetTag(1), S_FALSE);  // no clips to lay out
    t->SetOrdinal(0);
    EXPECT_EQ(t->AssignClipLayers(), S_FALSE);
    EXPECT_EQ(t->SetTag(0), 0);
    EXPECT_EQ(t->AssignClipLayers(), E_UNEXPECTED);
}

}  // namespace

// Audio tracks of projects saved before build 12 have their output moved onto the bus topology as
// they load; a failed move fails the track.
TEST_F(TrackTest, AudioTracksOfOldProjectsLoadOntoTheBusTopology) {
    CTrack* audio = CTrack::Create(seq, 1, -1, 0);
    CTrack* midi = CTrack::Create(seq, 2, 3, 0);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(midi, nullptr);
    const Bytes audioBytes = Saved(*audio), midiBytes = Saved(*midi);
    struct {
        LONG build;
        bool audio;
        std::vector<LONG> upgraded;
    } rows[] = {{11, true, {-1}}, {0, true, {-1}}, {12, true, {}}, {13, true, {}}, {-1, true, {}}, {11, false, {}}};
    LONG id = 10;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.build * 10 + r.audio);
        const LONG version[4] = {r.build, 0, 0, 0};
        seq->SetSavedByVersion(version);
        link.upgraded.clear();
        CTrack* t = CTrack::Create(seq, id++, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(LoadFrom(*t, r.audio ? audioBytes : midiBytes), S_OK);
        EXPECT_EQ(link.upgraded, r.upgraded);
    }
    const LONG old[4] = {11, 0, 0, 0};
    seq->SetSavedByVersion(old);
    link.upgradeResult = E_FAIL;
    CTrack* t = CTrack::Create(seq, id++, 0, 0);
    EXPECT_EQ(LoadFrom(*t, audioBytes), E_FAIL);
    EXPECT_EQ(t->GetStrip().GetOutput(), 0);  // the track is left as it was
}
