// The console's effects bins in the program on the headless display: 64 bus strips whose bins
// hold 16 plug-ins each (the test gain), every bin painted again (its ground and its rows),
// beside a plain fill of the same bins' pixels measured in the same run ("bins_ms", "fill_ms",
// "ratio"; goal at most 16.7 ms, one frame at 60 Hz); and a copy between two bins of a plug-in
// whose saved state is 1 MB (a new instance, the state through one memory block), beside a
// memcpy of the same bytes ("copy_ms", "memcpy_ms"). The test effects' server is entered in the
// run's own settings folder, never the user's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchConsole.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "platform/user/Window.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scene makes 64 x 16 = 1024 plug-in insertions from these two, and the window's width follows
// kStrips. The skip messages spell out 64 and 16 as text, so they have to be changed along with
// the numbers.
constexpr int kStrips = 64, kPerBin = 16;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

PlugInInfo InfoOf(const CLSID& clsid, const char* name) {
    PlugInInfo info;
    info.clsid = clsid;
    std::strncpy(info.name, name, sizeof info.name - 1);
    return info;
}

// The console both benchmarks share. Its constructor returns early at the first step that fails,
// and `why` then still holds the reason, because each text is set before the step it describes.
// The strips are plain pointers to windows of the program, usable only while `run` lives.
struct Scene {
    benchui::AudioProgram run{"fx_bin_bench"};
    std::vector<CMixerBusStrip*> strips;
    std::string why;

    Scene() {
        why = "the test effects could not be registered";
        if (!probereg::Register(kGainFilterClass, TALVO_GAIN_FILTER) ||
            !probereg::Register(kBigStateGainFilterClass, TALVO_GAIN_FILTER))
            return;
        if (!run.Open("fx_bin_bench", benchui::RegisterConsole)) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        // The cast yields null both when no window is active and when the active one is of another
        // kind, so the single test on the pane covers each case.
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        CMainsView* pane = frame ? frame->GetBusView() : nullptr;
        why = "no bus pane in the track window";
        if (!pane) return;
        // A refused bus only ends the loop here; the count of the strips further down turns the
        // shortfall into a failure.
        for (int i = 0; i < kStrips; ++i)
            if (!pane->InsertBusAt(FALSE, -1)) break;
        benchui::Pump();
        auto* console = benchui::OpenConsole(program);
        why = "no console";
        if (!console) return;
        program.main->ShowWindow(SW_SHOW);
        // 120 + 64 * 76 = 4984 pixels wide. The paint benchmark leaves out strips that are not on
        // screen, so a narrower window would measure fewer bins.
        console->GetFrame()->MoveWindow(0, 0, 120 + kStrips * 76, 1000);
        benchui::Pump();
        CMixerBaseView* buses = console->GetPane(1);
        why = "no bus pane in the console";
        if (!buses) return;
        for (CMixerBaseStrip* s : buses->GetStrips())
            if (auto* bus = dynamic_cast<CMixerBusStrip*>(s); bus && bus->GetFxBin() && bus->GetSafeHwnd()) strips.push_back(bus);
        why = "too few bus strips with a bin";
        // More strips than 64 are accepted, and each one collected is then filled with its 16
        // gains.
        if (strips.size() < size_t(kStrips)) return;
        why = "the gain did not go in";
        for (CMixerBusStrip* s : strips)
            for (int i = 0; i < kPerBin; ++i)
                if (s->GetFxBin()->AudioCore()->InsertPlugIn(InfoOf(kGainFilterClass, "Test Gain"), -1) != S_OK) return;
        // This goes in at index 0 of the first strip, on top of its 16 gains. The copy benchmark
        // reads its source from that same index, so the two must agree.
        if (strips[0]->GetFxBin()->AudioCore()->InsertPlugIn(InfoOf(kBigStateGainFilterClass, "Big State"), 0) != S_OK) return;
        benchui::Pump();
        // An empty text is what ok() takes for success, so this has to stay the last step.
        why.clear();
    }
    bool ok() const { return why.empty(); }
};

