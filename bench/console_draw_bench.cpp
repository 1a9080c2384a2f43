// The console's drawing speed in the headless display. A 1920 x 1080 scene of 40 strips (stereo
// bar and segmented meters with moving levels, a peak read-out, a fader, two knobs, three
// buttons, a surround panner and two effects-bin entries each) plus 20 EQ plots, 500 controls,
// fully redrawn per frame: frames per second on one core, beside a plain fill and blit of the
// same surface in the same run ("ratio": a frame over a fill and blit; goal: a frame within
// 16 ms). Then one meter tick over 128 segmented meters of 11 channels, with nothing changed
// (nothing may be drawn or invalidated) and with every level changed (tick time, invalidated
// area, repaint time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/graph/surround/SurroundConfig.h"
#include "bench/BenchHost.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/mm/WaveFormat.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/ui/meters/FakeMeter.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWEqPlot.h"
#include "ui/controls/NWFxControl.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/BitmapCache.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWBitmapMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace {

// The host windows and the off-screen bitmap of the reference both take this size, so a ratio
// compares work over the same number of pixels.
constexpr int kWidth = 1920, kHeight = 1080;

using benchui::BenchHost;
using benchui::Pump;

// The meters' test client, its levels moved by the bench.
class MovingMeter final : public metertest::FakeMeter {
public:
    explicit MovingMeter(WORD n) { channels = n; }
    void Set(float db) { SetAll(db); }
};

// The curve is not flat: it is a sine of amplitude 6 that repeats about every 42 points (2 pi /
// 0.15). It is the same on each call, so the plots' input does not vary between frames.
class FlatEq final : public IEqPlotSource {
public:
    HRESULT GetResponse(float* g, int n, float* peak) override {
        for (int i = 0; i < n; ++i) g[i] = 6.0f * std::sin(i * 0.15f);
        *peak = 6.0f;
        return S_OK;
    }
    BOOL IsCurveCurrent(void*) override { return TRUE; }
    BOOL IsBypassed() override { return FALSE; }
    HRESULT GetParam(int, float* v) override {
        *v = 0.5f;
        return S_OK;
    }
};

// Stands in for an effects bin so that the entries have a site to be built with; selecting,
// opening, deleting and dragging do nothing.
class NoBin final : public IFxBinControlSite {
public:
    void SelectControl(CNWFxControl*) override {}
    void OnBoxClicked(CNWFxControl*) override {}
    void OpenControl(CNWFxControl*) override {}
    void DeleteControl(CNWFxControl*) override {}
    int DragControl(CNWFxControl*, UINT) override { return 0; }
};

// Hands out a pointer to its own member, so it has to outlive the panners that are built with it.
class Layout final : public ISurroundConfigSource {
public:
    CSurroundConfig config;
    Layout() { config.SelectPreset(17); }
    CSurroundConfig* GetSurroundConfig() override { return &config; }
};

// Points resource look-ups at the skin library for its lifetime. A failed load leaves library
// null, which the benchmarks test before they build a control. Declare it ahead of the host or
// scene: locals go in reverse order, so the controls are gone before the bitmap cache is dropped
// and the earlier handle comes back.
struct Skins {
    HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(TALVO_RESOURCE_LIBRARY);
    Skins() { AfxSetResourceHandle(library); }
    ~Skins() {
        CBitmapCache::DestroyInstance();
        AfxSetResourceHandle(saved);
    }
};

template <class T>
T* Place(BenchHost* host, T* c, int x, int y) {
    c->MoveTo(POINT{x, y}, FALSE);
    c->Show(TRUE);
    host->AddControl(c, FALSE, FALSE);
    return c;
}

// Members are destroyed in reverse order, so the clients, EQ source, bin and layout go before the
// host. The controls hold pointers to them, which is why the destructor body empties the host
// first.
struct Scene {
    BenchHost host;
    std::vector<std::unique_ptr<MovingMeter>> clients;
    std::vector<CNWMeterCtrl*> meters;
    FlatEq eq;
    EqViewState view;
    NoBin bin;
    Layout layout;
    int controls = 0;

