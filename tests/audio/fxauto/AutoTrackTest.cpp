// Automation tracks on their own: envelope arrival, range removal, seeking, evaluation and time
// conversion, with hand-computed figures.
#include <gtest/gtest.h>

#include "audio/fx/automation/AutoTrack.h"
#include "foundation/props/FaderTaper.h"
#include "tests/audio/fxauto/AutoFakes.h"

using fxauto_test::kSecond;
using fxauto_test::Seg;

namespace {


struct Host : CAutoTrackHost {
    LONG GetHostTime() override { return 0; }
    DWORD GetSampleRate() override { return 48000; }
};


std::vector<std::pair<LONG, float>> PointsOf(const CAutoTrack& t) {
    std::vector<std::pair<LONG, float>> out;
    for (const AutoTrackPoint& p : t.Points()) out.emplace_back(p.time, p.value);
    return out;
}

struct Rig {
    Host host;
    CAutoTrackList list{&host, 0};
    CAutoTrack* track = nullptr;
    explicit Rig(LONG kind = PARAMKIND_LINEAR) {
        list.AddTrack(0.0f);
        track = list.Track(0);
        track->SetRange(0.0f, 1.0f, kind);
    }
};

}  // namespace

TEST(AutoTrack, TimeConversionsSaturateAtADayAndRoundWhenAsked) {
    EXPECT_EQ(0x7FFFFFFF, RefTimeToSampleCount(864000000000LL, 48000, FALSE));
    EXPECT_EQ(0x7FFFFFFF, RefTimeToSampleCount(864000000000LL, 48000, TRUE));
    EXPECT_EQ(47999, RefTimeToSampleCount(kSecond - 1, 48000, FALSE));
    EXPECT_EQ(-48000, RefTimeToSampleCount(-kSecond, 48000, FALSE));
    // Half a sample below 5 samples: 4.5 samples at 48 kHz is 937.5 reference units.
    EXPECT_EQ(5, RefTimeToSampleCount(938, 48000, TRUE));
    EXPECT_EQ(4, RefTimeToSampleCount(938, 48000, FALSE));
    EXPECT_EQ(kSecond, SamplesToRefTime(48000, 48000));
}

TEST(AutoTrack, ASwitchTrackTurnsALineIntoAJumpWhereItCrossesHalf) {
    Rig r(PARAMKIND_SWITCH);
    r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, kSecond, 0.25f, 0.75f)}.data());
    // The line passes 0.5 half way: 0.5 s, 24000 frames.
    EXPECT_EQ((std::vector<std::pair<LONG, float>>{{0, 0.0f}, {24000, 1.0f}}), PointsOf(*r.track));
    Rig sine(PARAMKIND_SWITCH);
    sine.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, kSecond, 0.2f, 0.8f, autoparam::kCurveSine)}.data());
    EXPECT_EQ((std::vector<std::pair<LONG, float>>{{0, 0.0f}}), PointsOf(*sine.track));
}

TEST(AutoTrack, AFaderTrackKeepsGainsAndASineIsPlayedStraight) {
    Rig r(PARAMKIND_FADER);
    r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, kSecond, 0.0f, 101.0f / 127, autoparam::kCurveSine)}.data());
    ASSERT_EQ(2u, r.track->PointCount());
    EXPECT_EQ(AUTOSHAPE_LINEAR, r.track->Points()[0].shape);
    EXPECT_FLOAT_EQ(FaderPositionToGain(0.0f), r.track->Points()[0].value);
    EXPECT_NEAR(1.0f, r.track->Points()[1].value, 1e-6);
    EXPECT_NEAR((r.track->Points()[0].value + r.track->Points()[1].value) / 2, r.track->Evaluate(24000, 0), 1e-6);
}

TEST(AutoTrack, ALastJumpSegmentClearsOnlyUpToItsStart) {
    Rig r;
    r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, 2 * kSecond, 0.0f, 1.0f)}.data());
    // A jump at 1 s: the range removed ends there, the point at 2 s stays.
    r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(kSecond / 2, kSecond, 0.3f, 0.3f, 1)}.data());
    const auto pts = PointsOf(*r.track);
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(96000, pts.back().first);
}

TEST(AutoTrack, RemovingARangeKeepsItsEndPointAndItsStartPointUnlessThatIsTheFirst) {
    struct Case {
        const char* what;
        LONG s, e;
        std::vector<LONG> left;
    };
    for (const Case& c : std::vector<Case>{
             {"points inside go, the ends stay", 600, 1800, {0, 600, 1800, 2400}},
             {"a first point at the start goes", 0, 1200, {1200, 1800, 2400}},
             {"a start inside a segment gets a point of its own", 900, 1800, {0, 600, 900, 1800, 2400}},
             {"a range before every point changes nothing", -300, 0, {0, 600, 1200, 1800, 2400}},
         }) {
        SCOPED_TRACE(c.what);
        Rig r;
        std::vector<AutoEnvelopeSegment> segs;
        // 600 frames are 125000 reference units exactly.
        for (LONG t = 0; t < 2400; t += 600)
            segs.push_back(Seg(int64_t(t) * kSecond / 48000, int64_t(t + 600) * kSecond / 48000, 0.1f, 0.2f));
        r.track->AddEnvelope(DWORD(segs.size()), segs.data());
        r.track->FlushEnvelope(int64_t(c.s) * kSecond / 48000, int64_t(c.e) * kSecond / 48000);
        std::vector<LONG> times;
        for (const auto& p : PointsOf(*r.track)) times.push_back(p.first);
        EXPECT_EQ(c.left, times);
    }
}

