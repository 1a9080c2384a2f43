// The group's envelope sending: curves, sample rounding, loop cutting, preroll and resend.
#include <cmath>

#include "tests/automation/RenderFixture.h"

namespace fwauto::test {
namespace {


// Time 1100 is a quarter of the way from 1000 to 1400. Linear gives 0.25, square 0.25 * 0.25 =
// 0.0625 and inverse square 1 - 0.75 * 0.75 = 0.4375. Jump, sine and the unlisted value 3 hold the
// start value.
TEST(EnvelopeCurve, EachCurveAtAQuarterOfTheSegment) {
    struct Case {
        _MP_CURVE_TYPE curve;
        double expected;
    } cases[] = {
        {MP_CURVE_JUMP, 0.0},        {MP_CURVE_LINEAR, 0.25}, {MP_CURVE_SQUARE, 0.0625},
        {MP_CURVE_INVSQUARE, 0.4375}, {MP_CURVE_SINE, 0.0},   {static_cast<_MP_CURVE_TYPE>(3), 0.0},
    };
    for (const auto& c : cases) {
        const auto seg = Segment(1000, 1400, 0.0f, 1.0f, c.curve);
        EXPECT_DOUBLE_EQ(c.expected, CConnectionGroup::EvaluateSegment(seg, 1100)) << c.curve;
    }
    // Falling: 0.8 to 0.4, three quarters of the way.
    EXPECT_NEAR(0.5, CConnectionGroup::EvaluateSegment(Segment(0, 400, 0.8f, 0.4f), 300), 1e-6);
}

using EnvelopeSending = RenderFixture;

// Samples are reference time * rate / 10,000,000, truncated toward zero. At 44,100 Hz one unit is
// 0.00441 samples and gives 0, and -5000001 gives -22050 where rounding down would give -22051.
// The rate changes between renders, not during one.
TEST_F(EnvelopeSending, SampleRatioFollowsTheTimeServerRate) {
    Join({Segment(0, kSecond, 0, 1)});
    struct Case {
        int32_t rate;
        LONGLONG rt, samples;
    } cases[] = {{44100, 5000000, 22050}, {44100, 1, 0}, {96000, 5000000, 48000}, {48000, 10000000, 48000},
                 {44100, -5000001, -22050}};
    for (const auto& c : cases) {
        ts.sampleRate = c.rate;
        ASSERT_EQ(S_OK, group->InitRender());
        EXPECT_EQ(c.samples, Own()->RefTimeToSamples(c.rt)) << c.rate << " " << c.rt;
        ASSERT_EQ(S_OK, group->EndRender());
    }
}

TEST_F(EnvelopeSending, LoopEndCutsAtTheLastSampleAndTheLoopStartJumpFollows) {
    // Loop 0.5 s to 1.0 s at 44,100 Hz; the envelope rises 0.2 to 0.8 from 0.6 s to 1.2 s.
    doc->SetLoopProperties(TRUE, kSecond / 2, kSecond);
    Join({Segment(6000000, 12000000, 0.2f, 0.8f)});
    ASSERT_EQ(S_OK, group->InitRender());
    DWORD cap = 32;
    // Comes from CoTaskMemAlloc and is passed by address because an envelope may grow it with
    // CoTaskMemRealloc, which can move it. What is freed at the end is whatever the pointer then
    // holds.
    auto* buffer = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(32 * sizeof(_MP_ENVELOPE_SEGMENT)));
    // 256-sample windows up to the one holding the loop end (sample 44,100 lies in 44,032..44,288).
    const LONGLONG b = RefOfSample(172 * 256), e = RefOfSample(173 * 256);
    // Goes in as the capacity and comes out as the number of segments, so it is refilled before
    // the next send.
    DWORD n = cap;
    ASSERT_EQ(S_OK, group->SendEnvelope(b, e, &n, &buffer, SEND));
    ASSERT_EQ(1u, n);
    // Sample 44,100 is the loop end and no longer played, so the cut falls on 44,099, at time
    // 9999773. The ramp has reached about 0.59998 there.
    const LONGLONG lastSample = 44099LL * 100000 / 441;
    EXPECT_EQ(6000000, buffer[0].rtStart);
    EXPECT_EQ(lastSample, buffer[0].rtEnd);
    EXPECT_NEAR(0.2 + 0.6 * (lastSample - 6000000) / 6000000.0, buffer[0].valEnd, 1e-6);
    // The wrap: the window from the loop start, sent on at the clock where playback is.
    n = cap;
    const LONGLONG clock = e;
    // The window covers the part of the period past the loop end, 44,288 - 44,100 = 188 samples,
    // moved to the loop start. The ramp begins only at 0.6 s, so the one thing sent is a jump to
    // its first value, 0.2, stamped with the clock rather than the loop time.
    ASSERT_EQ(S_OK, Own()->SendEnvelopeEx(kSecond / 2, kSecond / 2 + (e - kSecond), clock, &n, &buffer, LOOP));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(MP_CURVE_JUMP, buffer[0].iCurve);
    EXPECT_EQ(clock, buffer[0].rtStart);
    EXPECT_FLOAT_EQ(0.2f, buffer[0].valStart);
    const auto got = sink->Received();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(lastSample, got[0].rtEnd);
    EXPECT_EQ(MP_CURVE_JUMP, got[1].iCurve);
    CoTaskMemFree(buffer);
}

TEST_F(EnvelopeSending, SegmentAcrossTheLoopStartIsCutThereAndOneStartingAtTheEndIsKept) {
    // Times that truncate back to the sample named (the sample's time rounded up).
    const auto at = [](LONGLONG s) { return (s * 100000 + 440) / 441; };
    // Sample 100 lies at 22675.7, so at(100) is 22676. The truncated 22675 would count as sample
    // 99 and move the loop by one.
    doc->SetLoopProperties(TRUE, at(100), at(200));
    Join({});
    ASSERT_EQ(S_OK, group->InitRender());
    _MP_ENVELOPE_SEGMENT segs[] = {Segment(at(50), at(300), 0.0f, 1.0f), Segment(at(200), at(400), 0.5f, 0.5f),
                                   Segment(at(150), at(250), 0.3f, 0.9f, MP_CURVE_SINE)};
    ASSERT_EQ(S_OK, Own()->ClipAndShiftSegments(3, segs, 0, true));
    EXPECT_EQ(RefOfSample(100), segs[0].rtStart);
    EXPECT_EQ(RefOfSample(199), segs[0].rtEnd);
    // The first segment runs from sample 50 to 300, a length of 250. Cut at 100 and 199, its
    // values become 50 / 250 = 0.2 and 149 / 250 = 0.596.
    EXPECT_NEAR(149.0 / 250, segs[0].valEnd, 1e-4);
    EXPECT_NEAR(50.0 / 250, segs[0].valStart, 1e-4);
    // Cutting this one at sample 199 would put its end before its start.
    EXPECT_EQ(at(200), segs[1].rtStart);  // starts at the loop end: not cut
    EXPECT_EQ(at(400), segs[1].rtEnd);
    EXPECT_FLOAT_EQ(0.3f, segs[2].valEnd);  // a sine segment cut keeps its start value
}

TEST_F(EnvelopeSending, PrerollJumpIsDroppedOnlyWhenTheFirstSegmentStartsEarlier) {
    Join({Segment(0, kSecond, 0, 1)});
    ASSERT_EQ(S_OK, group->InitRender());
    auto* buffer = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(32 * sizeof(_MP_ENVELOPE_SEGMENT)));
    DWORD n = 32;
    // The ramp began at 0, before the window, so it already carries the value at 0.5 s and no jump
    // is needed.
    ASSERT_EQ(S_OK, group->SendEnvelope(kSecond / 2, kSecond / 2 + 1000, &n, &buffer, PREROLL));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(MP_CURVE_LINEAR, buffer[0].iCurve);
    n = 32;
    // Here the ramp starts exactly at the window start, which is not earlier, so the jump stays
    // and two segments come out.
    ASSERT_EQ(S_OK, group->SendEnvelope(0, 1000, &n, &buffer, PREROLL));
    ASSERT_EQ(2u, n);
    EXPECT_EQ(MP_CURVE_JUMP, buffer[0].iCurve);
    EXPECT_EQ(0, buffer[0].rtStart);
    CoTaskMemFree(buffer);
}

