/*
 * Tests how a clip stream is copied, unlinked, merged and repaired. Duplicate makes a copy that
 * its track lists, and the mode decides its events: 0 gives none, 1 shares the source's store, 2
 * makes a private copy. CloneEnvelopeStream makes a private copy that no track lists. Sharing
 * shows in equal GetStore pointers, and in edits of one stream that appear in the other. Times are
 * compared as absolute whole ticks, or in fixed-point units where a single unit matters, as in the
 * repair of overlapping segments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/AutomationEngine.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

namespace {

// Fixed-point units in one tick, so tick 960 is 62914560.
constexpr LONGLONG kFixed = 65536;

CEvent Note(LONGLONG ticks, BYTE key = 60) {
    CEvent e(EventKind::NOTE, key, 100);
    e.SetTicks(static_cast<LONG>(ticks));
    e.SetDuration(0);
    return e;
}

// A named clip with notes at the absolute ticks given and the window [start, start + length).
CStream* MakeClip(FakeClipProject& p, LONGLONG start, LONGLONG length, std::vector<LONGLONG> notes,
                  CTrack* on = nullptr) {
    CStream* s = CStream::Create(on ? on : &p.track, 1, 0);
    for (LONGLONG n : notes) s->AppendEvent(Note(n));
    // SetStart takes a time relative to the stream's origin, so the origin is taken off the
    // absolute start: with the origin at tick 480, a start of 960 becomes 480. It is read after
    // the notes are in.
    const LONGLONG origin = s->GetAbsOrigin().GetFixedTicks();
    s->SetStart(p.Ticks(start) - CXTime(&p.conv, origin));
    s->SetLength(p.Ticks(length), 0);
    s->SetName(u"Verse");
    s->CreateClip();
    return s;
}

// Gives the times in stored order, so a comparison checks the order of the events too. The
// division drops fractions of a tick; Segments below keeps them.
std::vector<LONGLONG> AbsTicks(CStream* s) {
    std::vector<LONGLONG> out;
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        CEvent ev;
        s->GetAbsoluteEventRef(ev, i);
        out.push_back(ev.GetFixedTicks() / kFixed);
    }
    return out;
}

}  // namespace

TEST(StreamDuplicate, StoreModesGiveEmptySharedOrPrivateEvents) {
    struct Case {
        int mode;
        std::vector<LONGLONG> events;  // of the copy
        bool shared;
    };
    const Case cases[] = {{0, {}, false}, {1, {960, 1920}, true}, {2, {960, 1920}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeClipProject p;
        CStream* src = MakeClip(p, 480, 3840, {960, 1920});
        const int before = p.track.invalidations;
        CStream* copy = src->Duplicate(&p.track, c.mode, 1, nullptr, 0);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(2u, p.track.clips.size());
        EXPECT_EQ(&p.track, copy->GetTrack());
        EXPECT_EQ(CStream::kListedClip, copy->GetCreationKind());
        // The window is copied in every mode, so an empty copy still covers the same span as its
        // source.
        EXPECT_EQ(src->GetAbsStart().GetFixedTicks(), copy->GetAbsStart().GetFixedTicks());
        EXPECT_EQ(src->GetAbsEnd().GetFixedTicks(), copy->GetAbsEnd().GetFixedTicks());
        EXPECT_EQ(CString(u"Verse"), CString(copy->GetName()));
        EXPECT_EQ(c.events, AbsTicks(copy));
        EXPECT_EQ(c.shared, src->GetStore() == copy->GetStore());
        // A copy that brings events invalidates the track, while an empty one leaves the count as
        // it was.
        EXPECT_EQ(c.mode != 0, p.track.invalidations > before);
        // A clip object of its own, with the source's properties.
        IClip* a = nullptr;
        IClip* b = nullptr;
        src->GetClip(&a);
        copy->GetClip(&b);
        // With a null clip argument the copy gets a clip object of its own, even when it shares
        // the store.
        EXPECT_NE(a, b);
        EXPECT_NE(nullptr, b);
        a->Release();
        b->Release();

        // An edit through the source shows in a linked copy only.
        CEvent extra = Note(2880);
        // UpperBoundTicks finds the index that keeps the events in time order. Afterwards the
        // shared copy has 3 events, the private one still 2 and the empty one 0.
        ASSERT_EQ(S_OK, src->AddEvent(src->UpperBoundTicks(p.Ticks(2880)), &extra, 0));
        EXPECT_EQ(c.shared ? 3 : static_cast<LONG>(c.events.size()), copy->GetEventCount());
    }
}

// A copy that keeps the events (shared or private) keeps the loop settings that play them, as
// its own object: the edits of one leave the other's alone. An empty copy starts without them.
TEST(StreamDuplicate, CopiesWithEventsTakeTheLoopSettings) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        FakeClipProject p;
        CStream* src = MakeClip(p, 0, 3840, {0, 960});
        CStreamLoopRemix* loop = src->GetLoopRemix();
        ASSERT_NE(nullptr, loop);
        loop->SetBeatModeFlag(TRUE);
        loop->SetStoredBeats(8);
        loop->SetStoredSourceTempo(96.0);
        loop->SetRootNote(62);
        loop->SetPitchRatio(1.5);
        loop->SetSliceResolution(3);
        ASSERT_GE(loop->GetMarkers().AddMarker(CLoopMarkerManager::kUser, 1920 * kFixed, FALSE, FALSE, -1), 0);
        CStream* copy = src->Duplicate(&p.track, mode, 1, nullptr, 0);
        ASSERT_NE(nullptr, copy);
        // FindLoopRemix is the call to use here: GetLoopRemix gives settings even to a stream that
        // had none, which would hide the missing ones of an empty copy.
        CStreamLoopRemix* taken = copy->FindLoopRemix();
        if (mode == 0) {
            EXPECT_EQ(nullptr, taken);
            continue;
        }
        ASSERT_NE(nullptr, taken);
        EXPECT_NE(loop, taken);
        // The settings point back at their stream. Copying them member by member would leave that
        // pointer on the source.
        EXPECT_EQ(copy, taken->GetStream());
        EXPECT_TRUE(taken->IsBeatMode());
        EXPECT_EQ(8u, taken->GetBeats());
        EXPECT_EQ(96.0, taken->GetSourceTempo());
        EXPECT_EQ(62u, taken->GetRootNote());
        EXPECT_EQ(1.5, taken->GetPitchRatio());
        EXPECT_EQ(3u, taken->GetSliceResolution());
        ASSERT_EQ(1, taken->GetMarkers().GetMarkerCount());
        EXPECT_EQ(1920 * kFixed, taken->GetMarkers().GetMarkers()[0].position);
        taken->SetRootNote(64);
        EXPECT_EQ(62u, loop->GetRootNote());
    }
}

TEST(StreamDuplicate, RefusesWhatItCannotCopyAndLeavesNothingBehind) {
    FakeClipProject p;
    CStream* src = MakeClip(p, 0, 1920, {0});
    EXPECT_EQ(nullptr, src->Duplicate(&p.track, 1, 0, nullptr, 0));  // the fixed argument is 1
    EXPECT_EQ(nullptr, src->Duplicate(nullptr, 1, 1, nullptr, 0));
    // The track now turns the copy away at the insertion, so Duplicate has to undo a stream that
    // it has already made.
    p.track.refuseInsert = true;
    EXPECT_EQ(nullptr, src->Duplicate(&p.track, 2, 1, nullptr, 0));
    p.track.refuseInsert = false;
    EXPECT_EQ(1u, p.track.clips.size());
    // The store counts the streams linked to it. One means that the refused linked copies did not
    // stay on its list either.
    EXPECT_EQ(1, src->GetLinkedStreams()->GetCount());

    // Only listed clips are duplicated: the envelope tool's working copy is not.
    CStream* work = src->CloneEnvelopeStream();
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(nullptr, work->Duplicate(&p.track, 1, 1, nullptr, 0));
    // No track lists the working copy, so whoever asked for it destroys it.
    CStream::Destroy(work);
}

TEST(StreamDuplicate, LinkedCopyWithAGivenClipObjectSharesIt) {
    FakeClipProject p;
    CStream* src = MakeClip(p, 0, 1920, {0, 480});
    IClip* clip = nullptr;
    ASSERT_EQ(S_OK, src->GetClip(&clip));
    CStream* copy = src->Duplicate(&p.track, 1, 1, clip, 2);
    ASSERT_NE(nullptr, copy);
    // The given clip object is bound in place of a new one, so both the source and the copy are
    // attached to it.
    EXPECT_EQ(2u, dynamic_cast<CClip*>(clip)->GetStreams().size());
    clip->Release();
}

TEST(StreamDuplicate, EnvelopeWorkingCopyIsUnlistedAndIndependent) {
    FakeClipProject p;
    CStream* src = MakeClip(p, 0, 3840, {0, 960});
    CStream* work = src->CloneEnvelopeStream();
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(CStream::kEnvelopeStream, work->GetCreationKind());
    EXPECT_EQ(1u, p.track.clips.size());
    // The working copy has the same parent as its source although the parent's list does not hold
    // it.
    EXPECT_EQ(src->GetParent(), work->GetParent());
    EXPECT_EQ(src->GetAbsStart().GetFixedTicks(), work->GetAbsStart().GetFixedTicks());
    EXPECT_NE(src->GetStore(), work->GetStore());
    EXPECT_EQ(AbsTicks(src), AbsTicks(work));
    // Removing an event from the copy must not reach the source, which still has both.
    work->RemoveEvents(0, 1);
    EXPECT_EQ(2, src->GetEventCount());
    CStream::Destroy(work);
    EXPECT_EQ(1u, p.track.clips.size());
}

TEST(StreamDuplicate, SplitSharedStoresUnlinksOnlyFromStreamsOutsideTheSelection) {
    FakeClipProject p;
    CStream* a = MakeClip(p, 0, 1920, {0, 960});
    CStream* b = a->Duplicate(&p.track, 1, 1, nullptr, 0);
    CStream* c = a->Duplicate(&p.track, 1, 1, nullptr, 0);
    ASSERT_TRUE(b && c);
    ASSERT_EQ(3, a->GetLinkedStreams()->GetCount());

    CSet<CStream*> all(4);
    for (CStream* s : {a, b, c}) all.Add(s, TRUE);
    // The store is remembered to see who keeps it. With every linked stream in the selection there
    // is nobody to unlink from, so all three stay on it.
    CStreamImp* shared = a->GetStore();
    EXPECT_TRUE(CStream::SplitSharedStores(&all));
    EXPECT_EQ(shared, b->GetStore());
    EXPECT_EQ(shared, c->GetStore());

    CSet<CStream*> two(4);
    two.Add(a, TRUE);
    two.Add(b, TRUE);
    // Now c is outside the selection. Streams a and b move to one new store together, so they stay
    // linked to each other with a count of 2, and c is left alone on the old store with a count of
    // 1.
    EXPECT_TRUE(CStream::SplitSharedStores(&two));
    EXPECT_EQ(a->GetStore(), b->GetStore());
    EXPECT_NE(shared, a->GetStore());
    EXPECT_EQ(shared, c->GetStore());
    EXPECT_EQ(2, a->GetLinkedStreams()->GetCount());
    EXPECT_EQ(1, c->GetLinkedStreams()->GetCount());
    // The new store starts with the same events; from here on an edit of c no longer shows in b.
    EXPECT_EQ(AbsTicks(c), AbsTicks(a));
    c->RemoveEvents(0, 1);
    EXPECT_EQ(2, b->GetEventCount());

    // A refused copy (the store keeps its allocation) is reported.
    CStream* d = c->Duplicate(&p.track, 1, 1, nullptr, 0);
    ASSERT_NE(nullptr, d);
    CSet<CStream*> one(4);
    one.Add(d, TRUE);
    // Only d is selected, so splitting it from c needs a copy of their store. The flag is set
    // through c but stops the copy for d, because they share that store.
    c->SetKeepAllocation(TRUE);
    EXPECT_FALSE(CStream::SplitSharedStores(&one));
    // After the failure d is still linked as before.
    EXPECT_EQ(c->GetStore(), d->GetStore());
    c->SetKeepAllocation(FALSE);
}

TEST(StreamDuplicate, MergeTakesTheWindowsEventsMovedByTheOffset) {
    FakeClipProject p;
    CStream* dst = MakeClip(p, 0, 7680, {0, 3840});
    CStream* src = MakeClip(p, 960, 960, {0, 960, 1440, 1920});  // the window holds 960 and 1440

    const CXTime offset = p.Ticks(100);
    // FALSE takes just the events inside the source's window, so 0 is left out, and 1920 too, as
    // the window ends there. The offset turns 960 and 1440 into 1060 and 1540, which are sorted in
    // between the events already present.
    ASSERT_TRUE(dst->MergeFrom(src, src->GetEventCount(), 0, FALSE, &offset));
    EXPECT_EQ((std::vector<LONGLONG>{0, 1060, 1540, 3840}), AbsTicks(dst));

    CStream* all = MakeClip(p, 0, 7680, {});
    // TRUE ignores the window. The count of 3 from index 0 takes the first three events, at their
    // own times because no offset is given.
    ASSERT_TRUE(all->MergeFrom(src, 3, 0, TRUE));
    EXPECT_EQ((std::vector<LONGLONG>{0, 960, 1440}), AbsTicks(all));
    // A count past the source's events stops at its end.
    ASSERT_TRUE(all->MergeFrom(src, 99, 0, TRUE));
    // The 3 events from before plus all 4 of the source. Merging does not drop duplicates: 0, 960
    // and 1440 are now there twice.
    EXPECT_EQ(7, all->GetEventCount());
    // A stream cannot be merged into itself.
    EXPECT_FALSE(all->MergeFrom(all, 1, 0, TRUE));
}

TEST(StreamDuplicate, MergeFromALinkedClipMakesThisClipIndependentFirst) {
    FakeClipProject p;
    CStream* a = MakeClip(p, 0, 3840, {0, 960});
    CStream* b = a->Duplicate(&p.track, 1, 1, nullptr, 0);
    ASSERT_NE(nullptr, b);
    const CXTime offset = p.Ticks(1920);
    // Both streams read the same store, so adding to it directly would change b as well. Once a
    // has its own, the events 0 and 960 of b arrive at 1920 and 2880.
    ASSERT_TRUE(a->MergeFrom(b, b->GetEventCount(), 0, TRUE, &offset));
    EXPECT_NE(a->GetStore(), b->GetStore());
    EXPECT_EQ((std::vector<LONGLONG>{0, 960, 1920, 2880}), AbsTicks(a));
    EXPECT_EQ((std::vector<LONGLONG>{0, 960}), AbsTicks(b));
}

namespace {

struct Segment {
    LONGLONG start;  // fixed-point ticks relative to the clip
    LONGLONG end;
};

// Takes the times from the shape events and not from the records that hold them, so that the test
// can compare the two. Every event must have a shape event, as the pointer is used without a
// check.
std::vector<Segment> Segments(CStream* s) {
    std::vector<Segment> out;
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        const CShapeEvent* shape = s->GetStore()->GetEventAt(i)->GetShapeEvent();
        CXTime end;
        shape->GetEnd(&end);
        out.push_back({shape->GetStart().GetFixedTicks(), end.GetFixedTicks()});
    }
    return out;
}

}  // namespace

TEST(StreamDuplicate, RepairCutsOverlappingSegmentsApartAndDropsDuplicates) {
    constexpr LONGLONG bar = 3840;
    struct In {
        LONGLONG start, length;
    };
    struct Case {
        const char* what;
        std::vector<In> in;  // whole ticks, stored in this order
        std::vector<Segment> out;
        // S_OK when the repair changed something, S_FALSE when there was nothing to do.
        HRESULT result;
    };
    // In the first row both start at 0. The one-bar segment comes first and ends at 251658240, so
    // the long one starts a unit later, at 251658241, and keeps its end. In the fourth row the
    // long one is trimmed the same way, which puts it behind the segment at half a bar, 125829120.
    // The one-bar segment now overlaps that one, so it is cut to end at 125829119.
    const Case cases[] = {
        {"two bars, then one bar, at the same start: the short one first, the long one after it",
         {{0, 2 * bar}, {0, bar}},
         {{0, bar * kFixed}, {bar * kFixed + 1, 2 * bar * kFixed}},
         S_OK},
        {"identical segments become one", {{0, bar}, {0, bar}}, {{0, bar * kFixed}}, S_OK},
        {"an overlap into the next is cut one unit before it",
         {{0, bar}, {bar / 2, bar}},
         {{0, bar / 2 * kFixed - 1}, {bar / 2 * kFixed, 3 * bar / 2 * kFixed}},
         S_OK},
        {"the trimmed one moves behind a later start",
         {{0, 3 * bar}, {0, bar}, {bar / 2, bar / 4}},
         {{0, bar / 2 * kFixed - 1}, {bar / 2 * kFixed, 3 * bar / 4 * kFixed}, {bar * kFixed + 1, 3 * bar * kFixed}},
         S_OK},
        {"segments that only touch are left alone", {{0, bar}, {bar, bar}}, {{0, bar * kFixed}, {bar * kFixed, 2 * bar * kFixed}}, S_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClipProject p;
        CStream* s = CStream::Create(&p.track, 1, 0);
        // The segments go straight into the store, so the overlaps stand until the repair runs.
        for (const In& seg : c.in) s->GetStore()->AppendEvent(MakeSegment(&p.conv, seg.start, seg.length, 0.0, 1.0));
        EXPECT_EQ(c.result, s->RepairEnvelopeSegments());
        const std::vector<Segment> got = Segments(s);
        ASSERT_EQ(c.out.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.out[i].start, got[i].start) << i;
            EXPECT_EQ(c.out[i].end, got[i].end) << i;
            // Records and segments agree on the time.
            EXPECT_EQ(got[i].start, s->GetStore()->GetEventAt(static_cast<LONG>(i))->GetFixedTicks());
        }
    }
}

TEST(StreamDuplicate, RepairTrimmedSegmentStartsAtItsCurvesValue) {
    FakeClipProject p;
    CStream* s = CStream::Create(&p.track, 1, 0);
    s->GetStore()->AppendEvent(MakeSegment(&p.conv, 0, 3840, 0.0, 1.0));  // rises over a bar
    s->GetStore()->AppendEvent(MakeSegment(&p.conv, 0, 1920, 0.5, 0.5));
    ASSERT_EQ(S_OK, s->RepairEnvelopeSegments());
    // Both segments start at 0 and the flat one is shorter, so the rising one is moved behind it
    // to index 1. It now starts just after tick 1920, half of its 3840, where its rise from 0 to 1
    // has reached about 0.5. The tolerance takes in the one unit of shift.
    const CShapeEvent* rising = s->GetStore()->GetEventAt(1)->GetShapeEvent();
    EXPECT_NEAR(0.5, rising->GetStartValue(), 1e-6);
    EXPECT_DOUBLE_EQ(1.0, rising->GetEndValue());

    // A stream of notes is not an envelope: nothing changes.
    CStream* notes = CStream::Create(&p.track, 1, 0);
    notes->AppendEvent(Note(0));
    notes->AppendEvent(Note(0));
    // Two equal notes would look like duplicates, but the call fails and both stay.
    EXPECT_EQ(E_UNEXPECTED, notes->RepairEnvelopeSegments());
    EXPECT_EQ(2, notes->GetEventCount());
}

TEST(StreamDuplicate, AnEnvelopeCopyDrivesTheSameParameter) {
    // Declared outside the block so that it outlives the project, whose streams hold connections
    // made with its services.
    SharedAutomationEngine engine;
    {
        FakeClipProject p(engine.Services());
        CStream* src = CStream::Create(&p.track, 1, 0);
        CEvent seg = MakeSegment(&p.conv, 0, 960, 0.0, 1.0);
        src->AppendEvent(seg);
        GUID container = CONTAINER_TRACK, none = GUID_NULL, type = PARAM_TYPE_PAN;
        ASSERT_EQ(S_OK, src->BindEnvelope(&container, 1, &none, &type, 0, &none, &none, FALSE));
        // The private copy must carry the binding over along with the events.
        CStream* copy = src->Duplicate(&p.track, 2, 1, nullptr, 0);
        ASSERT_NE(nullptr, copy);
        CParamConnectionEnvelope* made = copy->PeekEnvelopeConnection();
        ASSERT_NE(nullptr, made);
        // The copy has a connection of its own. It is read below to show that it names the same
        // target as the source's: pan, in track container 1.
        EXPECT_NE(src->PeekEnvelopeConnection(), made);
        GUID gotType = GUID_NULL, gotContainer = GUID_NULL, object = GUID_NULL;
        DWORD number = 99;
        LONG containerNumber = 0;
        made->GetParameterAttributes(&gotType, &number);
        made->GetContainerAttributes(&gotContainer, &containerNumber, &object);
        EXPECT_EQ(PARAM_TYPE_PAN, gotType);
        EXPECT_EQ(CONTAINER_TRACK, gotContainer);
        EXPECT_EQ(1, containerNumber);
    }
}
