// The data panes' mix-in through a test pane of three 40-pixel rows over a ruler of 96 ticks a
// pixel with a quarter-note grid: time, pixel and sample mapping as a table, a drag span snapped to
// the grid, exclusive-or feedback on a DIB surface (drawn twice, the pixels are as before),
// auto-scrolling at the edges, marked clips cleared with their streams deselected, the armed row
// shaded, take rectangles and the drag's rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/track/panes/ToolView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/SplitterWnd.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

namespace tool_view_test {

constexpr LONGLONG kTick = 65536;

struct GridRuler final : IToolViewRuler {
    LONG TimeToX(LONGLONG relative) override { return static_cast<LONG>(relative / (96 * kTick)); }
    LONGLONG XToTime(LONG x) override { return static_cast<LONGLONG>(x) * 96 * kTick; }
    LONGLONG SnapTime(LONGLONG t) override { return (t + 480 * kTick) / (960 * kTick) * (960 * kTick); }
    LONGLONG GetSnapStep(LONGLONG) override { return 960 * kTick; }
};

struct RecordingSplitter final : CSplitterWnd {
    std::vector<UINT> codes;
    BOOL DoScroll(CView*, UINT code, BOOL) override {
        codes.push_back(code);
        return TRUE;
    }
};

class TestPane final : public CToolView {
public:
    explicit TestPane(CSeq* project) : m_project(project) {
        m_pRuler = &ruler;
        m_rcClient = RECT{0, 0, 200, 120};
        m_dragDelayMs = 0;
    }
    void GetRowRect(RECT* out, LONG row, LONG lane) override {
        *out = RECT{0, row * 40, 200, row * 40 + 40};
        if (lane >= 0 && row == 1) *out = RECT{0, 40 + lane * 20, 200, 60 + lane * 20};
    }
    void HitTestRow(LONG y, LONG* row, LONG* lane) override {
        *row = y < 0 ? 0 : std::min<LONG>(y / 40, 3);
        *lane = *row == 1 && y >= 60 ? 1 : 0;
    }
    LONG GetRowTop(LONG row) override { return row * 40; }
    LONG GetRowHeight(LONG) override { return 40; }
    LONG GetRowCount() override { return 3; }
    LONG GetLaneCount(LONG row) override { return row == 1 ? 2 : 1; }
    LONG GetRowsHeight(LONG n) override { return n * 40; }
    void InvalidateRow(LONG row) override { invalidated.push_back(row); }
    CSeq* GetProject() override { return m_project; }
    BOOL WantsRowRefreshOnScroll() override { return TRUE; }
    CSplitterWnd* GetScrollFrame(CWnd*) override { return &splitter; }
    BOOL IsRecordArmedStrip(LONG stripKey) override { return stripKey == 2; }
    LONG GetStandardRowHeight() override { return 30; }

    GridRuler ruler;
    RecordingSplitter splitter;
    std::vector<LONG> invalidated;

private:
    CSeq* m_project;
};

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class ToolView : public talvotest::ClipboardDocFixture {
protected:
    ToolView() : ClipboardDocFixture(kSongCsv) {}
};

TEST_F(ToolView, TimePixelAndSampleMappingAsATable) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    ASSERT_EQ(S_OK, seq->GetTimeServerObject()->SetSampleRate(48000));
    TestPane pane(seq);
    pane.m_tOrigin = 3840 * kTick;
    struct Case {
        LONG x;
        LONGLONG ticks, snapped, samples;
    } cases[] = {
        // 120 BPM: a quarter is 0.5 s, 24000 samples at 48 kHz; the origin is one bar in.
        {0, 3840, 3840, 96000},
        {5, 4320, 4800, 108000},
        {10, 4800, 4800, 120000},
        {4, 4224, 3840, 105600},
        {40, 7680, 7680, 192000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pane.XToTime(c.x, FALSE), c.ticks * kTick);
        EXPECT_EQ(pane.XToTime(c.x, TRUE), c.snapped * kTick);
        EXPECT_EQ(pane.TimeToX(c.ticks * kTick), c.x);
        EXPECT_EQ(pane.XToSamples(c.x), c.samples);
        EXPECT_EQ(pane.SamplesToX(c.samples), c.x);
    }
    EXPECT_EQ(pane.TicksToPixels(960), 10);
    // Without a ruler every conversion is 0.
    pane.m_pRuler = nullptr;
    EXPECT_EQ(pane.XToTime(10, FALSE), 0);
    EXPECT_EQ(pane.TimeToX(4800 * kTick), 0);
    EXPECT_EQ(pane.XToSamples(10), 0);
}

