#include <gtest/gtest.h>

#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

namespace {

constexpr LONGLONG kTick = 65536;

CEvent Note(LONGLONG ticks, DWORD duration = 0) {
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetTicks(static_cast<LONG>(ticks));
    e.SetDuration(duration);
    return e;
}

HRESULT Add(CStream* s, CEvent ev, LONG mode = 0) {
    const LONG at = s->UpperBoundTicks(ev.GetTime(s->GetAbsOrigin().PeekConverter()));
    return s->AddEvent(at, &ev, mode);
}

LONGLONG AbsTicks(CStream* s, LONG i) {
    LONGLONG t = 0;
    s->GetEventAt(i, &t);
    return t / kTick;
}

const CShapeEvent& ShapeAt(CStream* s, LONG i) { return *s->GetEventAt(i)->GetShapeEvent(); }

}  // namespace

// The first note into an empty clip sets its origin; an earlier one moves the origin back and is
// stored at relative time 0; the window grows to cover every event, and the order holds.
TEST(StreamPlacement, KeepsOrderAndFitsWindow) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_EQ(Add(s, Note(960)), S_OK);
    EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), 960 * kTick);
    EXPECT_EQ(s->GetEventAt(0)->GetFixedTicks(), 0);
    ASSERT_EQ(Add(s, Note(480, 240)), S_OK);
    EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), 480 * kTick);
    EXPECT_EQ(s->GetEventAt(0)->GetFixedTicks(), 0);
    ASSERT_EQ(Add(s, Note(1920)), S_OK);
    ASSERT_EQ(Add(s, Note(1200)), S_OK);
    const LONGLONG want[] = {480, 960, 1200, 1920};
    ASSERT_EQ(s->GetEventCount(), 4);
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(AbsTicks(s, i), want[i]) << i;
    EXPECT_EQ(s->GetAbsStart().GetFixedTicks(), 480 * kTick);
    EXPECT_EQ(s->GetAbsEnd().GetFixedTicks(), 1920 * kTick + 1);  // a point event is one unit long
}

// A musical clip's times worked from fixed ticks alone, as recording stores them: each event goes
// after those at its time, one before the origin moves it back, the window covers every note's
// end (a controller is one unit long), and the absolute events and the content end read back the
// figures placed.
TEST(StreamPlacement, MusicalEventsPlaceAndReadBackInTicks) {
    struct Placed {
        BYTE kind;
        LONG ticks;
        DWORD duration;
        LONG expectIndex;  // where it lands among those placed before it
    };
    const Placed placed[] = {
        {EventKind::NOTE, 960, 240, 0},  {EventKind::NOTE, 480, 960, 0},   {EventKind::CONTROL, 2000, 0, 2},
        {EventKind::NOTE, 960, 120, 2},  {EventKind::CONTROL, 100, 0, 0},  {EventKind::NOTE, 2000, 1500, 5},
    };
    FakeClipProject p;
    CStream* s = p.NewClip();
    for (const Placed& e : placed) {
        CEvent ev(e.kind, 60, 100);
        ev.SetTicks(e.ticks);
        ev.SetDuration(e.duration);
        EXPECT_EQ(s->UpperBoundOfEvent(ev), e.expectIndex) << e.ticks;
        ASSERT_EQ(Add(s, ev), S_OK) << e.ticks;
    }
    EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), 100 * kTick);
    const LONGLONG want[] = {100, 480, 960, 960, 2000, 2000};
    ASSERT_EQ(s->GetEventCount(), 6);
    for (LONG i = 0; i < 6; ++i) {
        EXPECT_EQ(AbsTicks(s, i), want[i]) << i;
        CEvent abs;
        s->GetAbsoluteEvent(&abs, i);
        EXPECT_EQ(abs.GetFixedTicks(), want[i] * kTick) << i;
        EXPECT_EQ(s->GetEventAt(i)->GetFixedTicks(), (want[i] - 100) * kTick) << "stored from the origin " << i;
    }
    EXPECT_EQ(s->GetAbsStart().GetFixedTicks(), 100 * kTick);
    EXPECT_EQ(s->GetAbsEnd().GetFixedTicks(), 3500 * kTick);
    CXTime end;
    s->GetContentEnd(&end, 0, FALSE);
    EXPECT_EQ(end.GetFixedTicks(), 3500 * kTick);
}

