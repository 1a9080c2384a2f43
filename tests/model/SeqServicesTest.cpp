/*
 * Exercises the calls a CSeq offers around its tracks: timebase and channel helpers, clip lookup
 * by GUID, splitting by event class, the file version text, the settings swap and whole-clip
 * copies. The first two tests call static functions and need no sequence. The others run on
 * SeqServices, whose base fixture supplies seq, track, conv and the clipObjects switch; they build
 * clips in ticks, act through seq or a stream, and read the result back from the same objects.
 * Fixed-tick values are whole ticks times kTick, and a test that receives a clip object reference
 * releases it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/PtrToPtrDict.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TimeServer.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/NoClipObject.h"
#include "tests/model/ShapeSegments.h"
#include "tests/model/TrackFixture.h"

TEST(SeqHelpers, NormalizeTimebaseGivesTheSupportedTimebases) {
    // Each row is an input and its expected result. Zero, negative and small inputs give 48, and
    // anything above 960 gives 960. The result is not simply the nearest timebase: 260 is only 20
    // away from 240 yet gives 360, while 250 still goes down to 240.
    const LONG cases[][2] = {{0, 48},     {-500, 48},   {100, 96},    {250, 240},   {260, 360},  {395, 384},
                             {400, 480},  {480, 480},   {500, 600},   {700, 720},   {800, 960},  {961, 960},
                             {2000, 960}, {0x7FFFFFFF, 960}, {47, 48}, {36, 48},    {72, 72},    {170, 168}};
    for (const auto& c : cases) EXPECT_EQ(c[1], CSeq::NormalizeTimebase(c[0])) << c[0];
}

TEST(SeqHelpers, ChannelMasksMarkOneChannelOrAll) {
    // Channel -1 stands for all sixteen channels; otherwise channel n is bit n.
    EXPECT_EQ(0xFFFF, CSeq::ChannelMask(-1));
    EXPECT_EQ(0x0001, CSeq::ChannelMask(0));
    EXPECT_EQ(0x8000, CSeq::ChannelMask(15));
    WORD table[CSeq::kChannelTableSize] = {};
    CSeq::MarkChannel(table, 5, 9);
    CSeq::MarkChannel(table, 5, 0);
    CSeq::MarkChannel(table, 127, -1);
    CSeq::MarkChannel(table, 128, 3);  // outside the table: nothing
    CSeq::MarkChannel(table, -1, 3);
    // Marks add up in an entry: channel 9 sets 0x0200 and channel 0 adds 0x0001.
    EXPECT_EQ(0x0201, table[5]);
    EXPECT_EQ(0xFFFF, table[127]);
    // An index of -1 must be dropped, not clamped to the first entry.
    EXPECT_EQ(0, table[0]);
}

class SeqServices : public TrackFixture {
protected:
    // The result code is ignored. Because id starts as GUID_NULL, a stream for which GetClipId
    // writes nothing reads as having no id.
    GUID IdOf(CStream* s) {
        GUID id = GUID_NULL;
        s->GetClipId(&id);
        return id;
    }
};

TEST_F(SeqServices, ClipsAreFoundByTheirClipObjectsId) {
    clipObjects.refuse = true;
    CStream* bare = Clip(0, 960, {0});  // no clip object: its id is the null GUID
    clipObjects.refuse = false;
    CStream* a = Clip(960, 960, {960});
    ASSERT_EQ(S_OK, a->CreateClip());
    IClip* clip = nullptr;
    ASSERT_EQ(S_OK, a->GetClip(&clip));
    // Passing clip makes the copy join a's clip object, so it carries a's id. In the end that id
    // is on two clips of track 1 and one of track 2.
    CStream* linked = a->Duplicate(track, 1, 1, clip, 0);
    ASSERT_NE(nullptr, linked);
    CTrack* second = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(nullptr, second);
    CStream* elsewhere = a->Duplicate(second, 1, 1, clip, 0);
    ASSERT_NE(nullptr, elsewhere);

    IClip* found = nullptr;
    // bare reports the null GUID as its id, yet a search for that GUID must not match it.
    EXPECT_EQ(S_FALSE, seq->FindClipByGuid(GUID_NULL, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(GUID_NULL, IdOf(bare));
    EXPECT_EQ(S_OK, seq->FindClipByGuid(IdOf(a), &found));
    EXPECT_EQ(clip, found);
    // A successful lookup hands out a reference of its own, which the caller gives back.
    found->Release();
    const GUID unknown = {7, 7, 7, {7}};
    EXPECT_EQ(S_FALSE, seq->FindClipByGuid(unknown, &found));
    EXPECT_EQ(E_POINTER, seq->FindClipByGuid(IdOf(a), nullptr));
    // By id, the null GUID or no out is the caller's mistake and an id nobody has a failure.
    EXPECT_EQ(E_UNEXPECTED, seq->FindClipById(GUID_NULL, &found));
    EXPECT_EQ(E_UNEXPECTED, seq->FindClipById(IdOf(a), nullptr));
    EXPECT_EQ(E_FAIL, seq->FindClipById(unknown, &found));
    // found kept its old pointer after the Release above, so null here shows that a search without
    // a match clears the out parameter.
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(S_OK, seq->FindClipById(IdOf(a), &found));
    EXPECT_EQ(clip, found);
    found->Release();

    // The clip objects of a track's clips, a reference for each clip that has one.
    std::vector<IClip*> contents;
    EXPECT_EQ(S_OK, seq->CollectClipContents(1, &contents));
    // One entry for a and one for linked, both the same object; bare adds nothing.
    EXPECT_EQ((std::vector<IClip*>{clip, clip}), contents);
    for (IClip* c : contents) c->Release();
    EXPECT_EQ(E_INVALIDARG, seq->CollectClipContents(3, &contents));

    EXPECT_EQ(2, seq->CountClipsWithGuid(1, IdOf(a)));
    EXPECT_EQ(1, seq->CountClipsWithGuid(2, IdOf(a)));
    // Counting on a track that doesn't exist gives 0, where collecting its contents is an argument
    // error.
    EXPECT_EQ(0, seq->CountClipsWithGuid(3, IdOf(a)));

    // The clips of one clip object are collected on the first track that has them.
    CSet<CStream*> set(8);
    EXPECT_EQ(S_OK, seq->CollectClipsWithGuid(&set, IdOf(a)));
    ASSERT_EQ(2, set.GetCount());
    EXPECT_EQ(E_INVALIDARG, seq->CollectClipsWithGuid(nullptr, IdOf(a)));

    // Flagged clip objects.
    CSet<CStream*> flagged(8);
    EXPECT_EQ(S_OK, seq->CollectFlaggedClips(&flagged));
    EXPECT_EQ(0, flagged.GetCount());
    // The flag sits on the shared clip object, so setting it once flags every clip that uses it.
    clip->SetFlags(kClipFlagExempt, kClipFlagExempt);
    EXPECT_EQ(S_OK, seq->CollectFlaggedClips(&flagged));
    EXPECT_EQ(3, flagged.GetCount());  // a, its linked clip and the one on the second track
    EXPECT_EQ(E_INVALIDARG, seq->CollectFlaggedClips(nullptr));
    clip->Release();
}

TEST_F(SeqServices, MixedClipsAreSplitByEventClassKeepingTheirTimes) {
    CStream* mixed = Clip(0, 7680, {0, 1920});
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    wave.SetTime(Fixed(960 * kTick));
    // The index comes from UpperBoundTicks for the same time, so the event goes in at its place in
    // time order. The clip ends up with events at 0, 960, 1920 and 3840.
    ASSERT_EQ(S_OK, mixed->AddEvent(mixed->UpperBoundTicks(Fixed(960 * kTick)), &wave, 0));
    CEvent seg = MakeSegment(conv, 3840, 960, 0.0, 1.0);
    ASSERT_EQ(S_OK, mixed->AddEvent(mixed->UpperBoundTicks(Fixed(3840 * kTick)), &seg, 0));
    // A clip that holds one event class only must come through the split untouched.
    CStream* audioOnly = Clip(0, 960, {});
    audioOnly->AppendEvent(wave);
    ASSERT_EQ(4, mixed->GetEventCount());
    ASSERT_EQ(2, track->GetClipCount());

    EXPECT_EQ(S_OK, seq->SplitClipsByEventClass());
    // The two original clips stay, and the wave and the shape segment of mixed each move to a new
    // clip at the end of the track.
    ASSERT_EQ(4, track->GetClipCount());
    EXPECT_EQ(2, mixed->GetEventCount());
    EXPECT_FALSE(mixed->HasMixedKinds());
    EXPECT_EQ(1, audioOnly->GetEventCount());
    std::vector<LONG> kinds;
    for (LONG i = 2; i < 4; ++i) {
        CStream* s = track->GetClipAt(i);
        ASSERT_EQ(1, s->GetEventCount());
        CEvent ev;
        s->GetAbsoluteEventRef(ev, 0);
        kinds.push_back(s->GetEventClass(0));
        // An audio clip may keep its times in seconds: compared in whole ticks.
        EXPECT_EQ(kinds.back() == 1 ? 960 : 3840, ev.GetTime(conv).GetRoundedTicks());
        // The new clips start where mixed starts, so the moved events keep their absolute times.
        EXPECT_EQ(mixed->GetAbsStart().GetFixedTicks(), s->GetAbsStart().GetFixedTicks());
    }
    // Sorted because the order in which the two new clips are added is not part of the check.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ((std::vector<LONG>{1, 2}), kinds);
    EXPECT_EQ(5, track->GetTotalEventCount());
}

TEST_F(SeqServices, SavedByVersionTextIsKeptAndParsed) {
    struct Case {
        LPCWSTR text;
        BOOL old;
    };
    // A file counts as old up to major version 11, not from 12 on. Empty text is not old.
    const Case cases[] = {{u"5.0.0.123", TRUE}, {u"12.0.0.1", FALSE}, {u"11.2", TRUE}, {u"", FALSE}};
    for (const Case& c : cases) {
        seq->SetSavedByVersion(c.text);
        EXPECT_EQ(c.old, seq->IsOldFile()) << &c - cases;
        EXPECT_EQ(CString(c.text), seq->GetDocCompatibility().m_strFileVersion);
    }
}

TEST_F(SeqServices, SwapSettingsExchangesSettingsAndNowTimesAndTwiceRestoresThem) {
    CTimeServer* otherServer = CreateTimeServer();
    ASSERT_NE(nullptr, otherServer);
    FakeSeq* other = new FakeSeq(otherServer->GetTimeServerFace(), nullptr);
    seq->m_loop.m_loopStart = 3840 * kTick;
    other->m_loop.m_loopStart = 7680 * kTick;
    // The loop fields were set directly, so they have to be published before a reader of the
    // published loop can get them.
    seq->m_loop.PublishLoop();
    other->m_loop.PublishLoop();
    seq->SetUserWord(11);
    other->SetUserWord(22);
    seq->m_title = u"first";
    other->m_title = u"second";
    ASSERT_EQ(S_OK, seq->SetNowFixedTicks(960 * kTick));
    ASSERT_EQ(S_OK, other->SetNowFixedTicks(1920 * kTick));
    LONG ticks = 0;

    CSeq::SwapSettings(seq, other);
    EXPECT_EQ(7680 * kTick, seq->m_loop.m_loopStart);
    EXPECT_EQ(3840 * kTick, other->m_loop.m_loopStart);
    EXPECT_EQ(22, seq->GetUserWord());
    EXPECT_EQ(CString(u"first"), other->m_title);
    seq->GetNowTicks(&ticks);
    // Now times are set in fixed ticks and read back in whole ticks, so 1920 * kTick returns as
    // 1920.
    EXPECT_EQ(1920, ticks);
    other->GetNowTicks(&ticks);
    EXPECT_EQ(960, ticks);

    CSeq::SwapSettings(seq, other);
    EXPECT_EQ(3840 * kTick, seq->m_loop.m_loopStart);
    EXPECT_EQ(11, seq->GetUserWord());
    EXPECT_EQ(CString(u"second"), other->m_title);
    seq->GetNowTicks(&ticks);
    EXPECT_EQ(960, ticks);
    // other runs on otherServer, so it is closed before the reference to that server is released.
    EXPECT_EQ(S_OK, CSeq::Close(other));
    otherServer->Release();
}

// A clip copied whole through its clip object: independent or linked, the copy joins a clip object
// of its own on the target track, and the map pairs old and new streams.
TEST_F(SeqServices, AClipIsDuplicatedThroughItsClipObject) {
    CStream* a = Clip(0, 960, {0, 480});
    CTrack* second = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(nullptr, second);
    // The map is required: without one no copy is made, which the clip count at the end confirms.
    EXPECT_EQ(nullptr, a->DuplicateThroughClip(second, 1, 0, nullptr));
    for (LONG mode : {1, 0}) {
        SCOPED_TRACE(mode);
        CPtrToPtrDict map(4);
        map.SetAt(reinterpret_cast<FWCELL>(second), 0);  // emptied first
        CStream* copy = a->DuplicateThroughClip(second, mode, 0, &map);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(1, map.GetCount());
        EXPECT_EQ(second, copy->GetTrack());
        EXPECT_EQ(2, copy->GetEventCount());
        EXPECT_NE(IdOf(a), IdOf(copy));
        // Mode 1 gives the copy an event store of its own, mode 0 shares a's store. Either way the
        // copy has a different clip id.
        EXPECT_EQ(mode == 1, copy->GetStore() != a->GetStore());
    }
    EXPECT_EQ(2, second->GetClipCount());
    clipObjects.refuse = true;
    CStream* bare = Clip(0, 960, {0});
    clipObjects.refuse = false;
    CPtrToPtrDict map(4);
    // A stream without a clip object has nothing to be copied through, so the call returns null.
    EXPECT_EQ(nullptr, bare->DuplicateThroughClip(second, 1, 0, &map));
}
