// The record preview's passes drawn into a memory bitmap from a scripted peak source: a column per
// frame at the height its peak gives (half the band at full scale, 1.0), frames narrower than a
// pixel merged into one column of their largest peak, a full-scale frame in the clip colour, and
// shading where there is no waveform; the preview object's passes across transport changes.
#include <gtest/gtest.h>

#include <vector>

#include "app/RecordPreview.h"
#include "audio/engine/record/RecordPeakSource.h"
#include "tests/support/ScriptedPeakSource.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"

namespace {

constexpr COLORREF kWave = RGB(0, 200, 0), kClip = RGB(220, 0, 0), kGround = RGB(255, 255, 255);
constexpr LONGLONG kFrame = 100000;  // 10 ms

// Frames of scripted peaks of 10 ms each, idle until started.
struct ScriptedSource : talvotest::ScriptedPeakSource {
    ScriptedSource(LONG channels, std::vector<float> peaks) : ScriptedPeakSource(channels, std::move(peaks), kFrame) {}
};

// 1:1 between fixed ticks and 100-ns units: a pixel of 10 ms is kFrame ticks.
struct LinearTime final : IPreviewTime {
    LONGLONG TicksToRef(LONGLONG t) override { return t; }
    LONGLONG RefToTicks(LONGLONG r) override { return r; }
};

struct Canvas {
    Canvas() {
        HDC screen = ::GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 120, 40);
        ::ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        const RECT all{0, 0, 120, 40};
        HBRUSH ground = CreateSolidBrush(kGround);
        FillRect(dc, &all, ground);
        DeleteObject(ground);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The rows of column x in colour, top to bottom.
    std::pair<int, int> Span(int x, int top, int bottom, COLORREF colour) const {
        int a = -1, b = -1;
        for (int y = top; y < bottom; ++y)
            if (At(x, y) == colour) {
                if (a < 0) a = y;
                b = y;
            }
        return {a, b};
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

struct Fixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(AllocRecordPreviewBuffers()); }
    LinearTime time;
    PreviewDrawContext Context() {
        PreviewDrawContext c;
        c.time = &time;
        c.shade = RGB(0, 0, 255);
        return c;
    }
};

using RecordPreviewDraw = Fixture;

TEST_F(RecordPreviewDraw, EachChannelsColumnsReachTheHeightTheirPeaksGiveAndStopWhereThePassEnds) {
    // Two channels over 40 rows: bands of 20, half-heights of 10, centres at 10 and 30.
    std::vector<float> peaks;
    for (int f = 0; f < 60; ++f) {
        peaks.push_back(0.5f);
        peaks.push_back(-0.25f);  // levels count by size
    }
    ScriptedSource source(2, peaks);
    CPreviewEvent pass(&source, 2, 0, 50 * kFrame, 0, kWave, kClip, 0);
    ASSERT_EQ(pass.StartPeaks(), S_OK);
    Canvas canvas;
    const RECT rect{0, 0, 100, 40};
    LONGLONG drawnTo = -1;
    ASSERT_EQ(pass.Draw(canvas.dc, rect, 0, 100 * kFrame, Context(), &drawnTo), S_OK);
    // Left: trunc(0.5 x 10) = 5 either side of 10; right: trunc(0.25 x 10) = 2 either side of 30.
    for (int x : {5, 25, 45}) {
        EXPECT_EQ(canvas.Span(x, 0, 20, kWave), std::make_pair(5, 15)) << x;
        EXPECT_EQ(canvas.Span(x, 20, 40, kWave), std::make_pair(28, 32)) << x;
    }
    // The pass holds 50 frames: nothing past its end (the frame at the end is the last read,
    // behind the leading frame of zeros), and it reports how far it drew.
    EXPECT_EQ(canvas.Span(60, 0, 40, kWave).first, -1);
    EXPECT_EQ(canvas.Span(51, 0, 20, kWave), std::make_pair(5, 15));
    EXPECT_EQ(canvas.Span(53, 0, 40, kWave).first, -1);
    EXPECT_EQ(drawnTo, 51 * kFrame);
    EXPECT_EQ(pass.StopPeaks(), S_OK);
    EXPECT_EQ(pass.StopPeaks(), S_FALSE);
}

TEST_F(RecordPreviewDraw, FramesNarrowerThanAPixelMergeIntoOneColumnOfTheirLargestPeakAndFullScaleDrawsInTheClipColour) {
    // Four frames a pixel, one channel over 40 rows (half-height 20, centre 20): the third of
    // every four frames is the loud one; the first frame drawn in column 30 reaches full scale.
    std::vector<float> peaks;
    for (int f = 0; f < 400; ++f) peaks.push_back(f % 4 == 2 ? 0.5f : 0.1f);
    peaks[30 * 4 - 1] = 1.0f;  // the leading frame of zeros puts peak i at x (i + 1) / 4
    ScriptedSource source(1, peaks);
    CPreviewEvent pass(&source, 1, 0, 400 * kFrame, 0, kWave, kClip, 0);
    ASSERT_EQ(pass.StartPeaks(), S_OK);
    Canvas canvas;
    ASSERT_EQ(pass.Draw(canvas.dc, RECT{0, 0, 100, 40}, 0, 400 * kFrame, Context(), nullptr), S_OK);
    for (int x : {10, 50, 80}) EXPECT_EQ(canvas.Span(x, 0, 40, kWave), std::make_pair(10, 30)) << x;
    // The polygon ending in column 30 is in the clip colour; the next one, from the full-scale
    // column on, is not, and reaches the band's edge.
    EXPECT_EQ(canvas.At(29, 20), kClip);
    EXPECT_EQ(canvas.At(30, 0), kWave);
    EXPECT_EQ(canvas.At(32, 20), kWave);
    EXPECT_EQ(canvas.Span(33, 0, 40, kWave), std::make_pair(10, 30));
}

// Sixteen frames a pixel, one channel over 40 rows (half-height 20, centre 20), from a source
// that keeps a reduced level of eight-frame blocks or none: the frames before 100 are at full
// scale, then 64-frame stretches of one level each. Drawn from the blocks as from the frames,
// every column well inside a stretch (its neighbours too) reaches that stretch's height; a pass
// that starts at frame 100, inside a block, shows none of the full-scale frames before it.
TEST_F(RecordPreviewDraw, ManyFramesAPixelDrawFromTheReducedLevelAsFromTheFrames) {
    const float levels[] = {0.3f, 0.6f, 0.15f, 0.45f};
    const auto level = [&](LONGLONG f) { return f < 100 ? 1.0f : levels[((f - 100) / 64) % 4]; };
    std::vector<float> peaks;
    for (LONGLONG f = 0; f < 1800; ++f) peaks.push_back(level(f));
    for (LONGLONG startAt : {LONGLONG(0), LONGLONG(100)})
        for (LONG blockFrames : {0, 8}) {
            SCOPED_TRACE(testing::Message() << "from " << startAt << ", blocks of " << blockFrames);
            ScriptedSource source(1, peaks);
            source.blockFrames = blockFrames;
            source.startAt = startAt;
            CPreviewEvent pass(&source, 1, 0, 1600 * kFrame, 0, kWave, kClip, 0);
            ASSERT_EQ(pass.StartPeaks(), S_OK);
            Canvas canvas;
            LONGLONG drawnTo = -1;
            ASSERT_EQ(pass.Draw(canvas.dc, RECT{0, 0, 100, 40}, 0, 1600 * kFrame, Context(), &drawnTo), S_OK);
            EXPECT_GE(drawnTo, 1599 * kFrame);
            for (int x = 0; x < 100; ++x) {
                // The frames this column and its neighbours show (an edge slopes from one
                // column to the next), with a block's room either side.
                const LONGLONG lo = startAt + 16 * x - 24, hi = startAt + 16 * x + 40;
                if (startAt > 0 || lo >= 100) {
                    EXPECT_EQ(canvas.Span(x, 0, 40, kClip).first, -1) << "column " << x;
                }
                if (lo < 100 || (lo - 100) / 64 != (hi - 100) / 64) continue;
                const int a = int(double(level(lo)) * 20.0);
                EXPECT_EQ(canvas.Span(x, 0, 40, kWave), std::make_pair(20 - a, 20 + a)) << "column " << x;
            }
        }
}

// Runs drawn as column spans cover the pixels their polygons cover: waveforms of loud and quiet
// stretches, sharp jumps, silence and full-scale frames (runs in the clip colour), at frames
// narrower and wider than a pixel, from the frames and from a reduced level, in one to three
// channels, drawn both ways on the same ground; clipped, neither draws outside the clip.
TEST_F(RecordPreviewDraw, RunsDrawnAsColumnSpansCoverThePixelsOfTheirPolygons) {
    struct Case {
        const char* name;
        LONG channels;
        LONGLONG frames;    // drawn over the rectangle's 100 columns
        LONG blockFrames;   // 0: no reduced level
        unsigned seed;
        int silence;        // every how many frames a stretch is silent (0: never)
        int fullScale;      // every how many frames one is at full scale (0: never)
        bool clipped = false;  // to a box inside the rectangle
    } cases[] = {
        {"one frame a pixel", 1, 100, 0, 1, 0, 0},
        {"two frames a pixel, jumps and silence", 2, 200, 0, 2, 7, 0},
        {"four frames a pixel, clipping", 1, 400, 0, 3, 0, 37},
        {"a frame every two pixels", 1, 50, 0, 4, 5, 11},
        {"reduced level, three channels", 3, 3200, 8, 5, 90, 250},
        {"frames a third of a pixel, silence then clipping", 2, 300, 0, 6, 3, 5},
        {"reduced level, clipped to a box", 2, 3200, 8, 7, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> peaks;
        unsigned r = c.seed;
        for (LONGLONG f = 0; f < c.frames + 2; ++f)
            for (LONG ch = 0; ch < c.channels; ++ch) {
                r = r * 1103515245u + 12345u;
                float v = float((r >> 8) % 1000) / 1000.0f;
                if ((r >> 20) % 3 == 0) v *= 0.1f;  // sharp drops between loud frames
                if (c.silence && (f / 3) % c.silence == 0) v = 0.0f;
                if (c.fullScale && f % c.fullScale == 0) v = 1.0f;
                peaks.push_back(ch % 2 ? -v : v);
            }
        Canvas spans, polygons;
        for (const bool asPolygons : {false, true}) {
            ScriptedSource source(c.channels, peaks);
            source.blockFrames = c.blockFrames;
            CPreviewEvent pass(&source, c.channels, 0, c.frames * kFrame, 0, kWave, kClip, 0);
            pass.SetDrawnAsPolygons(asPolygons);
            ASSERT_EQ(pass.StartPeaks(), S_OK);
            HDC dc = (asPolygons ? polygons : spans).dc;
            if (c.clipped) IntersectClipRect(dc, 31, 9, 67, 27);
            ASSERT_EQ(pass.Draw(dc, RECT{4, 2, 104, 38}, 0, c.frames * kFrame, Context(), nullptr), S_OK);
            // Read whole again.
            SelectClipRgn(dc, nullptr);
        }
        int drawn = 0, differ = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                drawn += polygons.At(x, y) != kGround;
                if (spans.At(x, y) != polygons.At(x, y) && ++differ <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": spans " << std::hex << spans.At(x, y) << ", polygon "
                                  << polygons.At(x, y);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(drawn, 200) << "the waveform is drawn";
    }
}

// Without a full-scale frame a draw builds each channel's outline from its pixel columns alone; a
// full-scale frame walks the frames one by one, for the run's change of colour. The same waveform
// drawn both ways (the second with its last frame at full scale) gives the same pixels left of
// the last columns, at frames narrower and wider than a pixel and from a reduced level.
TEST_F(RecordPreviewDraw, ColumnsGatheredAtOnceDrawAsTheFrameByFrameWalk) {
    struct Case {
        const char* name;
        LONG channels;
        LONGLONG frames;
        LONG blockFrames;
        unsigned seed;
        int silentEnds = 0;  // frames of silence at each end
    } cases[] = {
        {"one frame a pixel", 1, 100, 0, 11},
        {"three frames a pixel, two channels", 2, 300, 0, 12},
        {"a frame every two pixels", 1, 50, 0, 13},
        {"reduced level, three channels", 3, 3200, 8, 14},
        {"silence at both ends, two frames a pixel", 2, 200, 0, 15, 30},
        {"reduced level, silence at both ends", 1, 3200, 8, 16, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> peaks;
        unsigned r = c.seed;
        for (LONGLONG f = 0; f < c.frames + 2; ++f)
            for (LONG ch = 0; ch < c.channels; ++ch) {
                r = r * 1103515245u + 12345u;
                float v = float((r >> 8) % 1000) / 1000.0f;
                if ((r >> 20) % 3 == 0) v *= 0.1f;
                if (f < c.silentEnds || f >= c.frames + 2 - c.silentEnds) v = 0.0f;
                peaks.push_back(ch % 2 ? -v : v);
            }
        Canvas gathered, walked;
        for (const bool walk : {false, true}) {
            std::vector<float> drawn = peaks;
            if (walk)
                for (LONG ch = 0; ch < c.channels; ++ch) drawn[drawn.size() - 1 - size_t(ch)] = 1.0f;
            ScriptedSource source(c.channels, drawn);
            source.blockFrames = c.blockFrames;
            CPreviewEvent pass(&source, c.channels, 0, c.frames * kFrame, 0, kWave, kClip, 0);
            ASSERT_EQ(pass.StartPeaks(), S_OK);
            ASSERT_EQ(pass.Draw((walk ? walked : gathered).dc, RECT{4, 2, 104, 38}, 0, c.frames * kFrame, Context(), nullptr),
                      S_OK);
        }
        int drawn = 0, differ = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 96; ++x) {
                drawn += gathered.At(x, y) != kGround;
                if (gathered.At(x, y) != walked.At(x, y) && ++differ <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": gathered " << std::hex << gathered.At(x, y)
                                  << ", walked " << walked.At(x, y);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(drawn, 200) << "the waveform is drawn";
    }
}

// A pass drawn again as its peaks come in draws what a pass drawn once over all of them draws:
// the columns of the peaks that came since, and the last column of the draw before, whose last
// unit was still growing, are gathered again; a scroll or another zoom gathers them all. From the
// frames and from a reduced level, in two channels, the growth ending inside a unit or on its edge.
TEST_F(RecordPreviewDraw, APassDrawnAgainAsItsPeaksGrowDrawsAsOneDrawnOnce) {
    struct Case {
        const char* name;
        LONG blockFrames;
        LONGLONG before, after;  // frames there are at the first draw, and at the second
        LONGLONG visibleFrames;  // of the first draw; the second shows the pass's 1600
    } cases[] = {
        {"frames, inside a column", 0, 805, 1600, 1600},
        {"reduced level, inside a unit", 8, 805, 1600, 1600},
        {"reduced level, on a unit's edge", 8, 800, 1600, 1600},
        {"reduced level, zoomed in first", 8, 805, 1600, 800},
    };
    const auto level = [](LONGLONG f, LONG ch) {
        const unsigned r = unsigned(f * 2654435761u + unsigned(ch) * 40503u);
        return float((r >> 8) % 300) / 1000.0f;
    };
    const auto frames = [&](LONGLONG n, bool louder) {
        std::vector<float> out;
        for (LONGLONG f = 0; f < n; ++f)
            for (LONG ch = 0; ch < 2; ++ch) out.push_back(louder && f >= 800 ? 0.6f + level(f, ch) : level(f, ch));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frames the first draw saw keep their peaks, but those of the unit then growing get
        // louder as it fills, so that the step into its column rises.
        std::vector<float> grown = frames(c.after, true);
        for (LONGLONG f = 0; f < 800 * 2; ++f) grown[size_t(f)] = frames(800, false)[size_t(f)];
        Canvas again, once;
        ScriptedSource source(2, frames(c.before, false));
        source.blockFrames = c.blockFrames;
        CPreviewEvent pass(&source, 2, 0, 1600 * kFrame, 0, kWave, kClip, 0);
        ASSERT_EQ(pass.StartPeaks(), S_OK);
        const RECT lane{4, 2, 104, 38};
        ASSERT_EQ(pass.Draw(again.dc, lane, 0, c.visibleFrames * kFrame, Context(), nullptr), S_OK);
        source.peaks = grown;
        source.reduced.clear();
        const RECT all{0, 0, 120, 40};
        HBRUSH ground = CreateSolidBrush(kGround);
        FillRect(again.dc, &all, ground);
        DeleteObject(ground);
        ASSERT_EQ(pass.Draw(again.dc, lane, 0, 1600 * kFrame, Context(), nullptr), S_OK);

        ScriptedSource whole(2, grown);
        whole.blockFrames = c.blockFrames;
        CPreviewEvent fresh(&whole, 2, 0, 1600 * kFrame, 0, kWave, kClip, 0);
        ASSERT_EQ(fresh.StartPeaks(), S_OK);
        ASSERT_EQ(fresh.Draw(once.dc, lane, 0, 1600 * kFrame, Context(), nullptr), S_OK);
        int drawn = 0, differ = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 110; ++x) {
                drawn += once.At(x, y) != kGround;
                if (again.At(x, y) != once.At(x, y) && ++differ <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": drawn again " << std::hex << again.At(x, y)
                                  << ", drawn once " << once.At(x, y);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(drawn, 400) << "the waveform is drawn";
    }
}

TEST_F(RecordPreviewDraw, WithoutAWaveformThePassIsShadedAndBadRangesDrawNothing) {
    ScriptedSource source(1, std::vector<float>(100, 0.5f));
    CPreviewEvent idle(&source, 1, 0, 100 * kFrame, 0, kWave, kClip, 0);  // never started: idle
    Canvas canvas;
    LONGLONG drawnTo = -1;
    PreviewDrawContext context = Context();
    context.recording = TRUE;
    ASSERT_EQ(idle.Draw(canvas.dc, RECT{0, 0, 100, 40}, 0, 100 * kFrame, context, &drawnTo), S_OK);
    EXPECT_EQ(drawnTo, 100 * kFrame);
    const COLORREF shaded = canvas.At(50, 20);
    // Blue blended at alpha 0x80 over white.
    EXPECT_NEAR(GetRValue(shaded), 127, 2);
    EXPECT_EQ(GetBValue(shaded), 255);
    EXPECT_EQ(canvas.At(110, 20), kGround);

    ASSERT_EQ(idle.StartPeaks(), S_OK);
    Canvas clean;
    // No width to divide by; a visible range before the pass.
    EXPECT_EQ(idle.Draw(clean.dc, RECT{10, 0, 10, 40}, 0, 100 * kFrame, Context(), nullptr), S_FALSE);
    CPreviewEvent later(&source, 1, 200 * kFrame, 10 * kFrame, 0, kWave, kClip, 0);
    ASSERT_EQ(later.StartPeaks(), S_OK);
    EXPECT_EQ(later.Draw(clean.dc, RECT{0, 0, 100, 40}, 0, 100 * kFrame, Context(), nullptr), E_INVALIDARG);
    EXPECT_EQ(clean.Span(50, 0, 40, kWave).first, -1);
    EXPECT_EQ(later.SetStart(0), E_UNEXPECTED) << "an audio pass keeps the recording's start";
}

TEST_F(RecordPreviewDraw, ASourceThatKeepsDeliveringNothingIsTakenAsFinishedAfterElevenDraws) {
    ScriptedSource source(1, {});
    CPreviewEvent pass(&source, 1, 0, 100 * kFrame, 0, kWave, kClip, 0);
    ASSERT_EQ(pass.StartPeaks(), S_OK);
    Canvas canvas;
    LONGLONG drawnTo = -1;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(pass.Draw(canvas.dc, RECT{0, 0, 100, 40}, 0, 100 * kFrame, Context(), &drawnTo), S_FALSE);
        EXPECT_EQ(drawnTo, 0) << i;
    }
    EXPECT_EQ(pass.Draw(canvas.dc, RECT{0, 0, 100, 40}, 0, 100 * kFrame, Context(), &drawnTo), S_FALSE);
    EXPECT_EQ(drawnTo, 100 * kFrame);
}

struct Lookup final : CRecordPreview::ISourceLookup {
    HRESULT GetRecordPeakSource(LONG, LONG, IRecordPeakSource** out) override {
        *out = source;
        if (!source) return S_FALSE;
        source->AddRef();
        return S_OK;
    }
    LONG GetRecordPreviewChannels(LONG, LONG) override { return 1; }
    IRecordPeakSource* source = nullptr;
};

TEST(RecordPreviewPasses, ModesZeroAndOneDropThePassesAndEachRecordingStartAddsOneFromTheLanesSource) {
    ScriptedSource source(1, std::vector<float>(10, 0.5f));
    Lookup lookup;
    lookup.source = &source;
    CRecordPreview preview(7);
    struct Step {
        LONG mode;
        LONGLONG start;
        size_t passes;
        bool started;  // the source, after the step
    };
    const Step steps[] = {
        {2, 0, 1, true},           // a recording starts at 0
        {2, 5 * kFrame, 2, true},  // a second pass: the first one's peaks stop, the new one's start
        {2, -1, 2, true},          // a change without a start adds nothing
        {1, 0, 1, true},           // mode 1 drops the earlier passes
        {0, 0, 0, false},          // mode 0 lets go of everything
        {2, -1, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << s.mode << " start " << s.start);
        ASSERT_EQ(preview.Update(s.mode, TRUE, s.start, 0, kWave, kClip, &lookup), S_OK);
        EXPECT_EQ(preview.Passes().size(), s.passes);
        EXPECT_EQ(source.started, s.started);
        EXPECT_EQ(preview.m_drawnTo, -1);
        if (s.passes) {
            EXPECT_EQ(preview.GetCurrent()->GetStart(), preview.Passes().rbegin()->first);
        }
    }
    EXPECT_EQ(source.refs, 1u) << "every pass let go of the source";

    // A lane without a source gets no pass; removing the audio passes leaves none.
    lookup.source = nullptr;
    ASSERT_EQ(preview.Update(2, TRUE, 0, 0, kWave, kClip, &lookup), S_OK);
    EXPECT_TRUE(preview.Passes().empty());
    EXPECT_TRUE(preview.RemoveAudioPreviews());
}

}  // namespace