// Touching envelope segments whose values differ by less than 0.01 are joined (on either side);
// a wider step stays; a segment of zero length is not stored.
TEST(StreamPlacement, JoinsTouchingEnvelopeSegments) {
    struct Case {
        bool placeLeftFirst;
        double leftEnd, rightStart;
        double wantLeftEnd, wantRightStart;
    } cases[] = {
        {true, 0.5, 0.505, 0.505, 0.505},  // the left neighbour takes the new start value
        {true, 0.5, 0.52, 0.5, 0.52},
        {false, 0.5, 0.505, 0.5, 0.5},  // the right neighbour takes the new end value
        {false, 0.5, 0.52, 0.5, 0.52},
    };
    for (const Case& c : cases) {
        FakeClipProject p;
        CStream* s = p.NewClip();
        CEvent left = MakeSegment(&p.conv, 0, 960, 0.2, c.leftEnd);
        CEvent right = MakeSegment(&p.conv, 960, 960, c.rightStart, 0.8);
        ASSERT_EQ(Add(s, c.placeLeftFirst ? left : right), S_OK);
        ASSERT_EQ(Add(s, c.placeLeftFirst ? right : left), S_OK);
        ASSERT_EQ(s->GetEventCount(), 2);
        EXPECT_EQ(AbsTicks(s, 0), 0);
        EXPECT_EQ(AbsTicks(s, 1), 960);
        EXPECT_DOUBLE_EQ(ShapeAt(s, 0).GetEndValue(), c.wantLeftEnd) << c.rightStart;
        EXPECT_DOUBLE_EQ(ShapeAt(s, 1).GetStartValue(), c.wantRightStart) << c.rightStart;
    }
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_EQ(Add(s, MakeSegment(&p.conv, 0, 960, 0.2, 0.5)), S_OK);
    CEvent empty = MakeSegment(&p.conv, 1920, 0, 0.3, 0.3);
    EXPECT_EQ(s->PlaceEvent(1, &empty), 1);
    EXPECT_EQ(s->GetEventCount(), 1);
    CEvent jump = MakeSegment(&p.conv, 1920, 0, 0.3, 0.3);
    jump.GetShapeEvent()->SetCurve(MP_CURVE_JUMP);  // a point: stored all the same
    EXPECT_EQ(s->PlaceEvent(1, &jump), 1);
    EXPECT_EQ(s->GetEventCount(), 2);
}

// The modes of adding and replacing: 1 clears what the new event covers outside the window (but
// never the record being replaced), 2 stores as given; unknown modes and indexes are refused.
TEST(StreamPlacement, AddAndReplaceModes) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    for (LONGLONG t : {0, 1200, 1920}) ASSERT_EQ(Add(s, Note(t)), S_OK);
    s->SetLength(CXTime(&p.conv, 1000 * kTick), 0);  // window 0 .. 1000

    CEvent n = Note(1100, 200);
    EXPECT_EQ(s->ReplaceEvent(1, &n, 1), S_OK);  // covers 1000 .. 1300, where the old record was
    ASSERT_EQ(s->GetEventCount(), 3);
    EXPECT_EQ(AbsTicks(s, 1), 1100);
    EXPECT_EQ(s->GetEventAt(1)->GetDurationTicks(), 200u);

    // The window now reaches 1300; the new note covers up to 2100, where the last one goes.
    EXPECT_EQ(Add(s, Note(900, 1200), 1), S_OK);
    ASSERT_EQ(s->GetEventCount(), 3);
    EXPECT_EQ(AbsTicks(s, 2), 1100);
    EXPECT_EQ(AbsTicks(s, 1), 900);
    EXPECT_EQ(s->GetAbsEnd().GetFixedTicks(), 2100 * kTick);

    CEvent relative = Note(50);
    EXPECT_EQ(s->AddEvent(1, &relative, 2), S_OK);  // raw: no origin, no window change
    EXPECT_EQ(AbsTicks(s, 1), 50);
    CEvent replaced = Note(60);
    EXPECT_EQ(s->ReplaceEvent(1, &replaced, 2), S_OK);
    EXPECT_EQ(AbsTicks(s, 1), 60);

    EXPECT_EQ(s->AddEvent(0, &n, 3), E_INVALIDARG);
    EXPECT_EQ(s->ReplaceEvent(0, &n, -1), E_INVALIDARG);
    EXPECT_EQ(s->ReplaceEvent(4, &n, 0), E_INVALIDARG);
    EXPECT_EQ(s->AddEvent(5, &n, 0), E_INVALIDARG);

    s->RemoveEvents(0, 2);
    EXPECT_EQ(s->GetEventCount(), 2);
    s->RemoveEvents(1, 5);  // out of range: nothing
    EXPECT_EQ(s->GetEventCount(), 2);
    EXPECT_EQ(s->RemoveAllEvents(), 0);
    EXPECT_EQ(s->GetEventCount(), 0);
}