TEST_F(EnvelopeSending, StateAndMembersDecideWhatASendDoes) {
    Join({Segment(0, kSecond, 0, 1)});
    auto* buffer = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(32 * sizeof(_MP_ENVELOPE_SEGMENT)));
    DWORD n = 32;
    EXPECT_EQ(E_UNEXPECTED, group->SendEnvelope(0, 1000, &n, &buffer, SEND));
    ASSERT_EQ(S_OK, group->InitRender());
    // A second InitRender is refused but leaves the running render intact: the sends below are
    // judged on their own arguments.
    EXPECT_EQ(E_UNEXPECTED, group->InitRender());
    EXPECT_EQ(E_UNEXPECTED, group->SendEnvelope(0, 1000, &n, &buffer, LOOP)) << "no loop";
    EXPECT_EQ(E_POINTER, group->SendEnvelope(0, 1000, nullptr, &buffer, SEND));
    ASSERT_EQ(S_OK, group->Unadvise(env));
    n = 32;
    // With the envelope gone there is nothing to send, which is S_FALSE and not a failure.
    EXPECT_EQ(S_FALSE, group->SendEnvelope(0, 1000, &n, &buffer, SEND));
    ASSERT_EQ(S_OK, group->EndRender());
    EXPECT_EQ(E_UNEXPECTED, group->SendEnvelope(0, 1000, &n, &buffer, SEND));
    CoTaskMemFree(buffer);
}

