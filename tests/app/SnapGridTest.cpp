// The snap grid on a project opened from a MIDI file: 4/4 with 3/4 from measure 3 (tick 7680),
// 120 quarters a minute, markers at 960 and 1920, a track of two notes and a controller. The
// expected times are worked by hand from the meters, the tempo and the sample rate.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/SnapGrid.h"
#include "foundation/TimeConvert.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

namespace {

constexpr char kSnapSongCsv[] =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 960, Marker_t, \"A\"\n"
    "1, 1920, Marker_t, \"B\"\n"
    "1, 7680, Time_signature, 3, 2, 24, 8\n"
    "1, 12000, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 1000, Note_on_c, 0, 62, 100\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 1500, Control_c, 0, 7, 100\n"
    "2, 1600, End_track\n"
    "0, 0, End_of_file\n";

LONGLONG Fixed(LONG ticks) { return LONGLONG(ticks) << 16; }

class SnapGridTest : public talvotest::MidiDocFixture {
protected:
    SnapGridTest() : MidiDocFixture(kSnapSongCsv) {}
    void OpenSong() {
        Open();
        grid.SetSnapDocument(doc.get());
        conv = doc->GetSeq()->GetTimeServer();
    }
    // The id of the track whose clips hold notes.
    LONG NoteTrack() {
        for (LONG i = 0; i < doc->GetTrackCount(FALSE); ++i) {
            CTrack* t = doc->GetTrackAt(i);
            if (t && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() == 3) return doc->TrackIndexToId(i);
        }
        return -1;
    }
    LONGLONG At(double seconds) { return conv->ToUTicks(seconds, 0.0); }
    double Seconds(LONGLONG fixed) { return conv->ToSeconds(fixed, 0); }
    std::vector<LONG> PointTicks() {
        std::vector<LONG> out;
        for (LONG i = 0; i < grid.GetSnapPoints().GetCount(); ++i) out.push_back(LONG(grid.GetSnapPoints().GetAt(i) >> 16));
        return out;
    }

    CSnapGrid grid;
    ITimeConvert* conv = nullptr;
};

TEST_F(SnapGridTest, MusicalStepsRestartAtEachBarline) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    struct Case {
        LONG step, ticks, expected;
    } cases[] = {
        {960, 1439, 960},     {960, 1440, 1920},     // half a step rounds up
        {960, -50, 0},                               // before the start: as tick 0
        {1000, 3600, 3840},                          // 4000 is cut to the barline
        {1000, 3300, 3000},                          // the grid starts again at each measure
        {1000, 4400, 4840},                          // ... so measure 2's lines are 3840 + k x 1000
        {7680, 1919, 0},      {7680, 1920, 3840},    // longer than 4/4: one measure
        {7680, 9000, 7680},   {7680, 9120, 10560},   // and one 3/4 measure from tick 7680
        {960, 8600, 8640},                           // 3/4: beats laid from 7680
        {1000, 10400, 10560},                        // 3/4: 10680 is cut to the barline at 10560
        {1000, 3419, 3000},   {1000, 3420, 3840},    // the short last gap: 420 either way goes to the barline
        {1000, 3450, 3840},                          // 390 to the barline beats 450 back to 3000
        {1000, 10119, 9680},  {1000, 10120, 10560},  // 3/4: 439 back to 9680 against 441 on; 440 both ways
        {1, 1439, 1439},      {-1, 1439, 1439},      {0, 1439, 1439},  // no musical grid
    };
    for (const Case& k : cases) {
        grid.SetSnapStep(k.step);
        EXPECT_EQ(grid.SnapTicks(k.ticks), k.expected) << "step " << k.step << " at " << k.ticks;
        if (k.step > 1) {
            EXPECT_EQ(grid.SnapTime(Fixed(k.ticks), TRUE), Fixed(k.expected)) << "forced, step " << k.step << " at " << k.ticks;
        }
    }
    // Snap off: unchanged ticks, unless forced.
    grid.SetSnapStep(960);
    grid.EnableSnap(FALSE);
    EXPECT_EQ(grid.SnapTicks(1439), 1439);
    EXPECT_EQ(grid.SnapTime(Fixed(1439), TRUE), Fixed(960));
    EXPECT_EQ(grid.GetSnapStepTicks(100), 0);
    // A fraction of a tick rounds first: 1439.5 ticks is 1440.
    grid.EnableSnap(TRUE);
    EXPECT_EQ(grid.SnapTime(Fixed(1439) + 0x8000), Fixed(1920));
}

