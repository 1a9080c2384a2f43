// Track strips in the program's track window on the headless display, on an open audio engine.
// First 64 audio strips painted whole (value bars, selectors, send rows, effects bin and meter),
// the strips in sight in turn, beside a plain fill of the same pixels in the same run ("frame_ms",
// goal at most 16.7 ms, one frame at 60 Hz; "ratio" the paint over the fill). Then the schedule
// tick's meter refresh over 256 audio strips, each strip's meter read as the tick reads the
// strips in sight, beside the tick's 50 ms period ("ratio": the period over the tick). Last 64
// MIDI strips painted whole (value bars, selectors, offset boxes, snap-to-scale group) the same
// way beside the same fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPainted = 64, kTicked = 256;
constexpr double kFrameGoalMs = 16.7, kTickPeriodMs = 50.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"audio_strip_bench"};
    CTrackView* pane = nullptr;
    std::vector<CTVStripBase*> audio, shown, midiShown;
    std::string why;

    Scene() {
        if (!run.Open("audio_strip_bench")) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
        why = "no track window";
        if (!doc) return;
        int made = 0, midi = 0;
        while (made < kTicked && SUCCEEDED(doc->InsertNewTrack(-1, TRUE))) ++made;
        while (midi < kPainted && SUCCEEDED(doc->InsertNewTrack(-1, FALSE))) ++midi;
        program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 1000);
        benchui::Pump();
        pane = frame->GetTrackView();
        why = "no track pane";
        if (!pane) return;
        pane->RebuildStrips();
        benchui::Pump();
        pane->SetTopStrip(0);
        pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
        benchui::Pump();
        for (CTVStripBase* s : pane->GetStrips()) {
            if (!s || s->GetStripKind() != kStripAudioTrack) continue;
            audio.push_back(s);
            if (s->GetSafeHwnd() && s->IsWindowVisible()) shown.push_back(s);
        }
        why = std::to_string(made) + " audio tracks made, " + std::to_string(pane->GetStrips().size()) + " strips, " +
              std::to_string(audio.size()) + " audio strips, " + std::to_string(shown.size()) + " in sight";
        // The MIDI strips in sight once the first of those made (after the audio ones) is the top one.
        const std::vector<CTVStripBase*>& all = pane->GetStrips();
        const auto lastAudio = std::find_if(all.rbegin(), all.rend(),
                                            [](CTVStripBase* s) { return s && s->GetStripKind() == kStripAudioTrack; });
        const auto firstMidi = std::find_if(lastAudio.base(), all.end(),
                                            [](CTVStripBase* s) { return s && s->GetStripKind() == kStripMidiTrack; });
        if (firstMidi == all.end()) return;
        pane->SetTopStrip(int(firstMidi - all.begin()));
        pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
        benchui::Pump();
        for (CTVStripBase* s : pane->GetStrips())
            if (s && s->GetStripKind() == kStripMidiTrack && s->GetSafeHwnd() && s->IsWindowVisible()) midiShown.push_back(s);
        why += ", " + std::to_string(midi) + " MIDI tracks made, " + std::to_string(midiShown.size()) + " in sight";
        pane->SetTopStrip(0);
        pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
        benchui::Pump();
    }
    bool ok() const { return pane && int(audio.size()) >= kTicked && !shown.empty(); }
};

Scene* g_scene = nullptr;

// kPainted strips of those in sight painted whole, in turn, beside a fill of their pixels.
void PaintBesideFill(benchmark::State& state, const std::vector<CTVStripBase*>& shown) {
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double paint = 0, fill = 0, pixels = 0;
    std::vector<CTVStripBase*> painted;
    for (int i = 0; i < kPainted; ++i) painted.push_back(shown[size_t(i) % shown.size()]);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (CTVStripBase* s : painted) s->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        pixels = benchui::FillClientAreas(painted, brush);
        const auto t2 = Clock::now();
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    ::DeleteObject(brush);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["strips"] = kPainted;
    state.counters["in_sight"] = double(shown.size());
    state.counters["strip_px"] = pixels;
    state.counters["frame_ms"] = paint / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, paint / n * 1e3 <= kFrameGoalMs);
}

void BM_PaintAudioStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no track window with audio strips: " + scene.why).c_str());
    PaintBesideFill(state, scene.shown);
}

// The MIDI strips come into sight for the run and the pane goes back to its top after it.
void BM_PaintMidiStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok() || scene.midiShown.empty())
        return state.SkipWithError(("no track window with MIDI strips: " + scene.why).c_str());
    const std::vector<CTVStripBase*>& all = scene.pane->GetStrips();
    const auto first = std::find(all.begin(), all.end(), scene.midiShown.front());
    scene.pane->SetTopStrip(int(first - all.begin()));
    scene.pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
    benchui::Pump();
    PaintBesideFill(state, scene.midiShown);
    scene.pane->SetTopStrip(0);
    scene.pane->RecalcLayout(FALSE, 0, FALSE, FALSE);
    benchui::Pump();
}

void BM_ScheduleTickOverAudioStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no track window with audio strips: " + scene.why).c_str());
    double tick = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // What the tick does for each strip in sight, for every one of them.
        {
            std::lock_guard<std::recursive_mutex> hold(scene.pane->StripLock());
            for (int i = 0; i < kTicked; ++i) scene.audio[size_t(i)]->RefreshMeters();
        }
        tick += Seconds(t0, Clock::now());
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const double ms = tick / n * 1e3;
    state.counters["strips"] = kTicked;
    state.counters["tick_ms"] = ms;
    state.counters["period_ms"] = kTickPeriodMs;
    benchgoal::Report(state, ms > 0 ? kTickPeriodMs / ms : 0, 1.0);
}

}  // namespace

BENCHMARK(BM_PaintAudioStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScheduleTickOverAudioStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintMidiStrips)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
