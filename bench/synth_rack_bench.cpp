// The synth rack view over 256 of the program's own synths: one frame of the view (the strips in
// sight, each with its buttons, name and preset box, the current one shaded) beside a plain fill
// of the same pixels in the same run ("ratio", goal at most 3), at the top of the rack and
// scrolled to its foot (the view draws again only the strips whose look changed), and scrolled by
// a row before every frame, so that every strip in sight is drawn anew (no goal: the cost of a
// full redraw, for comparison).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/synthrack/SynthRackView.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSynths = 256;
constexpr double kGoal = 3.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"synth_rack_bench"};
    CSynthRackView* view = nullptr;
    std::string why;

    Scene() {
        if (!run.Open("synth_rack_bench", [](CFenwirthApp& app) {
                app.ViewRegistry().Register(CSynthRackViewFactory::GetViewKey(), &SynthRackViewFactory());
            })) {
            why = run.why;
            return;
        }
        CFenwirthDoc* doc = run.program.ActiveDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        CSynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
        why = "no rack";
        if (!rack) return;
        for (int i = 0; i < kSynths; ++i) {
            const std::string number = std::to_string(i + 1);
            const std::u16string name = u"Synth " + std::u16string(number.begin(), number.end());
            if (FAILED(rack->CreateSynth(&CLSID_TalvoBuiltInSynth, name.c_str(), nullptr, &AUDIO_SYNTH_KIND, 0x80000000,
                                         TRUE))) {
                why = "a synth was refused";
                return;
            }
        }
        run.program.main->ShowWindow(SW_SHOW);
        run.program.main->SendMessage(WM_COMMAND, CSynthRackViewFactory::GetViewKey(), 0);
        benchui::Pump();
        for (POSITION at = doc->GetFirstViewPosition(); at && !view;)
            view = dynamic_cast<CSynthRackView*>(doc->GetNextView(at));
        why = "no synth rack view";
        if (!view || view->CountStrips(TRUE) != kSynths) {
            view = nullptr;
            return;
        }
        if (CWnd* rackFrame = view->GetParentFrame()) rackFrame->MoveWindow(0, 0, 900, 700);
        benchui::Pump();
    }
};

std::unique_ptr<Scene> g_scene;
Scene& TheScene() {
    if (!g_scene) g_scene = std::make_unique<Scene>();
    return *g_scene;
}

void DrawAndFill(CSynthRackView* view, double* draw, double* fill) {
    RECT client{};
    view->GetClientRect(&client);
    HDC dc = ::GetDC(view->m_hWnd);
    CDC* cdc = CDC::FromHandle(dc);
    const auto t0 = Clock::now();
    view->OnDraw(cdc);
    const auto t1 = Clock::now();
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    const auto t2 = Clock::now();
    ::ReleaseDC(view->m_hWnd, dc);
    *draw += Seconds(t0, t1);
    *fill += Seconds(t1, t2);
}

// range 0: the top of the rack; 1: scrolled to its foot; 2: a row up or down before each frame.
void BM_SynthRackFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.view) return state.SkipWithError(scene.why.c_str());
    const int row = scene.view->RowHeight();
    scene.view->ScrollTo(state.range(0) == 1 ? kSynths * row : 0);
    double draw = 0, fill = 0, unused = 0;
    DrawAndFill(scene.view, &unused, &unused);
    int frame = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) scene.view->ScrollTo((++frame % 2) * row);
        DrawAndFill(scene.view, &draw, &fill);
    }
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["frame_ms"] = draw / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? draw / fill : 0;
    state.counters["strips"] = scene.view->CountStrips(TRUE);
    if (state.range(0) == 2) return state.SetLabel("full redraw, no goal");
    state.counters["goal"] = kGoal;
    state.SetLabel(fill > 0 && draw / fill <= kGoal ? "goal met" : "goal missed");
}

}  // namespace

BENCHMARK(BM_SynthRackFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