TEST_F(SnapGridTest, StepLengthIsCutToTheMeasure) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    struct Case {
        LONG mode, step;
        LONGLONG absolute;
        LONG ticks, expected;
    } cases[] = {
        {SnapMusical, 960, -1, 100, 960},
        {SnapMusical, 7680, -1, 100, 3840},   // 4/4
        {SnapMusical, 7680, -1, 8000, 2880},  // 3/4
        {SnapSeconds, 960, 10000000, 100, 1920},     // one second at 120 a minute
        {SnapSeconds, 960, 20000000, 8000, 2880},    // two seconds, cut to a 3/4 measure
        {SnapSamples, 960, 1000000000000000LL, 100, 3840},  // a saved step of 3 years: one measure
        {SnapMusical, 1, -1, 100, 0},                // off
    };
    for (const Case& k : cases) {
        grid.SetSnapStep(k.step);
        grid.SetSnapMode(k.mode);
        grid.SetAbsoluteStep(k.absolute);
        EXPECT_EQ(grid.GetSnapStepTicks(k.ticks), k.expected) << k.mode << " " << k.step << " at " << k.ticks;
    }
}

TEST_F(SnapGridTest, AbsoluteStepsCountRealTimeFromZero) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    grid.SetSnapStep(960);
    grid.SetAbsoluteStep(10000000);
    struct Case {
        LONG mode;
        double at, expected;
    } cases[] = {
        {SnapSeconds, 1.4, 1.0}, {SnapSeconds, 1.5, 2.0}, {SnapSamples, 0.49, 0.0},
        {SnapFrames, 7.6, 8.0},
    };
    for (const Case& k : cases) {
        grid.SetSnapMode(k.mode);
        EXPECT_NEAR(Seconds(grid.SnapTime(At(k.at))), k.expected, 1e-6) << k.at;
    }
    // A step below 2 leaves the time as it is.
    grid.SetAbsoluteStep(1);
    EXPECT_EQ(grid.SnapTime(At(1.4)), At(1.4));
    // An unknown mode too.
    grid.SetAbsoluteStep(10000000);
    grid.SetSnapMode(42);
    EXPECT_EQ(grid.SnapTime(At(1.4)), At(1.4));
}

TEST_F(SnapGridTest, MarkerPointsAndTheirNeighbours) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    grid.SetSnapStep(960);
    grid.SetSnapMode(SnapMarkers);
    // No points yet: the time as it is.
    EXPECT_EQ(grid.SnapTime(Fixed(1440)), Fixed(1440));
    grid.RefreshSnapPoints(-1);
    ASSERT_EQ(PointTicks(), (std::vector<LONG>{960, 1920}));
    struct Case {
        LONG ticks, nearest, forward, backward;
    } cases[] = {
        {1440, 1920, 1920, 960},  // a tie goes to the later marker
        {1439, 960, 1920, 960},
        {100, 960, 960, 960},     // before the first
        {5000, 1920, 1920, 1920}, // after the last
        {960, 960, 1920, 960},    // on a point: the next different one
        {1920, 1920, 1920, 960},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(grid.SnapTime(Fixed(k.ticks)), Fixed(k.nearest)) << k.ticks;
        EXPECT_EQ(grid.GetAdjacentSnapTime(Fixed(k.ticks), FALSE), Fixed(k.forward)) << k.ticks;
        EXPECT_EQ(grid.GetAdjacentSnapTime(Fixed(k.ticks), TRUE), Fixed(k.backward)) << k.ticks;
    }
    // A change of mode empties the points; the marker mode collects them again on a rebuild.
    grid.SetSnapMode(SnapMusical);
    EXPECT_EQ(grid.GetSnapPoints().GetCount(), 0);
    grid.SetSnapMode(SnapMarkers);
    grid.RebuildSnapPoints();
    EXPECT_EQ(grid.GetSnapPoints().GetCount(), 2);
}