TEST(AutoTrack, SeekingBeforeTheFirstPointHoldsItsValueUntilAPointIsReached) {
    Rig r;
    r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(kSecond, 2 * kSecond, 0.25f, 0.75f)}.data());
    r.track->Seek(100, FALSE);
    EXPECT_TRUE(r.track->IsHeld());
    EXPECT_FLOAT_EQ(0.25f, r.track->GetValue());
    r.track->Seek(72000 - 100, TRUE);
    EXPECT_FALSE(r.track->IsHeld());
    EXPECT_FLOAT_EQ(0.5f, r.track->GetValue());
    // Two points at the same time evaluate to the first, never dividing by zero.
    Rig same;
    same.track->AddEnvelope(2, std::vector<AutoEnvelopeSegment>{Seg(0, 0, 0.4f, 0.4f, 1), Seg(0, 0, 0.6f, 0.6f, 1)}.data());
    EXPECT_FLOAT_EQ(0.6f, float(same.track->Evaluate(0, 0)));
}

TEST(AutoTrack, StepsReproduceEachShapeFrameByFrame) {
    for (int32_t curve : {autoparam::kCurveLinear, autoparam::kCurveSquare, autoparam::kCurveInvSquare}) {
        SCOPED_TRACE(curve);
        Rig r;
        r.track->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, kSecond, 0.1f, 0.9f, curve)}.data());
        r.track->Seek(1000, FALSE);
        double v, d1, d2;
        r.track->GetSegmentSteps(1000, 0, &v, &d1, &d2);
        for (LONG t = 1000; t < 48000; ++t) {
            ASSERT_NEAR(r.track->Evaluate(t, 0), v, 1e-9) << t;
            v += d1;
            d1 += d2;
        }
    }
}

TEST(AutoTrack, TheChangeTimesFollowEveryPointAndTheCursorThePosition) {
    Host host;
    CAutoTrackList list(&host, 2);
    list.Track(0)->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(0, kSecond, 0, 1)}.data());
    list.Track(1)->AddEnvelope(1, std::vector<AutoEnvelopeSegment>{Seg(kSecond / 2, kSecond, 0, 1)}.data());
    EXPECT_EQ((std::vector<LONG>{0, 24000, 48000}), list.ChangeTimes());
    list.SetPosition(0, FALSE);
    EXPECT_EQ(24000, list.GetNextChangeTime());
    list.SetPosition(24000, TRUE);
    EXPECT_EQ(24000, list.GetChangeTime());
    EXPECT_EQ(48000, list.GetNextChangeTime());
    list.SetPosition(30000, TRUE);
    EXPECT_EQ(0x7FFFFFFF, list.GetNextChangeTime());
}

// A window that reaches the track after the position passed its start (a late send on a loaded
// machine, or one kept back while another thread held the group) sends the segment under the
// position again: the track follows it on from there. (The current point was erased and put back,
// which left the track holding its value at the last move until the next one: the mixer then
// played a whole block at a standing gain.)
TEST(AutoTrack, AWindowArrivingAfterItsStartIsFollowedFromThePosition) {
    const std::vector<AutoEnvelopeSegment> first{Seg(kSecond / 2, kSecond / 2, 0.5f, 0.5f, autoparam::kCurveJump),
                                                 Seg(kSecond, 2 * kSecond, 0.5f, 0.9f)};
    const std::vector<AutoEnvelopeSegment> again{Seg(kSecond, 2 * kSecond, 0.5f, 0.9f),
                                                 Seg(2 * kSecond, 2 * kSecond, 0.9f, 0.9f, autoparam::kCurveJump)};
    for (const LONG position : {48000L, 50000L, 60000L}) {
        SCOPED_TRACE(position);
        Rig r;
        r.track->AddEnvelope(DWORD(first.size()), first.data());
        r.track->Seek(position, FALSE);
        r.track->AddEnvelope(DWORD(again.size()), again.data());
        EXPECT_FALSE(r.track->IsHeld());
        double v = 0, d1 = 0, d2 = 0;
        r.track->TryGetSteps(&v, &d1, &d2);
        // On the line from 0.5 at 48000 frames to 0.9 at 96000.
        EXPECT_NEAR(0.5 + 0.4 * double(position - 48000) / 48000, v, 1e-6);
        EXPECT_NEAR(0.4 / 48000, d1, 1e-9);
        r.track->Seek(1000, TRUE);
        EXPECT_NEAR(0.5 + 0.4 * double(position + 1000 - 48000) / 48000, r.track->GetValue(), 1e-6);
    }
}
