// The console of a project of 64 audio tracks (and the song's MIDI track) opened from nothing in
// the program on the headless display with an open audio engine: the frame made, every strip built
// and laid out and the whole console painted, beside a plain fill of the console's pixels in the
// same run ("frame_ms" and "fill_ms" per opening, "ratio" the one over the other; goal: at most
// 10 times the fill and within 16.7 ms, one frame at 60 Hz). The console is closed between
// openings, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchConsole.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAudioTracks = 64;
constexpr double kFrameGoalMs = 16.7, kRatioGoal = 10.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"console_open_bench"};
    CFenwirthDoc* doc = nullptr;
    std::string why;

    Scene() {
        if (!run.Open("console_open_bench", benchui::RegisterConsole)) {
            why = run.why;
            return;
        }
        auto* trackFrame = dynamic_cast<CTrackViewFrame*>(run.program.main->MDIGetActive());
        doc = trackFrame ? trackFrame->GetProjectDocument() : nullptr;
        why = "no track window";
        if (!doc) return;
        int made = 0;
        while (made < kAudioTracks && SUCCEEDED(doc->InsertNewTrack(-1, TRUE))) ++made;
        why = std::to_string(made) + " audio tracks made";
        if (made < kAudioTracks) doc = nullptr;
        run.program.main->ShowWindow(SW_SHOW);
        benchui::Pump();
    }
};

Scene* g_scene = nullptr;

void BM_OpenConsoleOf64Tracks(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.doc) return state.SkipWithError(("no project of 64 audio tracks: " + scene.why).c_str());
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double open = 0, fill = 0, pixels = 0;
    bool opened = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CMixerViewFrame* console = benchui::OpenConsole(scene.run.program);
        if (!console || !console->GetFrame()) {
            opened = false;
            break;
        }
        console->GetFrame()->UpdateWindow();
        benchui::Pump();
        const auto t1 = Clock::now();
        open += Seconds(t0, t1);
        // The frame keeps its own painting off its children; the fill covers its whole client all
        // the same.
        const std::vector<CWnd*> frame{console->GetFrame()};
        const DWORD clips = console->GetFrame()->GetStyle() & WS_CLIPCHILDREN;
        console->GetFrame()->ModifyStyle(clips, 0);
        const auto t2 = Clock::now();
        pixels = benchui::FillClientAreas(frame, brush);
        fill += Seconds(t2, Clock::now());
        console->GetFrame()->ModifyStyle(0, clips);
        state.PauseTiming();
        console->GetFrame()->SendMessage(WM_CLOSE, 0, 0);
        benchui::Pump();
        state.ResumeTiming();
    }
    ::DeleteObject(brush);
    if (!opened) return state.SkipWithError("the console did not open");
    state.counters["console_px"] = pixels;
    benchgoal::ReportFrame(state, open, fill, kFrameGoalMs);
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    const bool met = open / n * 1e3 <= kFrameGoalMs && state.counters["ratio"] <= kRatioGoal;
    state.counters["ratio_goal"] = kRatioGoal;
    benchgoal::Met(state, met);
}

}  // namespace

BENCHMARK(BM_OpenConsoleOf64Tracks)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