// Snap-by: a dragged object moves by whole steps from where it was, wherever that lies on the
// grid; snap-to puts it on a line.
TEST_F(SnapGridTest, SnapByMovesWholeStepsFromTheStart) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    grid.SetSnapTo(FALSE);
    struct Case {
        LONG mode, step, from, to, expected;
    } cases[] = {
        {SnapMusical, 960, 1000, 2300, 1960},   // 1.35 steps: one
        {SnapMusical, 960, 1000, 1400, 1000},   // under half a step: none
        {SnapMusical, 960, 1000, 1480, 1960},   // half a step rounds away from the start
        {SnapMusical, 960, 1000, 200, 40},      // back one
        {SnapMusical, 960, 1000, -3000, 40},    // never before 0: as many as fit
        {SnapMusical, 7680, 5000, 9000, 8840},  // a step past the measure is one measure
        {SnapMarkers, 960, 1000, 2000, 1960},   // the points' distance: 960 to 1920
        {SnapMarkers, 960, 1000, 1200, 1000},   // both ends nearest the same marker
    };
    for (const Case& k : cases) {
        grid.SetSnapMode(k.mode);
        grid.SetSnapStep(k.step);
        if (k.mode == SnapMarkers) grid.RefreshSnapPoints(-1);
        EXPECT_EQ(grid.SnapDragTime(Fixed(k.from), Fixed(k.to)), Fixed(k.expected)) << k.from << " to " << k.to;
    }
    // Real-time steps: 0.3 s moved by 1.3 s goes one second on.
    grid.SetSnapMode(SnapSeconds);
    grid.SetAbsoluteStep(10000000);
    EXPECT_NEAR(Seconds(grid.SnapDragTime(At(0.3), At(1.6))), 1.3, 1e-6);
    EXPECT_NEAR(Seconds(grid.SnapDragTime(At(2.3), At(0.1))), 0.3, 1e-6) << "back two, not below 0";
    // Snap-to lands on the grid; snapping off only rounds the pointer's time.
    grid.SetSnapMode(SnapMusical);
    grid.SetSnapStep(960);
    grid.SetSnapTo(TRUE);
    EXPECT_EQ(grid.SnapDragTime(Fixed(1000), Fixed(2300)), Fixed(1920));
    grid.SetSnapTo(FALSE);
    grid.EnableSnap(FALSE);
    const LONGLONG off = grid.SnapDragTime(Fixed(1000), Fixed(2300));
    EXPECT_EQ(off, grid.SnapTime(Fixed(2300), FALSE));
    EXPECT_NEAR(double(off), double(Fixed(2300)), double(Fixed(1))) << "within a sample of the pointer";
}

TEST_F(SnapGridTest, EventAndClipPointsComeFromTheTrack) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    const LONG track = NoteTrack();
    ASSERT_GE(track, 0);
    grid.SetSnapStep(960);
    grid.SetSnapMode(SnapEvents);
    grid.RefreshSnapPoints(track);
    // The notes' ends are points, the controller's start only.
    EXPECT_EQ(PointTicks(), (std::vector<LONG>{0, 480, 1000, 1200, 1500}));
    EXPECT_EQ(grid.SnapTime(Fixed(1300)), Fixed(1200));
    EXPECT_EQ(grid.SnapTime(Fixed(1350)), Fixed(1500));

    // A track change collects again only while the points are valid.
    grid.InvalidateSnapPoints();
    grid.OnSnapTrackChanged(track + 1000);
    EXPECT_EQ(grid.GetSnapPoints().GetCount(), 5);
    grid.RefreshSnapPoints(track);
    grid.OnSnapTrackChanged(track + 1000);
    EXPECT_EQ(grid.GetSnapPoints().GetCount(), 0) << "no track has that id";

    grid.SetSnapMode(SnapClips);
    grid.RefreshSnapPoints(track);
    CStream* clip = doc->GetTrack(track)->GetClipAt(0);
    const std::vector<LONG> expected{LONG(CXTime(clip->GetAbsStart()).GetFixedTicks() >> 16),
                                     LONG(CXTime(clip->GetAbsEnd()).GetFixedTicks() >> 16)};
    EXPECT_EQ(PointTicks(), expected);
    EXPECT_EQ(expected[0], 0);
    EXPECT_GE(expected[1], 1500);

    // Musical and marker modes ignore a track change.
    grid.SetSnapMode(SnapMusical);
    grid.RefreshSnapPoints(track);
    grid.OnSnapTrackChanged(track + 1);
    EXPECT_EQ(grid.GetSnapPoints().GetCount(), 0);
}

