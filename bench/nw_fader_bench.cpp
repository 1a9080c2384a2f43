// One drag step of a windowless gradient fader in the headless display, from the mouse input to
// the finished repaint of its host, printed beside a plain fill of the same rectangle measured in
// the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "bench/BenchHost.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWGradient.h"

namespace {

using benchui::BenchHost;
using benchui::Pump;

constexpr RECT kFaderRect{10, 10, 138, 26};

// Seconds per plain fill of the fader's rectangle on a 32-bit picture, best of ten rounds.
double FillSeconds() {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(200, 40, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    double best = 1e9;
    for (int round = 0; round < 10; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) dc.FillSolidRect(&kFaderRect, RGB(i & 0xFF, 40, 80));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 1000);
    }
    dc.SelectObject(old);
    return best;
}

void BM_FaderDragStep(benchmark::State& state) {
    DisplayResetInput();
    BenchHost host;
    if (!host.CreateEx(0, nullptr, u"Bench", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300, 100, nullptr, nullptr)) {
        state.SkipWithError("no host window");
        return;
    }
    // No resource library here: the fader draws its bar and frames without a skin picture.
    auto* fader = new CNWHorizGradientCtrl(&host, 0, 7, 0);
    fader->SetSize(SIZE{kFaderRect.right - kFaderRect.left, kFaderRect.bottom - kFaderRect.top}, FALSE);
    fader->MoveTo(POINT{kFaderRect.left, kFaderRect.top}, FALSE);
    fader->SetValue(0.5, FALSE);
    host.AddControl(fader, TRUE, FALSE);
    Pump();
    POINT anchor{60, 18};
    host.CWnd::ClientToScreen(&anchor);
    DisplayMouseDown(MouseButton::Left, anchor.x, anchor.y);
    Pump();
    int dx = 1;
    const int before = host.paints;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DisplayMouseMove(anchor.x + dx, anchor.y);
        dx = -dx;  // back and forth, so the value never sticks at an end
        Pump();
    }
    const double stepSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(std::max<int64_t>(1, state.iterations()));
    if (host.paints - before < static_cast<int>(state.iterations())) state.SkipWithError("a step was not repainted");
    DisplayMouseUp(MouseButton::Left, anchor.x, anchor.y);
    Pump();
    static const double fill = FillSeconds();
    state.counters["fill_us"] = fill * 1e6;
    // Drag steps per plain fill: the time of one step measured in fills of the same rectangle.
    state.counters["fills_per_step"] = stepSeconds / fill;
    host.RemoveAllControls();
    host.DestroyWindow();
    Pump();
    DisplayResetInput();
}

}  // namespace

BENCHMARK(BM_FaderDragStep);
BENCHMARK_MAIN();
