/*
 * Tests a clip stream against fakes of its track, sequence and audio bridge, and once against real
 * tracks. The tests follow three ties of a stream: the clip object that it binds and names, the
 * event store that it can share with linked streams, and the track that lists it. The fake bridge
 * records its calls, 'a' for putting an audio event on and 'A' for taking a stream off, so the
 * call list is cleared before the step to be measured. GetClip hands out a reference, which the
 * tests release.
 */
#include <gtest/gtest.h>

#include "audio/streams/AudioSource.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/NoClipObject.h"

namespace {

// A note carries no audio, so a stream of notes alone causes no bridge calls when it moves.
CEvent Note(LONG ticks) {
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetTicks(ticks);
    return e;
}

// A second track in the same project, and a project of its own with one track.
struct TwoProjects {
    FakeClipProject a;
    // Uses the sequence and converter of project a, so a move between a.track and aSecond stays
    // inside one project.
    FakeTrack aSecond{&a.seq, &a.conv};
    FakeClipProject b;
    // Runs before the members are destroyed, so both projects are still alive here. The loop ends
    // because Destroy takes the stream off its track's list.
    ~TwoProjects() {
        while (!aSecond.clips.empty()) CStream::Destroy(aSecond.clips.back());
    }
};

}  // namespace

TEST(StreamClip, ClipObjectsComeFromTheFactory) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    ASSERT_EQ(S_OK, a->CreateClip());
    ASSERT_EQ(S_OK, b->CreateClip());
    GUID ida = GUID_NULL, idb = GUID_NULL;
    a->GetClipId(&ida);
    b->GetClipId(&idb);
    EXPECT_NE(GUID_NULL, ida);
    EXPECT_NE(ida, idb);
    EXPECT_EQ(a->GetClipEnvelopeStreams(), (std::vector<CStream*>{a}));
    // Without memory for a clip object the stream has none, and CreateClip says so.
    CStream* bare = CreateWithoutClipObject(p.clipObjects, &p.track);
    ASSERT_NE(nullptr, bare);
    // The refusal covers just this one call, so the failure comes from the factory and not from
    // the stream's state.
    p.clipObjects.refuse = true;
    EXPECT_EQ(E_FAIL, bare->CreateClip());
    p.clipObjects.refuse = false;
    EXPECT_TRUE(bare->GetClipEnvelopeStreams().empty());
}

TEST(StreamClip, BindsRenamesAndLetsGoOfItsClipObject) {
    FakeClipProject p;
    CStream* s = CreateWithoutClipObject(p.clipObjects, &p.track);
    EXPECT_EQ(E_INVALIDARG, s->SetClip(nullptr));
    // The id starts out filled to show that GetClipId overwrites it with GUID_NULL when there is
    // no clip object, instead of leaving the caller's value.
    GUID id = {1, 2, 3, {4}};
    s->GetClipId(&id);
    EXPECT_EQ(GUID_NULL, id);
    EXPECT_TRUE(s->GetClipEnvelopeStreams().empty());

    s->SetName(u"Lead");
    ASSERT_EQ(S_OK, s->CreateClip());
    IClip* first = nullptr;
    ASSERT_EQ(S_OK, s->GetClip(&first));
    CClip* clip = dynamic_cast<CClip*>(first);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(CString(u"Lead"), CString(clip->GetName()));  // the clip takes the stream's name
    GUID clipId = GUID_NULL;
    first->GetId(&clipId);
    s->GetClipId(&id);
    EXPECT_EQ(clipId, id);
    EXPECT_NE(GUID_NULL, id);
    ASSERT_EQ(1u, s->GetClipEnvelopeStreams().size());

    // The same object again: no detach and attach (attaching twice would fail).
    EXPECT_EQ(S_OK, s->SetClip(first));
    EXPECT_EQ(1u, clip->GetStreams().size());
    s->SetName(u"Bass");
    EXPECT_EQ(CString(u"Bass"), CString(clip->GetName()));

    IClip* second = nullptr;
    ASSERT_EQ(S_OK, CClip::Create(&second, 0));
    ASSERT_EQ(S_OK, s->SetClip(second));
    // The reference from GetClip still keeps the first object alive, which is why its stream list
    // can be read after the stream has moved to the second one.
    EXPECT_TRUE(clip->GetStreams().empty());
    EXPECT_EQ(1u, dynamic_cast<CClip*>(second)->GetStreams().size());
    first->Release();  // the stream let go of it already: this was the last reference

    CStream::Destroy(s);  // our reference from Create keeps it alive
    EXPECT_TRUE(dynamic_cast<CClip*>(second)->GetStreams().empty());
    // A count of zero shows that the destroyed stream left no reference behind.
    EXPECT_EQ(0u, second->Release());
}