// The benchmarks dereference this without a test, so it must be set before they run; main passes
// it to RunOnScene for that.
Scene* g_scene = nullptr;

void BM_PaintBinsOf16BesideAFill(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console of 64 bins of 16 plug-ins: " + scene.why).c_str());
        return;
    }
    std::vector<CMixerBusStrip*> shown;
    // A strip off the screen or a bin with no height would add next to no painting and flatter the
    // time. The "bins" counter tells how many were left to paint.
    for (CMixerBusStrip* s : scene.strips)
        if (s->IsOnScreen() && s->GetFxBin()->GetRect().bottom > s->GetFxBin()->GetRect().top) shown.push_back(s);
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    double bins = 0, fill = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (CMixerBusStrip* s : shown) {
            const RECT r = s->GetFxBin()->GetRect();
            s->InvalidateRect(&r, TRUE);
            // UpdateWindow paints at once instead of leaving the paint message in the queue, which
            // keeps the work between t0 and t1. Only the bin's rectangle is invalid, so the rest
            // of the strip is not asked to repaint.
            s->UpdateWindow();
        }
        const auto t1 = Clock::now();
        for (CMixerBusStrip* s : shown) {
            const RECT r = s->GetFxBin()->GetRect();
            // Fetching and releasing the device context counts as part of the fill, while the
            // brush is made once outside the loop.
            HDC dc = ::GetDC(s->m_hWnd);
            FillRect(dc, &r, brush);
            ::ReleaseDC(s->m_hWnd, dc);
        }
        const auto t2 = Clock::now();
        bins += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    DeleteObject(brush);
    // At least 1, so that a run without iterations does not divide by zero.
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["bins"] = double(shown.size());
    state.counters["rows"] = shown.empty() ? 0 : double(shown[0]->GetFxBin()->GetItemCount());
    state.counters["bins_ms"] = bins / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? bins / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    // The goal is judged on the mean time for all the shown bins together, not on the ratio to the
    // fill: 0.5 s over 40 iterations is 12.5 ms and meets 16.7.
    benchgoal::Met(state, bins / n * 1e3 <= kFrameGoalMs);
}

// Copies the plug-in at index 0 of the first strip's bin to index 0 of the second's, again and
// again. The copy is removed after each round, so every round starts with the same number of
// plug-ins in the target.
void BM_CopyOfAMegabyteStateBesideAMemcpy(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console of 64 bins: " + scene.why).c_str());
        return;
    }
    CStripFxBinCore& from = *scene.strips[0]->GetFxBin()->AudioCore();
    CStripFxBinCore& to = *scene.strips[1]->GetFxBin()->AudioCore();
    PlugInInfo info;
    if (!from.GetInfo(0, &info)) {
        state.SkipWithError("the big state's plug-in cannot be described");
        return;
    }
    // Both vectors are written as they are built, so the first memcpy does not pay for touching
    // fresh memory.
    std::vector<char> source(kBigStateBytes, 1), target(kBigStateBytes);
    double copy = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const HRESULT hr = to.CopyPlugIn(from.Bin(), 0, info, 0);
        const auto t1 = Clock::now();
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        const auto t2 = Clock::now();
        // Tested after both intervals are taken but before they are added, so a failed copy never
        // enters the sums.
        if (hr != S_OK) {
            state.SkipWithError("the copy failed");
            break;
        }
        copy += Seconds(t0, t1);
        plain += Seconds(t1, t2);
        // The pause keeps the removal out of the library's own time; "copy_ms" comes from the
        // clock readings above and would not include it anyway.
        state.PauseTiming();
        to.RemovePlugIn(0);
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["state_bytes"] = double(kBigStateBytes);
    state.counters["copy_ms"] = copy / n * 1e3;
    state.counters["memcpy_ms"] = plain / n * 1e3;
    state.counters["ratio"] = plain > 0 ? copy / plain : 0;
}

}  // namespace

BENCHMARK(BM_PaintBinsOf16BesideAFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfAMegabyteStateBesideAMemcpy)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