TEST_F(ToolView, DragSpansSnapOutwardsToTheGridAndNeverBeforeZero) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    TestPane pane(doc->GetSeq());
    struct Case {
        LONGLONG start, end;
        UINT flags;
        LONGLONG snappedStart, snappedEnd;
    } cases[] = {
        {-500, 700, 3, 0, 960},      // before zero: from zero
        {1000, 2000, 3, 960, 2880},  // widened by half a step each way, then snapped
        {1000, 2000, 0, 960, 1920},  // snapped to the nearest line
        {1500, 1500, 1, 960, 1920},
        {100, 1400, 2, 0, 1920},
    };
    for (const Case& c : cases) {
        CTimeSpanRect span;
        span.Set(c.start * kTick, 0, c.end * kTick, 1);
        pane.SnapSpan(&span, c.flags);
        EXPECT_EQ(span.tStart, c.snappedStart * kTick) << c.start << " " << c.flags;
        EXPECT_EQ(span.tEnd, c.snappedEnd * kTick) << c.end << " " << c.flags;
    }
}

TEST_F(ToolView, ExclusiveOrFeedbackDrawnTwiceLeavesThePixels) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 100;
    bi.bmiHeader.biHeight = -50;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    auto* bits = static_cast<uint32_t*>(p);
    // A pattern of its own, so that inversion shows everywhere.
    for (int i = 0; i < 100 * 50; ++i) bits[i] = 0x00102030u + static_cast<uint32_t>(i % 97);
    const std::vector<uint32_t> before(bits, bits + 100 * 50);
    const auto inverted = [&](const RECT& r, int x, int y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    const auto expect = [&](const std::vector<RECT>& rects) {
        int wrong = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) {
                int n = 0;
                for (const RECT& r : rects) n += inverted(r, x, y) ? 1 : 0;
                const uint32_t want = n % 2 ? (~before[size_t(y * 100 + x)] & 0x00FFFFFFu) : before[size_t(y * 100 + x)];
                if ((bits[y * 100 + x] & 0x00FFFFFFu) != (want & 0x00FFFFFFu)) ++wrong;
            }
        return wrong;
    };
    const RECT a{10, 5, 60, 30}, b{30, 15, 90, 45};
    CToolView::DrawDragRectOn(dc, nullptr, a);
    EXPECT_EQ(expect({a}), 0);
    CToolView::DrawDragRectOn(dc, nullptr, a);
    EXPECT_EQ(expect({}), 0);
    // From a to b: only what the two do not share changes.
    CToolView::DrawDragRectOn(dc, nullptr, a);
    CToolView::DrawDragRectOn(dc, &a, b);
    EXPECT_EQ(expect({b}), 0);
    // The same span again draws nothing; the erase leaves the surface as it was.
    CToolView::DrawDragRectOn(dc, &b, b);
    EXPECT_EQ(expect({b}), 0);
    CToolView::DrawDragRectOn(dc, nullptr, b);
    EXPECT_EQ(expect({}), 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// The armed row is shaded: each pixel of the white surface takes 32/255 of the shade colour; the
// other row keeps its pixels.
TEST_F(ToolView, TheArmedRowIsShadedBeforeItsTakes) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 70;
    bi.bmiHeader.biHeight = -80;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    auto* bits = static_cast<uint32_t*>(p);
    for (int i = 0; i < 70 * 80; ++i) bits[i] = 0x00FFFFFFu;
    TestPane pane(nullptr);
    pane.ShadeArmedRow(dc, 1, RECT{0, 0, 70, 40}, RGB(255, 0, 0));
    pane.ShadeArmedRow(dc, 2, RECT{0, 40, 70, 80}, RGB(255, 0, 0));
    // 255 x (255 - 32) / 255 = 223 in green and blue, red stays 255.
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 70; ++x) {
            const uint32_t px = bits[y * 70 + x] & 0x00FFFFFFu;
            const int r = int(px >> 16 & 0xFF), g = int(px >> 8 & 0xFF), b = int(px & 0xFF);
            if (y < 40) wrong += px != 0x00FFFFFFu;
            else wrong += r != 255 || std::abs(g - 223) > 1 || std::abs(b - 223) > 1;
        }
    EXPECT_EQ(wrong, 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST_F(ToolView, AutoScrollAtTheEdges) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    TestPane pane(doc->GetSeq());
    // At time origin 0 nothing scrolls left, whatever the mouse does.
    pane.m_ptDrag = POINT{2, 50};
    EXPECT_FALSE(pane.AutoScrollDrag(nullptr, POINT{5, 50}, FALSE, FALSE, 10));
    EXPECT_FALSE(pane.AutoScrollDrag(nullptr, POINT{-20, 50}, FALSE, FALSE, 10));
    EXPECT_TRUE(pane.splitter.codes.empty());
    // Further left with the origin one bar in: a line left, a quarter note of pixels.
    pane.m_tOrigin = 3840 * kTick;
    // Moving right inside the margin does not scroll; moving further left does.
    EXPECT_FALSE(pane.AutoScrollDrag(nullptr, POINT{5, 50}, FALSE, FALSE, 10));
    EXPECT_TRUE(pane.splitter.codes.empty());
    pane.invalidated.clear();
    EXPECT_TRUE(pane.AutoScrollDrag(nullptr, POINT{1, 50}, FALSE, FALSE, 10));
    EXPECT_EQ(pane.splitter.codes, (std::vector<UINT>{0xFF00}));
    EXPECT_EQ(pane.m_scrollAccum, 10);
    EXPECT_TRUE(pane.m_bScrolling);
    EXPECT_EQ(pane.invalidated, (std::vector<LONG>{1}));
    // Standing still after scrolling goes on scrolling.
    EXPECT_TRUE(pane.AutoScrollDrag(nullptr, POINT{1, 50}, FALSE, FALSE, 10));
    // Beyond the right edge: a line right; suppressed horizontally: nothing.
    pane.m_ptDrag = POINT{195, 50};
    EXPECT_TRUE(pane.AutoScrollDrag(nullptr, POINT{205, 50}, FALSE, FALSE, 10));
    EXPECT_EQ(pane.splitter.codes.back(), 0xFF01u);
    EXPECT_EQ(pane.m_scrollAccum, 20 - 10);
    const size_t n = pane.splitter.codes.size();
    EXPECT_FALSE(pane.AutoScrollDrag(nullptr, POINT{210, 50}, FALSE, TRUE, 10));
    EXPECT_EQ(pane.splitter.codes.size(), n);
    // Above and below the pane: a line up and down.
    EXPECT_TRUE(pane.AutoScrollDrag(nullptr, POINT{100, -3}, FALSE, TRUE, 10));
    EXPECT_EQ(pane.splitter.codes.back(), 0x00FFu);
    EXPECT_TRUE(pane.AutoScrollDrag(nullptr, POINT{100, 130}, FALSE, TRUE, 10));
    EXPECT_EQ(pane.splitter.codes.back(), 0x01FFu);
}