TEST(StreamClip, SecondsTimeBaseFollowsTheContentAndTheClipsFlags) {
    FakeClipProject p;
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    CStream* a = p.NewClip();
    a->AppendEvent(wave);
    CStream* m = p.NewClip();
    m->AppendEvent(Note(0));
    ASSERT_EQ(S_OK, a->CreateClip());
    ASSERT_EQ(S_OK, m->CreateClip());
    // With the clip objects' flags untouched the content decides: audio gives seconds, a note does
    // not.
    EXPECT_TRUE(a->UsesSecondsTimeBase());
    EXPECT_FALSE(m->UsesSecondsTimeBase());

    IClip* clip = nullptr;
    a->GetClip(&clip);
    // The lock on the clip object outweighs the audio content.
    dynamic_cast<CClip*>(clip)->SetMusicalLocked(1);
    EXPECT_FALSE(a->UsesSecondsTimeBase());
    clip->Release();
}

TEST(StreamClip, LinkedClipsCountOnlyInTheirOwnProject) {
    TwoProjects t;
    CStream* a = t.a.NewClip();
    a->AppendEvent(Note(0));
    CStream* sameTrack = t.a.NewClip();
    CStream* otherTrack = CStream::Create(&t.aSecond, 1, 0);
    CStream* elsewhere = t.b.NewClip();
    ASSERT_TRUE(sameTrack->ShareStoreOf(a));
    ASSERT_TRUE(otherTrack->ShareStoreOf(a));
    ASSERT_TRUE(elsewhere->ShareStoreOf(a));
    // The store's list counts all four streams, a itself included. The project count leaves out
    // the stream asked and those of other projects, so a gets 4 - 1 - 1 = 2, while elsewhere,
    // alone in project b, gets 0.
    EXPECT_EQ(4, a->GetLinkedStreams()->GetCount());
    EXPECT_EQ(2, a->CountLinkedInProject());
    EXPECT_EQ(0, elsewhere->CountLinkedInProject());
    EXPECT_FALSE(elsewhere->HasLinkedCloneInProject());
    EXPECT_TRUE(otherTrack->HasLinkedCloneInProject());

    ASSERT_TRUE(sameTrack->DetachSharedEvents());
    // Only otherTrack is still linked to a inside the project.
    EXPECT_EQ(1, a->CountLinkedInProject());
    EXPECT_EQ(0, sameTrack->CountLinkedInProject());
    EXPECT_EQ(1, sameTrack->GetEventCount());  // the unlinked copy keeps its events
}

TEST(StreamClip, MovesBetweenTracksReRegisterAudioOnly) {
    TwoProjects t;
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    CStream* s = t.a.NewClip();
    s->AppendEvent(wave);
    s->AppendEvent(Note(960));
    CStream* midi = t.a.NewClip();
    midi->AppendEvent(Note(0));
    // Only the calls and invalidations of the move itself are to be counted.
    t.a.bridge.calls.clear();
    const int before = t.a.track.invalidations;

    s->MoveToTrack(&t.aSecond, TRUE);
    EXPECT_EQ(&t.aSecond, s->GetTrack());
    EXPECT_EQ(std::vector<CStream*>{midi}, t.a.track.clips);
    EXPECT_EQ(std::vector<CStream*>{s}, t.aSecond.clips);
    EXPECT_EQ(1, t.a.bridge.Count('A', s));
    EXPECT_EQ(1, t.a.bridge.Count('a', s));  // the one audio event, not the note
    EXPECT_EQ(before + 1, t.a.track.invalidations);
    // The old track and the new one are each invalidated once, since both lists changed.
    EXPECT_EQ(1, t.aSecond.invalidations);

    t.a.bridge.calls.clear();
    midi->MoveToTrack(&t.aSecond, TRUE);
    // The lists are updated for a stream of notes too, but the bridge is left alone.
    EXPECT_TRUE(t.a.bridge.calls.empty());
    EXPECT_EQ(2u, t.aSecond.clips.size());

    // Into another project: off the old bridge, onto the new one; the times follow its server.
    s->MoveToTrack(&t.b.track, TRUE);
    EXPECT_EQ(1, t.a.bridge.Count('A', s));
    EXPECT_EQ(1, t.b.bridge.Count('a', s));
    // The new bridge never knew the stream, so nothing is taken off it.
    EXPECT_EQ(0, t.b.bridge.Count('A', s));
    EXPECT_EQ(&t.b.conv, s->GetAbsOrigin().PeekConverter());
    EXPECT_EQ(std::vector<CStream*>{s}, t.b.track.clips);

    // Without the list update only the parent changes.
    s->MoveToTrack(&t.a.track, FALSE);
    EXPECT_EQ(&t.a.track, s->GetTrack());
    EXPECT_EQ(std::vector<CStream*>{s}, t.b.track.clips);
    // The stream's parent is a.track again while b.track still lists it, so the lists are put
    // right by hand to agree with the parent before teardown.
    t.b.track.clips.clear();
    t.a.track.clips.push_back(s);
}

