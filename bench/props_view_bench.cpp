// A plug-in's property view opened from a console bin in the program on the headless display: the
// paged test gain's view made (its frame, its page and its preset row) and painted the first
// time, beside a plain fill of the same frame's pixels measured in the same run ("frame_ms",
// "fill_ms", "ratio"; goal at most 16.7 ms, one frame at 60 Hz). The view is closed between runs,
// outside the timing. The test effects' server is entered in the run's own settings folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/plugins/EffectPropsView.h"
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

constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The program with one bus strip whose bin holds the gain, built once and used by each pass of the
// benchmark. run is a member, so it exists before the constructor body registers the effects and
// opens the program.
struct Scene {
    benchui::AudioProgram run{"props_view_bench"};
    CMixerBusStrip* strip = nullptr;
    std::string why;

    // Before a step that can fail, why is set to that step's message, so an early return leaves
    // the right reason behind. Only the last line clears it, and ok() reads an empty why as
    // success.
    Scene() {
        why = "the test effects could not be registered";
        if (!probereg::Register(kParamGainFilterClass, TALVO_GAIN_FILTER) || !probereg::Register(kGainPageClass, TALVO_GAIN_FILTER))
            return;
        if (!run.Open("props_view_bench", benchui::RegisterConsole)) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        CMainsView* pane = frame ? frame->GetBusView() : nullptr;
        why = "no bus pane in the track window";
        // The same message covers a missing track window, a missing pane and a bus that could not
        // be inserted.
        if (!pane || !pane->InsertBusAt(FALSE, -1)) return;
        benchui::Pump();
        auto* console = benchui::OpenConsole(program);
        why = "no console";
        if (!console) return;
        program.main->ShowWindow(SW_SHOW);
        benchui::Pump();
        CMixerBaseView* buses = console->GetPane(1);
        why = "no bus strip with a bin";
        if (!buses) return;
        // There is no break, so with several matching strips the last one is kept. A strip without
        // a bin or a window is passed over.
        for (CMixerBaseStrip* s : buses->GetStrips())
            if (auto* bus = dynamic_cast<CMixerBusStrip*>(s); bus && bus->GetFxBin() && bus->GetSafeHwnd()) strip = bus;
        if (!strip) return;
        PlugInInfo info;
        info.clsid = kParamGainFilterClass;
        std::strncpy(info.name, "Paged Gain", sizeof info.name - 1);
        why = "the paged gain did not go in";
        if (strip->GetFxBin()->AudioCore()->InsertPlugIn(info, -1) != S_OK) return;
        benchui::Pump();
        why.clear();
    }
    bool ok() const { return why.empty(); }
};

// The benchmark dereferences this unchecked, so it must point to a Scene before the benchmarks
// run.
Scene* g_scene = nullptr;

void BM_OpenAndPaintAPropertyViewBesideAFill(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no console bin with the paged gain: " + scene.why).c_str());
        return;
    }
    CStripFxBinCore& core = *scene.strip->GetFxBin()->AudioCore();
    // Made once outside the loop, so its cost is not in the fill time. The failure path leaves the
    // loop with break, not return, so that DeleteObject is still reached.
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    double open = 0, fill = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const HRESULT hr = core.ShowProperties(0);
        // This reference is held through the pass because the object is the key for both finding
        // and closing the view. Both the failure path and the normal path release it.
        IUnknown* object = core.GetPlugInObject(0);
        CEffectPropsView* view = nullptr;
        CEffectPropsViewFactory::GetInstance().FindView(object, &view);
        CWnd* frame = view ? view->GetParentFrame() : nullptr;
        // UpdateWindow sends WM_PAINT straight to the window procedure instead of leaving it
        // queued, so the first paint falls before t1.
        if (frame) frame->UpdateWindow();
        const auto t1 = Clock::now();
        if (hr != S_OK || !frame) {
            if (object) object->Release();
            state.SkipWithError("the view did not open");
            break;
        }
        RECT r{};
        ::GetClientRect(frame->m_hWnd, &r);
        HDC dc = ::GetDC(frame->m_hWnd);
        FillRect(dc, &r, brush);
        ::ReleaseDC(frame->m_hWnd, dc);
        const auto t2 = Clock::now();
        open += Seconds(t0, t1);
        fill += Seconds(t1, t2);
        state.PauseTiming();
        // The view has to go before the next pass, which would otherwise not time the making of a
        // new one. The object is released only after it has served as the key here.
        CEffectPropsViewFactory::GetInstance().CloseViewFor(object);
        object->Release();
        benchui::Pump();
        state.ResumeTiming();
    }
    DeleteObject(brush);
    benchgoal::ReportFrame(state, open, fill, kFrameGoalMs);
}

}  // namespace

// With no fixed iteration count the library may call the function several times. The sums start
// from zero in each call, while the scene carries over.
BENCHMARK(BM_OpenAndPaintAPropertyViewBesideAFill)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
