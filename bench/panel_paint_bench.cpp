// A large panel painted headless: 256 clusters of five widgets each (slider, knob, button, LED,
// meter) onto a memory context, beside a plain fill of the same pixels, against one frame; and its
// sliders and knobs repainted after value changes, beside the plain whole-face repaint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/BenchGoal.h"
#include "panels/Panel.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_PaintLargePanel(benchmark::State& state) {
    const int columns = 16, rows = 16, cw = 120, ch = 110;
    const int width = columns * cw + 20, height = rows * ch + 20;
    CPanel panel;
    CWCluster* root = panel.Root();
    root->SetPosition(0, 0, width, height);
    const int kinds[5] = {kWidgetSlider, kWidgetKnob, kWidgetButton, kWidgetLed, kWidgetMeter};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            auto* group = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, root));
            const int gx = 10 + c * cw, gy = 10 + r * ch;
            group->SetPosition(gx, gy, cw - 6, ch - 6);
            for (int k = 0; k < 5; ++k) {
                CWidget* w = CreateWidget(kinds[k], &panel, group);
                w->SetPosition(gx + 4 + k * 22, gy + 8, 20, k == 0 || k == 4 ? 90 : 30);
                w->SetValue((r * columns + c + k * 17) & 127, FALSE, nullptr, TRUE);
                w->GetControl()->SetEnabled(TRUE);
            }
            group->GetControl()->SetEnabled(TRUE);
        }
    root->GetControl()->SetEnabled(TRUE);

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    auto* pixels = static_cast<uint32_t*>(bits);
    const size_t count = static_cast<size_t>(width) * height;

    double frame = 0, fill = 0;
    uint32_t shade = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        root->Draw(dc, nullptr);
        const auto t1 = Clock::now();
        std::fill(pixels, pixels + count, ++shade);
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
        frame += Seconds(t0, t1);
        fill += Seconds(t1, Clock::now());
    }
    benchgoal::ReportFrame(state, frame, fill, 16.7);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}
BENCHMARK(BM_PaintLargePanel)->Unit(benchmark::kMillisecond);

// Every slider and knob of the same panel moved and repainted, once by its own repaint (the value
// and where the thumb or pointer moved) and once by the plain one (the value and the whole face).
void BM_RepaintValueChanges(benchmark::State& state) {
    const int columns = 16, rows = 16, cw = 120, ch = 110;
    const int width = columns * cw + 20, height = rows * ch + 20;
    CPanel panel;
    CWCluster* root = panel.Root();
    root->SetPosition(0, 0, width, height);
    const int kinds[5] = {kWidgetSlider, kWidgetKnob, kWidgetButton, kWidgetLed, kWidgetMeter};
    std::vector<CWidget*> moving;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            auto* group = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, root));
            const int gx = 10 + c * cw, gy = 10 + r * ch;
            group->SetPosition(gx, gy, cw - 6, ch - 6);
            for (int k = 0; k < 5; ++k) {
                CWidget* w = CreateWidget(kinds[k], &panel, group);
                w->SetPosition(gx + 4 + k * 22, gy + 8, 20, k == 0 || k == 4 ? 90 : 30);
                w->SetValue((r * columns + c + k * 17) & 127, FALSE, nullptr, TRUE);
                if (k < 2) moving.push_back(w);
            }
        }
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    root->Draw(dc, nullptr);

    double own = 0, plain = 0;
    int step = 0;
    for (auto _ : state) {
        // A move of a few values, as a drag gives, then back.
        const int delta = (++step & 1) ? 9 : -9;
        const auto t0 = Clock::now();
        for (CWidget* w : moving) {
            const int was = w->GetValue();
            w->SetValue((was + delta) & 127, FALSE, nullptr, TRUE);
            w->GetControl()->Refresh(dc, was);
        }
        const auto t1 = Clock::now();
        for (CWidget* w : moving) {
            const int was = w->GetValue();
            w->SetValue((was - delta) & 127, FALSE, nullptr, TRUE);
            w->GetControl()->CWidgetCtl::Refresh(dc, was);
        }
        benchmark::ClobberMemory();
        own += Seconds(t0, t1);
        plain += Seconds(t1, Clock::now());
    }
    // Ours: a repaint of what moved is to cost no more than the whole face's.
    benchgoal::ReportWithin(state, "own_ms", own, "plain_ms", plain, 1.0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}
BENCHMARK(BM_RepaintValueChanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