TEST(StreamClip, MovesBetweenRealTracksKeepBothClipLists) {
    FakeTimeConvert conv;
    FakeAudBridge bridge;
    FakeSeq seq(&conv, &bridge);
    CTrack first(&conv), second(&conv);
    first.SetParent(&seq);
    second.SetParent(&seq);
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    CStream* kept = CStream::Create(&first, 1, 0);
    CStream* moved = CStream::Create(&first, 1, 0);
    ASSERT_TRUE(kept && moved);
    moved->AppendEvent(wave);
    bridge.calls.clear();

    moved->MoveToTrack(&second, TRUE);
    ASSERT_EQ(1, first.GetClipCount());
    EXPECT_EQ(kept, first.GetClipAt(0));
    ASSERT_EQ(1, second.GetClipCount());
    EXPECT_EQ(moved, second.GetClipAt(0));
    EXPECT_EQ(&second, moved->GetTrack());
    ASSERT_EQ(2u, bridge.calls.size());
    EXPECT_EQ('A', bridge.calls[0].op);  // off the bridge first, then on again
    EXPECT_EQ('a', bridge.calls[1].op);
    // The bridge is given the event held in the stream's store, not the local one it was appended
    // from.
    EXPECT_EQ(moved->GetEventAt(0), bridge.calls[1].event);

    // The streams are destroyed by hand while both tracks are alive, and each must leave the list
    // of the track it is on now.
    CStream::Destroy(moved);
    CStream::Destroy(kept);
    EXPECT_EQ(0, first.GetClipCount());
    EXPECT_EQ(0, second.GetClipCount());
}

TEST(StreamClip, EveryStreamStartsWithAClipObjectOfItsOwn) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    IClip* ca = nullptr;
    IClip* cb = nullptr;
    // No CreateClip call comes before this: making the stream is enough to give it a clip object.
    ASSERT_EQ(S_OK, a->GetClip(&ca));
    ASSERT_EQ(S_OK, b->GetClip(&cb));
    ASSERT_NE(nullptr, ca);
    EXPECT_NE(ca, cb);
    ASSERT_EQ(1u, static_cast<CClip*>(ca)->GetStreams().size());
    EXPECT_EQ(a, static_cast<CClip*>(ca)->GetStreams()[0]);
    GUID ida = GUID_NULL, idb = GUID_NULL;
    a->GetClipId(&ida);
    b->GetClipId(&idb);
    EXPECT_NE(GUID_NULL, ida);
    EXPECT_NE(ida, idb);
    ca->Release();
    cb->Release();
    // Without memory for one the stream is still made, with none.
    CStream* bare = CreateWithoutClipObject(p.clipObjects, &p.track);
    ASSERT_NE(nullptr, bare);
    IClip* none = nullptr;
    bare->GetClip(&none);
    EXPECT_EQ(nullptr, none);
}

TEST(StreamClip, MeterUnitsAndMultiSegmentAudio) {
    // Pairs of index and expected unit. Indexes 0 to 5 give two to that power, so 3 gives 8 and 5
    // gives 32. The ones outside that range, negative or too large, fall back to 4.
    const LONG units[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 4}, {-1, 4}, {0x7FFFFFFF, 4}};
    for (const auto& u : units) EXPECT_EQ(u[1], GetMeterUnit(u[0])) << u[0];

    FakeClipProject p;
    CStream* midi = p.NewClip();
    midi->AppendEvent(Note(0));
    CStream* empty = p.NewClip();
    EXPECT_FALSE(midi->IsMultiSegmentAudio());
    EXPECT_FALSE(empty->IsMultiSegmentAudio());
    for (LONG segments : {0, 1, 2, 5}) {
        FakeAudEvent audio(44100);
        audio.segments = segments;
        CEvent wave;
        ASSERT_TRUE(wave.InitAsAudio(&audio));
        CStream* s = p.NewClip();
        s->AppendEvent(wave);
        // It takes more than one segment, so 0 and 1 both answer no. The BOOL is compared with
        // FALSE because any nonzero value counts as true.
        EXPECT_EQ(segments > 1, s->IsMultiSegmentAudio() != FALSE) << segments;
    }

    // The loop settings are made once and kept.
    EXPECT_EQ(nullptr, midi->FindLoopRemix());
    midi->EnsurePattern();
    CStreamLoopRemix* remix = midi->FindLoopRemix();
    ASSERT_NE(nullptr, remix);
    midi->EnsurePattern();
    EXPECT_EQ(remix, midi->FindLoopRemix());
}
