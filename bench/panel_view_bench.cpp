// The panel view's default panel at scale: 256 strips of five controls (1,280 widgets) painted
// as one frame beside a plain fill of its pixels; hit-testing them beside a plain loop over their
// rectangles; one drag step of a knob leading a 64-member gang, input to repaint, against a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "panels/DefaultPanel.h"
#include "panels/Panel.h"
#include "panels/PanelWindow.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/WindowMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Handed to BuildDefaultPanel as its source of texts. An id not listed here gets "Label", so every
// request is answered with some text.
std::u16string Text(UINT id) {
    switch (id) {
    case 29176: return u"Track %d";
    case 29178: return u"Mute%d";
    case 29182: return u"Chorus%d";
    case 29186: return u"Reverb%d";
    case 29188: return u"Pan%d";
    case 29190: return u"Volume%d";
    default: return u"Label";
    }
}

// A panel of `strips` default strips, every track there.
void Build(CPanel* panel, int strips) {
    // Set before the build, and answers TRUE for any track number, so no strip depends on a real
    // song.
    panel->SetTrackSource([](int) { return TRUE; });
    std::vector<PanelTrackOffer> tracks;
    for (int i = 0; i < strips; ++i) tracks.push_back({i, u"", FALSE});
    BuildDefaultPanel(panel, tracks, PanelMetrics{7, 13, 1024}, Text);
}

// A memory context with a 32-bit bitmap selected into it, to paint on without a window. It owns
// raw handles that the destructor frees, so pass it by reference and do not copy it.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* pixels = nullptr;
    size_t count = 0;
    Surface(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so pixels points at the top row.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bmp);
        pixels = static_cast<uint32_t*>(bits);
        // Rows of 32-bit pixels need no padding, so width * height covers the whole bitmap and one
        // std::fill can run straight through it.
        count = static_cast<size_t>(width) * height;
    }
    ~Surface() {
        // The bitmap has to leave the context before it is deleted, since GDI does not delete a
        // bitmap that is still selected.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

void BM_DefaultPanelFrame(benchmark::State& state) {
    CPanel panel;
    Build(&panel, 256);
    const RECT b = panel.Root()->GetControl()->GetBounds();
    // The right and bottom edges serve as width and height, so the surface starts at 0, 0 and
    // panel coordinates can be used for painting unshifted.
    Surface s(b.right, b.bottom);
    double frame = 0, fill = 0;
    uint32_t shade = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        panel.Root()->Draw(s.dc, nullptr);
        const auto t1 = Clock::now();
        std::fill(s.pixels, s.pixels + s.count, ++shade);
        benchmark::DoNotOptimize(s.pixels);
        benchmark::ClobberMemory();
        frame += Seconds(t0, t1);
        fill += Seconds(t1, Clock::now());
    }
    benchgoal::ReportFrame(state, frame, fill, 16.7);
}
BENCHMARK(BM_DefaultPanelFrame)->Unit(benchmark::kMillisecond);

void BM_DefaultPanelHitTest(benchmark::State& state) {
    CPanel panel;
    Build(&panel, 256);
    std::vector<RECT> rects;
    std::vector<POINT> points;
    for (CWidget* strip : panel.Root()->Children())
        for (CWidget* w : static_cast<CWCluster*>(strip)->Children()) {
            const RECT& r = w->GetControl()->GetBounds();
            rects.push_back(r);
            // The centre of each control, so each of them is aimed at once per pass.
            points.push_back(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        }
    double hits = 0, loop = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const POINT& p : points) benchmark::DoNotOptimize(panel.Root()->HitTest(p.x, p.y));
        const auto t1 = Clock::now();
        for (const POINT& p : points) {
            const RECT* found = nullptr;
            // Stops at the first rectangle that holds the point, with right and bottom exclusive
            // as usual for a RECT. As points and rectangles share one order, point 99 costs 100
            // tests when none overlap, and the whole pass grows with the square of the number of
            // controls.
            for (const RECT& r : rects)
                if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
                    found = &r;
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
        const auto t2 = Clock::now();
        hits += Seconds(t0, t1);
        loop += Seconds(t1, t2);
    }
    // Our goal: the tree's walk through strips and their controls within four times a plain loop
    // over every rectangle.
    benchgoal::ReportWithin(state, "hit_ms", hits, "loop_ms", loop, 4.0);
}
BENCHMARK(BM_DefaultPanelHitTest)->Unit(benchmark::kMillisecond);

void BM_GangedKnobDragStep(benchmark::State& state) {
    CPanel panel;
    Build(&panel, 64);
    CPanelWindow window(&panel);
    std::vector<CWidget*> knobs;
    // Relies on the order in which BuildDefaultPanel adds a strip's controls: the one at index 1
    // is taken as the knob.
    for (CWidget* strip : panel.Root()->Children()) knobs.push_back(static_cast<CWCluster*>(strip)->Children()[1]);
    // Starts at 1 because knob 0 leads the gang and is the one dragged below.
    for (size_t i = 1; i < knobs.size(); ++i) knobs[0]->JoinGang(knobs[i], FALSE);
    // Each step repaints what changed, as the window's invalidations would have it painted.
    std::vector<CWidget*> changed;
    panel.SetWidgetChangedSink([&](CWidget* w) { changed.push_back(w); });
    const RECT b = panel.Root()->GetControl()->GetBounds();
    Surface s(b.right, b.bottom);
    CWidgetCtl* lead = knobs[0]->GetControl();
    const RECT& f = lead->GetFace();
    const int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
    lead->OnButtonDown(&window, FALSE, cx - 6, cy + 6, MK_LBUTTON);
    // The pointer goes down at the lower left of the face, then swings between upper left and
    // upper right. Consecutive steps thus never share a position: after the first, each moves 12
    // pixels sideways.
    const POINT path[2] = {{cx - 6, cy - 6}, {cx + 6, cy - 6}};
    double step = 0;
    int turn = 0;
    for (auto _ : state) {
        const POINT p = path[turn++ & 1];
        // Emptied before the clock starts, so the step repaints only its own changes. The vector
        // keeps its capacity, which spares later steps the allocation.
        changed.clear();
        const auto t0 = Clock::now();
        lead->OnMouseMove(&window, p.x, p.y, MK_LBUTTON, FALSE);
        // The sink appends to this same vector, so a Draw in here must not report a change, or the
        // loop's iterators would be invalidated. A widget reported twice is painted twice.
        for (CWidget* w : changed) {
            const RECT r = w->GetControl()->GetBounds();
            w->Draw(s.dc, &r);
        }
        step += Seconds(t0, Clock::now());
    }
    // Ends the drag begun by OnButtonDown, while the window and the panel are still there.
    lead->OnButtonUp(&window, path[0].x, path[0].y, 0);
    // Falls back to 1 so that a run without iterations does not divide by zero.
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["step_ms"] = step / n * 1e3;
    benchgoal::ReportMs(state, step / n * 1e3, 16.7);
}
BENCHMARK(BM_GangedKnobDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