// While the bulk-load counter is raised, events are stored as given: relative times, no fitting.
TEST(StreamPlacement, BulkLoadTakesTheRawPath) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_EQ(Add(s, Note(960)), S_OK);  // origin 960
    const LONGLONG end = s->GetAbsEnd().GetFixedTicks();
    CStream::BeginBulkLoad();
    EXPECT_TRUE(CStream::IsBulkLoading());
    CEvent later = Note(5000);
    EXPECT_EQ(s->PlaceEvent(1, &later), 1);
    CStream::EndBulkLoad();
    EXPECT_FALSE(CStream::IsBulkLoading());
    EXPECT_EQ(s->GetEventAt(1)->GetFixedTicks(), 5000 * kTick);
    EXPECT_EQ(AbsTicks(s, 1), 5960);
    EXPECT_EQ(s->GetAbsEnd().GetFixedTicks(), end);
}

// Linked clips in two projects: an edit gives the edited project's clips a private store, and
// the other project's clip keeps the events it had.
TEST(StreamPlacement, EditingSplitsStoresSharedAcrossProjects) {
    FakeClipProject one, two;
    CStream* a = one.NewClip();
    ASSERT_EQ(Add(a, Note(0)), S_OK);
    CStream* a2 = one.NewClip();
    CStream* b = two.NewClip();
    ASSERT_TRUE(a2->ShareStoreOf(a));
    ASSERT_TRUE(b->ShareStoreOf(a));
    ASSERT_EQ(Add(a, Note(480)), S_OK);
    EXPECT_NE(a->GetStore(), b->GetStore());
    EXPECT_EQ(a->GetStore(), a2->GetStore());
    EXPECT_EQ(a->GetEventCount(), 2);
    EXPECT_EQ(b->GetEventCount(), 1);
    EXPECT_EQ(b->GetStore()->GetStreams().GetCount(), 1);
}

// Shifting from the origin moves the origin; from later on it moves the later events only.
TEST(StreamPlacement, ShiftEventsFrom) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    for (LONGLONG t : {960, 1920, 2880}) ASSERT_EQ(Add(s, Note(t)), S_OK);
    s->ShiftEventsFrom(1920 * kTick, 100 * kTick);
    EXPECT_EQ(AbsTicks(s, 0), 960);
    EXPECT_EQ(AbsTicks(s, 1), 2020);
    EXPECT_EQ(AbsTicks(s, 2), 2980);
    s->ShiftEventsFrom(960 * kTick, -960 * kTick);
    EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), 0);
    EXPECT_EQ(AbsTicks(s, 0), 0);
    EXPECT_TRUE(s->GetChangeFlag1());
}

// Replacing a segment goes through removal and placement, so the new one joins its neighbour.
TEST(StreamPlacement, ReplacedSegmentJoinsItsNeighbour) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_EQ(Add(s, MakeSegment(&p.conv, 0, 960, 0.2, 0.5)), S_OK);
    ASSERT_EQ(Add(s, MakeSegment(&p.conv, 960, 960, 0.6, 0.8)), S_OK);
    EXPECT_DOUBLE_EQ(ShapeAt(s, 0).GetEndValue(), 0.5);
    CEvent closer = MakeSegment(&p.conv, 960, 960, 0.505, 0.8);
    EXPECT_EQ(s->ReplaceEvent(1, &closer, 0), S_OK);
    ASSERT_EQ(s->GetEventCount(), 2);
    EXPECT_DOUBLE_EQ(ShapeAt(s, 0).GetEndValue(), 0.505);
    EXPECT_DOUBLE_EQ(ShapeAt(s, 1).GetStartValue(), 0.505);
}

// Two clips exchange their stores whole; each store is then shown by its new clip only.
TEST(StreamPlacement, ExchangeEventsSwapsStores) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    ASSERT_EQ(Add(a, Note(0)), S_OK);
    ASSERT_EQ(Add(b, Note(100)), S_OK);
    ASSERT_EQ(Add(b, Note(200)), S_OK);
    CStreamImp* sa = a->GetStore();
    CStreamImp* sb = b->GetStore();
    EXPECT_TRUE(a->ExchangeEvents(b));
    EXPECT_EQ(a->GetStore(), sb);
    EXPECT_EQ(b->GetStore(), sa);
    EXPECT_EQ(a->GetEventCount(), 2);
    EXPECT_EQ(b->GetEventCount(), 1);
    ASSERT_EQ(sa->GetStreams().GetCount(), 1);
    EXPECT_EQ(sa->GetStreams().GetAt(0), b);
    ASSERT_EQ(sb->GetStreams().GetCount(), 1);
    EXPECT_EQ(sb->GetStreams().GetAt(0), a);
}
