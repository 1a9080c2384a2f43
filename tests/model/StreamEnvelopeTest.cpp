#include <gtest/gtest.h>

#include "model/EnvelopeSegment.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "platform/com/Unknown.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

// The fake converter runs at 0.5 s a quarter: a bar of 3840 ticks is 2 s, 44100 samples a second.
namespace {

constexpr LONGLONG kTick = 65536;
constexpr LONGLONG kBar = 3840;
constexpr LONGLONG kSecond = 10000000;  // 100-ns units

// An envelope of segments placed one after another (the stream takes origin 0).
struct Envelope {
    FakeClipProject p;
    CStream* s = p.NewClip();
    void Add(CEvent ev) {
        const LONG at = s->UpperBoundTicks(ev.GetTime(&p.conv));
        ASSERT_EQ(s->AddEvent(at, &ev, 0), S_OK);
    }
    LONGLONG Ticks(LONG i) {
        LONGLONG t = 0;
        s->GetEventAt(i, &t);
        return t / kTick;
    }
    const CShapeEvent& Shape(LONG i) { return *s->GetEventAt(i)->GetShapeEvent(); }
    CXTime T(LONGLONG ticks) { return CXTime(&p.conv, ticks * kTick); }
};

}  // namespace

// Halfway through a segment from 0.2 to 0.6 over one bar, by curve (figures of the curve rules).
TEST(StreamEnvelope, ValueAlongEveryCurve) {
    struct Case {
        LONG curve;
        double want;
        LONGLONG wantTime;
    } cases[] = {
        {MP_CURVE_LINEAR, 0.4, kSecond},
        {MP_CURVE_SQUARE, 0.3, kSecond},     // 0.2 + 0.4 x 0.25
        {MP_CURVE_INVSQUARE, 0.5, kSecond},  // 0.6 - 0.4 x 0.25
        {MP_CURVE_SINE, 0.4, kSecond},       // 0.2 + 0.4 x (sin 0 + 1) / 2
        {MP_CURVE_JUMP, 0.2, 0},             // its start value, at its start
    };
    for (const Case& c : cases) {
        Envelope e;
        e.Add(MakeSegment(&e.p.conv, 0, kBar, 0.2, 0.6, c.curve));
        if (c.curve == MP_CURVE_JUMP) e.Add(MakeSegment(&e.p.conv, kBar, kBar, 0.7, 0.7));
        LONGLONG t = kSecond;
        double v = -1;
        EXPECT_EQ(e.s->GetAutomationValueAt(&t, &v), S_OK) << c.curve;
        EXPECT_NEAR(v, c.want, 1e-9) << c.curve;
        EXPECT_EQ(t, c.wantTime) << c.curve;
    }
}