TEST_F(EnvelopeSending, RenderModeLeavesOutGroupsOfOtherContainers) {
    Join({Segment(0, kSecond, 0, 1)});
    struct Case {
        int mode;
        HRESULT expected;
    } cases[] = {{AUTOMATION_RENDERMODE_TRACK | AUTOMATION_RENDERMODE_MIXER, S_OK},
                 {AUTOMATION_RENDERMODE_CLIP | AUTOMATION_RENDERMODE_MIXER, S_FALSE},
                 {AUTOMATION_RENDERMODE_TRACK | AUTOMATION_RENDERMODE_EFFECTS, S_OK},  // mixer member, track mode
                 {AUTOMATION_RENDERMODE_BUS, S_FALSE}};
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, doc->SetRenderMode(static_cast<AUTOMATION_RENDERMODE>(c.mode)));
        EXPECT_EQ(c.expected, group->InitRender()) << c.mode;
        // Needed even after S_FALSE, since InitRender is refused with E_UNEXPECTED while a render
        // is open.
        EXPECT_EQ(S_OK, group->EndRender());
    }
}

TEST_F(EnvelopeSending, ResendPutsTheJumpInFrontAndKeepsEverySegment) {
    Join({Segment(0, kSecond, 0, 1), Segment(3 * kSecond, 4 * kSecond, 0.2f, 0.6f)});
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    ASSERT_EQ(S_OK, renderer->SendEx(2 * kSecond, 3 * kSecond + kSecond / 2, 2 * kSecond, SEND));
    // Remembers what the sink holds so far, so that only the resent segments are checked.
    const size_t before = sink->Received().size();
    // 1.5 s lies between the nodes: the envelope holds 1.0 there.
    ASSERT_EQ(S_OK, group->ResendEnvelope(sink, kSecond + kSecond / 2));
    const auto got = sink->Received();
    ASSERT_EQ(before + 2, got.size());
    // Song time 1.5 s is matched to the clock at 2.0 s, so everything resent moves by 0.5 s: the
    // jump lands at 2.0 s and the second segment starts at 3.5 s. The first segment ended before
    // 1.5 s and is not sent again.
    const LONGLONG delta = 2 * kSecond - (kSecond + kSecond / 2);
    EXPECT_EQ(MP_CURVE_JUMP, got[before].iCurve);
    EXPECT_EQ(kSecond + kSecond / 2 + delta, got[before].rtStart);
    EXPECT_FLOAT_EQ(1.0f, got[before].valStart);
    EXPECT_EQ(3 * kSecond + delta, got[before + 1].rtStart);
    EXPECT_FLOAT_EQ(0.6f, got[before + 1].valEnd);
}

}  // namespace
}  // namespace fwauto::test