TEST_F(ToolView, MarkedClipsAreClearedWithTheirStreamsDeselected) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_GT(track->GetClipCount(), 0);
    CStream* clip = track->GetClipAt(0);
    CTrkEvtSelection* sel = doc->GetSelection();
    ASSERT_TRUE(sel->SelectStream(clip));
    TestPane pane(seq);
    ASSERT_TRUE(pane.MarkClip(track->GetId(), 7, clip));
    EXPECT_EQ(pane.FindMarkedClip(track->GetId(), 7), clip);
    EXPECT_EQ(pane.FindMarkedClip(track->GetId(), 8), nullptr);
    ASSERT_NE(pane.FindStripMarks(track->GetId()), nullptr);
    pane.ClearMarkedClips(sel);
    EXPECT_FALSE(sel->IsStreamSelected(clip));
    EXPECT_EQ(pane.FindMarkedClip(track->GetId(), 7), nullptr);
    EXPECT_EQ(pane.FindStripMarks(track->GetId()), nullptr);
}

TEST_F(ToolView, TakeRectanglesAndDragRows) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    TestPane pane(doc->GetSeq());
    pane.m_tOrigin = 960 * kTick;
    const RECT row{0, 40, 200, 80};
    struct Case {
        LONGLONG start, length, offset;
        RECT want;
    } cases[] = {
        {1920, 960, 0, {10, 41, 20, 79}},
        {1920, 20, 0, {10, 41, 11, 79}},      // one pixel of time: one pixel wide
        {0, 1920, 0, {0, 41, 10, 79}},        // cut at the origin
        {0, 480, 0, {0, 0, 0, 0}},            // before the pane
        {30000, 960, 0, {0, 0, 0, 0}},        // after it
        {1920, 960, 480, {15, 41, 20, 79}},   // from the offset on
    };
    for (const Case& c : cases) {
        const RECT r = pane.TakeToRect(c.start * kTick, c.length * kTick, row, c.offset * kTick);
        EXPECT_TRUE(EqualRect(&r, &c.want)) << c.start << " " << c.length << ": " << r.left << " " << r.top << " "
                                            << r.right << " " << r.bottom;
    }
    // Rows: from the anchor (row 2) up to row 0; below the last row the span ends at its bottom;
    // snapped, it keeps to the lanes of the second row.
    CTimeSpanRect span;
    pane.m_nAnchorRow = 2;
    pane.ComputeDragRows(&span, 10, FALSE, 120);
    EXPECT_EQ(span.nTop, 0);
    EXPECT_EQ(span.nBottom, 120);
    pane.m_nAnchorRow = 0;
    pane.ComputeDragRows(&span, 500, FALSE, 110);
    EXPECT_EQ(span.nTop, 0);
    EXPECT_EQ(span.nBottom, 110);
    pane.m_nAnchorRow = 1;
    pane.m_nAnchorLane = 1;
    pane.ComputeDragRows(&span, 45, TRUE, 120);
    EXPECT_EQ(span.nTop, 40);
    EXPECT_EQ(span.nBottom, 80);
}