// Before the first segment: its start value at its start, S_FALSE; after the last: its end value
// at its end; an empty envelope: 0.0 and 24 hours, result 2; null pointers refused.
TEST(StreamEnvelope, ValueOutsideTheSegments) {
    Envelope e;
    e.Add(MakeSegment(&e.p.conv, kBar / 2, kBar, 0.3, 0.9));  // 1 s to 3 s
    LONGLONG t = kSecond / 2;
    double v = -1;
    EXPECT_EQ(e.s->GetAutomationValueAt(&t, &v), S_FALSE);
    EXPECT_DOUBLE_EQ(v, 0.3);
    EXPECT_EQ(t, kSecond);
    t = 4 * kSecond;
    EXPECT_EQ(e.s->GetAutomationValueAt(&t, &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.9);
    EXPECT_EQ(t, 3 * kSecond);
    EXPECT_EQ(e.s->GetAutomationValueAt(nullptr, &v), E_POINTER);
    EXPECT_EQ(e.s->GetAutomationValueAt(&t, nullptr), E_POINTER);

    Envelope empty;
    t = kSecond;
    EXPECT_EQ(empty.s->GetAutomationValueAt(&t, &v), 2);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(t, 864000000000LL);
}

// Segments as the engine gets them: touching ones end a sample early, a jump holds until the
// next segment, and a caller's array too small for the kept records and the new ones is replaced.
TEST(StreamEnvelope, SendsSegmentsInReferenceTime) {
    {
        Envelope e;
        e.Add(MakeSegment(&e.p.conv, 0, kBar / 2, 0.1, 0.5));
        e.Add(MakeSegment(&e.p.conv, kBar / 2, kBar / 2, 0.5, 0.9));
        DWORD count = 0;
        _MP_ENVELOPE_SEGMENT* segs = nullptr;
        ASSERT_EQ(e.s->SendEnvelope(0, 2 * kSecond, &count, &segs, 0), S_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(segs[0].rtStart, 0);
        EXPECT_EQ(segs[0].rtEnd, 9999773);  // sample 44099: 44099 x 10^7 / 44100, truncated
        EXPECT_FLOAT_EQ(segs[0].valStart, 0.1f);
        EXPECT_FLOAT_EQ(segs[0].valEnd, 0.5f);
        EXPECT_EQ(segs[0].iCurve, static_cast<DWORD>(MP_CURVE_LINEAR));
        EXPECT_EQ(segs[1].rtStart, kSecond);
        EXPECT_EQ(segs[1].rtEnd, 2 * kSecond);
        EXPECT_FALSE(e.s->IsEnvelopeChanged());
        EXPECT_EQ(e.s->GetLastEnvelopeRequestEnd(), 2 * kSecond);
        CoTaskMemFree(segs);
    }
    {
        Envelope e;
        e.Add(MakeSegment(&e.p.conv, 0, 0, 0.4, 0.4, MP_CURVE_JUMP));
        e.Add(MakeSegment(&e.p.conv, 2 * kBar, kBar, 0.6, 0.8));
        DWORD count = 0;
        _MP_ENVELOPE_SEGMENT* segs = nullptr;
        ASSERT_EQ(e.s->SendEnvelope(0, 6 * kSecond, &count, &segs, 0), S_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(segs[0].rtEnd, 4 * kSecond);
        EXPECT_FLOAT_EQ(segs[0].valEnd, 0.4f);
        CoTaskMemFree(segs);
    }
    {
        Envelope e;
        for (int i = 0; i < 3; ++i) e.Add(MakeSegment(&e.p.conv, i * kBar, kBar / 2, 0.5, 0.5));
        DWORD count = 2;
        auto* segs = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(2 * sizeof(_MP_ENVELOPE_SEGMENT)));
        segs[0] = {-5, -4, 0.25f, 0.25f, fwauto::MP_CURVE_JUMP, 0};
        _MP_ENVELOPE_SEGMENT* old = segs;
        ASSERT_EQ(e.s->SendEnvelope(0, 6 * kSecond, &count, &segs, 1), S_OK);
        ASSERT_EQ(count, 4u);
        EXPECT_NE(segs, old);
        EXPECT_EQ(segs[0].rtStart, -5);
        EXPECT_EQ(segs[1].rtStart, 0);
        EXPECT_EQ(segs[3].rtStart, 4 * kSecond);
        CoTaskMemFree(segs);

        count = 0;
        segs = nullptr;
        EXPECT_EQ(e.s->SendEnvelope(2 * kSecond, kSecond, &count, &segs, 0), S_OK);  // end before start
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(e.s->SendEnvelope(0, kSecond, &count, &segs, 1), E_INVALIDARG);  // kept beyond capacity
    }
}

// At 1920 samples a second a tick is one sample: a segment one sample long that the next one
// follows at once would end before it starts, and is not sent.
TEST(StreamEnvelope, OneSampleSegmentBeforeTheNextIsDropped) {
    Envelope e;
    e.p.conv.SetSampleRate(1920);
    e.Add(MakeSegment(&e.p.conv, 0, 1, 0.5, 0.5));
    e.Add(MakeSegment(&e.p.conv, 1, 10, 0.5, 0.9));
    DWORD count = 0;
    _MP_ENVELOPE_SEGMENT* segs = nullptr;
    ASSERT_EQ(e.s->SendEnvelope(0, kSecond, &count, &segs, 0), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(segs[0].rtStart, 5208);   // 1 / 1920 s
    EXPECT_EQ(segs[0].rtEnd, 57292);    // 11 / 1920 s
    CoTaskMemFree(segs);
}

// Erasing bar 2 to bar 3 out of one segment over bars 1 to 4 leaves the two ends with the old
// curve's values at the cuts; erasing a whole middle segment between boundaries removes only it.
TEST(StreamEnvelope, EraseRangeInsideAndAtBoundaries) {
    {
        Envelope e;
        e.Add(MakeSegment(&e.p.conv, 0, 3 * kBar, 0.0, 0.6));
        const LONG at = e.s->EraseEnvelopeRange(e.T(kBar), e.T(2 * kBar));
        ASSERT_EQ(e.s->GetEventCount(), 2);
        EXPECT_EQ(at, 1);
        CXTime end;
        e.Shape(0).GetEnd(&end);
        EXPECT_EQ(end.GetFixedTicks(), kBar * kTick);
        EXPECT_DOUBLE_EQ(e.Shape(0).GetStartValue(), 0.0);
        EXPECT_NEAR(e.Shape(0).GetEndValue(), 0.2, 1e-12);
        EXPECT_EQ(e.Ticks(1), 2 * kBar);
        e.Shape(1).GetEnd(&end);
        EXPECT_EQ(end.GetFixedTicks(), 3 * kBar * kTick);
        EXPECT_NEAR(e.Shape(1).GetStartValue(), 0.4, 1e-12);
        EXPECT_DOUBLE_EQ(e.Shape(1).GetEndValue(), 0.6);
    }
    {
        Envelope e;
        for (int i = 0; i < 3; ++i) e.Add(MakeSegment(&e.p.conv, i * kBar, kBar, 0.1 * i, 0.1 * i + 0.05));
        ASSERT_EQ(e.s->GetEventCount(), 3);
        EXPECT_EQ(e.s->EraseEnvelopeRange(e.T(kBar), e.T(2 * kBar)), 1);
        ASSERT_EQ(e.s->GetEventCount(), 2);
        EXPECT_EQ(e.Ticks(0), 0);
        EXPECT_EQ(e.Ticks(1), 2 * kBar);
        EXPECT_DOUBLE_EQ(e.Shape(1).GetStartValue(), 0.2);
    }
    Envelope empty;
    EXPECT_EQ(empty.s->EraseEnvelopeRange(empty.T(0), empty.T(kBar)), -1);
}

// Range search: the segments that meet [from, to]; deletion keeps a tracked index in place; the
// last event index and ticks with and without the window.
TEST(StreamEnvelope, RangeSearchDeletionAndLastEvent) {
    Envelope e;
    for (int i = 0; i < 4; ++i) e.Add(MakeSegment(&e.p.conv, i * kBar, kBar / 2, 0.5, 0.5));
    LONG first = -1;
    EXPECT_EQ(e.s->FindEventsInRange(e.T(kBar / 4), e.T(kBar), FALSE, &first), 2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(e.s->FindEventsInRange(e.T(kBar * 3 / 4), e.T(kBar * 3 / 4), FALSE, &first), 0);
    EXPECT_EQ(e.s->FindEventAfter(e.T(kBar)), 2);

    LONG tracked = 3;
    e.s->DeleteEventsInRange(e.T(kBar), e.T(3 * kBar), &tracked);  // the segments at bars 2 and 3
    EXPECT_EQ(e.s->GetEventCount(), 2);
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(e.Ticks(1), 3 * kBar);

    EXPECT_EQ(e.s->GetLastEventIndex(FALSE), 1);
    EXPECT_EQ(e.s->GetLastEventIndex(TRUE), 1);
    e.s->SetLength(CXTime(&e.p.conv, kBar * kTick), 0);  // the cached index follows the window
    EXPECT_EQ(e.s->GetLastEventIndex(TRUE), 0);
    LONG ticks = -1;
    EXPECT_EQ(*e.s->GetLastEventTicks(&ticks, FALSE), 3 * kBar);
}

TEST(StreamEnvelope, DefaultParameterValues) {
    const GUID volume = {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    const GUID numbered = {0xb7bdd95b, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    const GUID quarter = {0x33381fe0, 0x87fb, 0x4f44, {0x9c, 0x17, 0x3a, 0x60, 0x4e, 0x6e, 0x2a, 0x53}};
    const GUID zero = {0x897b6960, 0x9f58, 0x46b0, {0xa7, 0x5e, 0xc5, 0x3e, 0xf4, 0x43, 0x9d, 0x0f}};
    double v = -1;
    EXPECT_EQ(GetDefaultParamValue(volume, 0, &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 101.0 / 127.0);
    GetDefaultParamValue(numbered, 0x01000007, &v);
    EXPECT_DOUBLE_EQ(v, 101.0 / 127.0);
    GetDefaultParamValue(numbered, 10, &v);
    EXPECT_DOUBLE_EQ(v, 0.5);
    GetDefaultParamValue(quarter, 0, &v);
    EXPECT_DOUBLE_EQ(v, 0.25);
    GetDefaultParamValue(zero, 0, &v);
    EXPECT_DOUBLE_EQ(v, 0.0);
    GetDefaultParamValue(GUID_NULL, 0, &v);
    EXPECT_DOUBLE_EQ(v, 0.79);
    EXPECT_EQ(GetDefaultParamValue(volume, 0, nullptr), E_POINTER);
}

TEST(StreamEnvelope, ValueInEachOfThreeSegments) {
    Envelope e;
    e.Add(MakeSegment(&e.p.conv, 0, kBar / 2, 0.2, 0.2));
    e.Add(MakeSegment(&e.p.conv, kBar / 2, kBar / 2, 0.6, 0.6));
    e.Add(MakeSegment(&e.p.conv, kBar, kBar / 2, 0.9, 0.9));
    const double want[] = {0.2, 0.6, 0.9};
    for (int k = 0; k < 3; ++k) {
        LONGLONG t = kSecond / 2 + k * kSecond;
        double v = -1;
        EXPECT_EQ(e.s->GetAutomationValueAt(&t, &v), S_OK) << k;
        EXPECT_NEAR(v, want[k], 1e-9) << k;
    }
}