TEST_F(SnapGridTest, SnapNearOnlyWithinTheTolerance) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    grid.SetSnapStep(960);
    ASSERT_EQ(grid.GetSnapTolerance(), 6);
    struct Case {
        LONG ticks, unit, tolerance, expected;
    } cases[] = {
        {1021, 10, -1, 1021}, {1020, 10, -1, 960}, {899, 10, 6, 899},
        {900, 10, 6, 960},    {1020, 10, 5, 1020}, {1020, 1, 60, 960},
    };
    for (const Case& k : cases)
        EXPECT_EQ(grid.SnapTicksNear(k.ticks, k.unit, k.tolerance), k.expected) << k.ticks << " " << k.tolerance;
    // The fixed form: the same, with the unit one pixel's worth of fixed time.
    EXPECT_EQ(grid.SnapTimeNear(Fixed(1020), Fixed(10)), Fixed(960));
    const LONGLONG far = grid.SnapTimeNear(Fixed(1021), Fixed(10));
    EXPECT_NEAR(Seconds(far), Seconds(Fixed(1021)), 0.5 / conv->GetSampleRate() + 1e-9);
}

TEST_F(SnapGridTest, SampleRoundingHoldsPastFourHoursAt192k) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSong();
    ASSERT_EQ(conv->SetSampleRate(192000), S_OK);
    grid.SetSnapStep(1);  // no grid: times only round to a sample
    for (double seconds : {3.5 * 3600 + 0.3, 4.5 * 3600 + 0.123456, 6.0 * 3600}) {
        const LONGLONG t = At(seconds);
        const double snapped = Seconds(grid.SnapTime(t));
        const double samples = snapped * 192000.0;
        EXPECT_NEAR(snapped, Seconds(t), 0.5 / 192000.0 + 1e-9) << seconds;
        EXPECT_NEAR(samples, std::round(samples), 1e-3) << "a whole sample at " << seconds;
    }
    // The absolute grid that far out.
    grid.SetSnapStep(960);
    grid.SetSnapMode(SnapSeconds);
    grid.SetAbsoluteStep(10000000);
    EXPECT_NEAR(Seconds(grid.SnapTime(At(5.0 * 3600 + 0.6))), 5.0 * 3600 + 1.0, 1e-6);
}

TEST(SnapGridBuffer, TheSearchBufferLivesWhileZeroCrossingSnapIsOn) {
    CSnapGrid grid;
    EXPECT_FALSE(grid.HasSampleBuffer());
    grid.SetZeroCrossingSnap(TRUE);
    EXPECT_TRUE(grid.HasSampleBuffer());
    grid.SetZeroCrossingSnap(FALSE);
    EXPECT_FALSE(grid.HasSampleBuffer());
    // Off: a position stays; without a document a time stays.
    EXPECT_EQ(grid.SnapToZeroCrossing(nullptr, 1234), 1234);
    EXPECT_EQ(grid.SnapTime(Fixed(1439)), Fixed(1439));
    // The step setter decides on and off.
    grid.SetSnapStep(0);
    EXPECT_FALSE(grid.IsSnapEnabled());
    grid.SetSnapStep(-1);
    EXPECT_TRUE(grid.IsSnapEnabled());
}

}  // namespace