    bool Make() {
        if (!host.CreateEx(0, nullptr, u"Console", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr))
            return false;
        // Each strip adds 12 controls: two meters, a read-out, a fader, two knobs, three buttons,
        // a panner and two entries. 40 x 12 = 480, and the 20 plots bring it to 500. At 48 pixels
        // a strip, the 40 fill the width of 1920.
        for (int s = 0; s < 40; ++s) {
            const int x = s * 48;
            clients.push_back(std::make_unique<MovingMeter>(2));
            auto* bar = Place(&host, new CNWVertBarVUMeter(&host), x + 2, 420);
            bar->SetSize(SIZE{20, 400}, FALSE);
            bar->SetStyleField(NWS_NAME, 1);
            auto* seg = Place(&host, new CNWVertBitmapVUMeter(&host, 1406, 9, 8, 5, 9, 2), x + 26, 440);
            auto* readout = Place(&host, new CNWMeterTextDisplay(&host, 0, 0, 0, TRUE, 0), x + 2, 830);
            readout->SetSize(SIZE{44, 14}, FALSE);
            // The casts give the list one element type, as the two meters are of different
            // classes. Both share the strip's client and read-out.
            for (CNWMeterCtrl* m : {static_cast<CNWMeterCtrl*>(bar), static_cast<CNWMeterCtrl*>(seg)}) {
                m->SetReadout(readout);
                m->SetMeter(clients.back().get());
                meters.push_back(m);
            }
            auto* fader = Place(&host, new CNWHorizGradientCtrl(&host, 1030, 7, 0), x + 1, 850);
            fader->SetSize(SIZE{46, 16}, FALSE);
            for (int k = 0; k < 2; ++k) Place(&host, new CNWBitmapKnob(&host, 1034, 76, 1, -1, -1, FALSE), x + 4 + k * 20, 140);
            for (int b = 0; b < 3; ++b) {
                auto* button = Place(&host, new CNWBitmapButton(&host, 1031, 1032, 0, FALSE, 0, FALSE), x + 2, 880 + b * 20);
                button->SetSize(SIZE{44, 16}, FALSE);
            }
            auto* panner = Place(&host, new CNWBitmapSurroundCtrl(&host, &layout, 2285, 37, 0), x - 4, 160);
            // The first pair is spelled out because it fixes the element type for the bare braces
            // after it.
            for (auto [key, v] : {std::pair{kPanAngle, 0.5}, {kPanDistance, 1.0}, {kPanWidth, 0.0}, {kPanMask, 0.0},
                                  {kPanBalance, 0.5}})
                panner->GetPart(key)->SetValue(v, FALSE);
            for (int f = 0; f < 2; ++f) {
                auto* entry = Place(&host, new CNWFxControl(&host, &bin, TRUE, nullptr), x + 1, 230 + f * 18);
                entry->SetSize(SIZE{46, 16}, FALSE);
                entry->SetName(u"Plug-in");
            }
            // Even strips only, 0 to 38, which makes 20 plots; they share one source and one view
            // state.
            if (s % 2 == 0) {
                auto* plot = Place(&host, new CNWEqPlotCtrl(&host, &eq, &view, nullptr), x, 20);
                plot->UpdateCurve();
            }
        }
        controls = static_cast<int>(host.GetControls().size());
        return true;
    }
    // Levels swing between -54 and -6 dB, each strip 0.3 radians ahead of the one before. Strip 0
    // stands at -30 in frame 0 and near -27.6 in frame 1. All clients are set before a meter
    // updates, so each meter reads this frame's level.
    void MoveLevels(int frame) {
        for (size_t i = 0; i < clients.size(); ++i)
            clients[i]->Set(-30.0f + 24.0f * std::sin(0.1f * frame + 0.3f * static_cast<float>(i)));
        for (CNWMeterCtrl* m : meters) m->Update();
    }
    // Also runs after a failed Make, hence the test of the window handle.
    ~Scene() {
        host.RemoveAllControls();
        if (host.GetSafeHwnd()) host.DestroyWindow();
        Pump();
    }
};

// Seconds per plain fill of the whole surface in memory and its blit to the window, best of five.
double FillAndBlitSeconds(CWnd* wnd) {
    CClientDC target(wnd);
    CDC mem;
    mem.CreateCompatibleDC(&target);
    CBitmap bmp;
    bmp.CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    CBitmap* old = mem.SelectObject(&bmp);
    // Larger than any real round, so the first round replaces it.
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            mem.FillSolidRect(0, 0, kWidth, kHeight, RGB(i, 40, 80));
            target.BitBlt(0, 0, kWidth, kHeight, &mem, 0, 0, SRCCOPY);
        }
        // Ten pairs a round, so the division gives one pair. Taking the minimum drops rounds that
        // other work slowed down.
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10);
    }
    // GDI does not delete a bitmap that is still selected into a DC, and bmp is destroyed before
    // mem, so the old bitmap has to go back first.
    mem.SelectObject(old);
    return best;
}