// The client rectangles of spans over the test pane (rows of 40 pixels at 0, 40 and 80, the middle
// one in two lanes of 20, 96 ticks a pixel, the standard row 30 pixels high), worked by hand: a
// lane takes its share of its row, rows beyond the last take 30 pixels each from its bottom (120),
// a span before the origin starts left of the pane only when the origin is after 0, and three
// pixels more on the right.
TEST_F(ToolView, SpanPixelRectanglesAsATable) {
    TestPane pane(nullptr);
    struct Case {
        const char* name;
        LONGLONG origin;
        LONG start, end;  // ticks
        LONG top, bottom, firstLane, laneCount;
        BOOL noLanes;
        RECT expected;
    };
    const Case cases[] = {
        {"one row", 0, 960, 1920, 0, 0, 0, 1, FALSE, {10, 0, 23, 40}},
        {"second lane", 0, 960, 1920, 1, 1, 1, 1, FALSE, {10, 60, 23, 80}},
        {"first lane", 0, 960, 1920, 1, 1, 0, 1, FALSE, {10, 40, 23, 60}},
        {"lanes ignored", 0, 960, 1920, 1, 1, 1, 1, TRUE, {10, 40, 23, 80}},
        {"two rows", 0, 0, 960, 0, 1, 0, 1, FALSE, {0, 0, 13, 80}},
        {"before an origin after 0", 1920, 960, 2880, 0, 0, 0, 1, FALSE, {-10, 0, 13, 40}},
        {"before an origin at 0", 0, -960, 960, 2, 2, 0, 1, FALSE, {0, 80, 13, 120}},
        {"down past the last row", 0, 0, 960, 1, 4, 0, 2, FALSE, {0, 40, 13, 180}},
        {"wholly past the last row", 0, 0, 960, 3, 4, 0, 1, FALSE, {0, 120, 13, 180}},
    };
    for (const Case& c : cases) {
        pane.m_tOrigin = c.origin * kTick;
        pane.m_bNoLanes = c.noLanes;
        CTimeSpanRect span;
        span.Set(c.start * kTick, c.top, c.end * kTick, c.bottom);
        span.nFirstLane = c.firstLane;
        span.nLaneCount = c.laneCount;
        const RECT r = pane.GetSpanPixelRect(span);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.name;
    }
    // A point's time is the origin plus the ruler's, unsnapped; its row and lane the hit test's.
    pane.m_tOrigin = 1920 * kTick;
    const CTimePoint p = pane.MakeTimePoint(POINT{15, 65}, TRUE);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 65);
    EXPECT_EQ(p.time, (1920 + 15 * 96) * kTick);
    EXPECT_EQ(p.row, 1);
    EXPECT_EQ(p.lane, 1);
}

}  // namespace tool_view_test