void BM_ConsoleFullRedraw(benchmark::State& state) {
    Skins skins;
    Scene scene;
    if (!skins.library || !scene.Make()) {
        state.SkipWithError("no resource library or no host window");
        return;
    }
    // Handles what creating the window left in the queue, so that the first frame is not charged
    // for it.
    Pump();
    int frame = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.MoveLevels(frame++);
        // The qualified name calls CWnd's own version, whatever the host declares under that name.
        // It marks the whole client area, without an erase.
        scene.host.CWnd::Invalidate(FALSE);
        // Paints at once instead of waiting for the message loop, so the drawing falls inside the
        // timed loop.
        scene.host.UpdateWindow();
    }
    const double frameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                                double(std::max<int64_t>(1, state.iterations()));
    const double reference = FillAndBlitSeconds(&scene.host);
    state.counters["controls"] = scene.controls;
    state.counters["frame_ms"] = frameSeconds * 1e3;
    state.counters["fps"] = 1.0 / frameSeconds;
    state.counters["fill_blit_ms"] = reference * 1e3;
    state.counters["ratio"] = frameSeconds / reference;
    // Reported as 1 or 0 only; a slow frame does not fail the run. A 12 ms frame gives 1 and about
    // 83 fps.
    state.counters["within_16ms"] = frameSeconds <= 0.016 ? 1 : 0;
}

// Times the meters' updates apart from the painting they cause. The argument chooses whether
// levels move between ticks: 0 keeps them at -20 dB, 1 changes them before each tick.
void BM_MeterTick(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    Skins skins;
    BenchHost host;
    if (!skins.library ||
        !host.CreateEx(0, nullptr, u"Meters", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr)) {
        state.SkipWithError("no resource library or no host window");
        return;
    }
    std::vector<std::unique_ptr<MovingMeter>> clients;
    std::vector<CNWMeterCtrl*> meters;
    for (int i = 0; i < 128; ++i) {
        clients.push_back(std::make_unique<MovingMeter>(11));
        // 16 columns by 8 rows: meter 127 lands in column 15, row 7, at (1800, 910).
        auto* m = Place(&host, new CNWVertBitmapVUMeter(&host, 1406, 9, 8, 5, 9, 2), (i % 16) * 120, (i / 16) * 130);
        m->SetMeter(clients.back().get());
        // Gives the meter its level before the loop, so with argument 0 the timed updates meet a
        // level already taken in.
        clients.back()->Set(-20.0f);
        m->Update();
        meters.push_back(m);
    }
    // Paints the first display now; otherwise its invalid area would be counted in the first tick.
    Pump();
    int frame = 0;
    double area = 0, tickSeconds = 0, paintSeconds = 0;
    int64_t ticks = 0;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (auto _ : state) {
        ++frame;
        // Done before the clock starts, so the cost of moving the levels stays out of the tick
        // time.
        if (changed)
            for (size_t i = 0; i < clients.size(); ++i)
                clients[i]->Set(-30.0f + 20.0f * std::sin(0.2f * frame + static_cast<float>(i)));
        const auto t0 = std::chrono::steady_clock::now();
        for (CNWMeterCtrl* m : meters) m->Update();
        const auto t1 = std::chrono::steady_clock::now();
        RECT box{};
        // Has to come before UpdateWindow, which empties the update region. The query falls
        // between t1 and t2 and so counts towards the repaint time.
        if (GetUpdateRgn(host.GetSafeHwnd(), region, FALSE) != NULLREGION) {
            GetRgnBox(region, &box);
            // A box from (10, 20) to (110, 70) adds 100 x 50 = 5000. Two small changes in opposite
            // corners count everything between them.
            area += static_cast<double>(box.right - box.left) * (box.bottom - box.top);
        }
        // Sends no paint message when the update region is empty, so an unchanged tick leaves
        // nothing to draw.
        host.UpdateWindow();
        const auto t2 = std::chrono::steady_clock::now();
        tickSeconds += std::chrono::duration<double>(t1 - t0).count();
        paintSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++ticks;
    }
    DeleteObject(region);
    const double n = double(std::max<int64_t>(1, ticks));
    state.counters["tick_us"] = tickSeconds / n * 1e6;
    state.counters["repaint_us"] = paintSeconds / n * 1e6;
    // The bounding box of what was invalidated, in pixels per tick: 0 when nothing changed.
    state.counters["invalid_px"] = area / n;
    // The host's running total, not divided by the ticks.
    state.counters["paints"] = host.paints;
    const double reference = FillAndBlitSeconds(&host);
    state.counters["fill_blit_us"] = reference * 1e6;
    state.counters["ratio"] = (tickSeconds + paintSeconds) / n / reference;
    // The clients were declared after the host and are destroyed before it, so the meters that
    // point to them are removed here, while they still exist.
    host.RemoveAllControls();
    host.DestroyWindow();
    Pump();
}

}  // namespace

BENCHMARK(BM_ConsoleFullRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
