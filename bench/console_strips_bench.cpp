// The console of a project of 256 audio tracks (and the song's MIDI track), in the program on the
// headless display with an open audio engine, the console wide enough for every track strip:
// - the track pane's strip rebuild, every strip made anew (as when the console opens) or every
//   strip kept (as after a track-rows hint), with the paint that follows;
// - one meter tick over the 256 audio strips with moving levels: the schedule thread's poll of
//   every strip in sight and the UI thread's draw of what it read;
// both beside a plain fill of the same strips' pixels in the same run ("frame_ms", goal at most
// 16.7 ms, one frame at 60 Hz; "ratio" over the fill);
// - a full relayout of those strips, placed and laid out again and painted, beside the same fill;
// - the same rebuild anew in a console a screen wide (1920 pixels), where only the strips in sight
//   and near it are made, beside the fill of the strips in sight.
// Then the track window's inspector following a change of current track (its strip made anew for
// the new track and painted), beside the same change with the inspector hidden, what the rest of
// the program takes ("ratio": shown over hidden, "inspector_ms" the difference, goal: the change
// within 16.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerAudioTrackStrip.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerInspectorFrame.h"
#include "app/views/console/MixerInspectorView.h"
#include "app/views/console/MixerViewFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchConsole.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/user/Window.h"
#include "tests/ui/meters/FakeMeter.h"
#include "ui/meters/NWBarMeter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAudioTracks = 256;
constexpr double kFrameGoalMs = 16.7;
// The document hint of a changed track list, on which the track pane rebuilds its strips.
constexpr LPARAM kTrackRowsHint = 20;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

class MovingMeter final : public metertest::FakeMeter {
public:
    MovingMeter() { channels = 2; }
};

struct Scene {
    // Before the program: the strips' meters hold them until the strips go.
    std::vector<MovingMeter> clients = std::vector<MovingMeter>(kAudioTracks);
    benchui::AudioProgram run{"console_strips_bench"};
    CTrackViewFrame* trackFrame = nullptr;
    CMixerViewFrame* console = nullptr;
    CMixerBaseView* tracks = nullptr;
    CMixerViewInspectorFrame* inspector = nullptr;
    CFenwirthDoc* doc = nullptr;
    LONG audioTrack = -1, midiTrack = -1;
    std::string why;

    Scene() {
        if (!run.Open("console_strips_bench", benchui::RegisterConsole)) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        trackFrame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        doc = trackFrame ? trackFrame->GetProjectDocument() : nullptr;
        why = "no track window";
        if (!doc) return;
        int made = 0;
        while (made < kAudioTracks && SUCCEEDED(doc->InsertNewTrack(-1, TRUE))) ++made;
        why = std::to_string(made) + " audio tracks made";
        if (made < kAudioTracks) return;
        for (LONG i = 0; i < doc->GetSeq()->GetTrackCount(FALSE); ++i) {
            CTrack* t = doc->GetTrackAt(i);
            if (!t) continue;
            if (t->IsAudioTrack() && audioTrack < 0) audioTrack = t->GetId();
            if (!t->IsAudioTrack() && midiTrack < 0) midiTrack = t->GetId();
        }
        program.main->ShowWindow(SW_SHOW);
        trackFrame->ShowWindow(SW_SHOW);
        trackFrame->MoveWindow(0, 0, 1200, 1000);
        inspector = trackFrame->GetInspector();
        if (inspector && !inspector->IsShown()) {
            inspector->SetShown(TRUE);
            trackFrame->RecalcLayout();
        }
        benchui::Pump();
        console = benchui::OpenConsole(program);
        why = "no console";
        if (!console) return;
        tracks = console->GetPane(0);
        if (!tracks) return;
        // Wide enough for every track strip beside the buses and the mains, the track column
        // taking them all as a drag of its bar would give it.
        const int width = tracks->TotalShownWidth();
        SetTrackColumn(width + 1200, width);
        why = std::to_string(AudioStrips().size()) + " audio strips, " + std::to_string(OnScreen().size()) +
              " strips in sight";
    }
    // The console frame's width and its track column's, laid out.
    void SetTrackColumn(int frameWidth, int columnWidth) {
        console->GetFrame()->MoveWindow(0, 0, frameWidth, 1000);
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(tracks->GetParent())) {
            splitter->SetColumnInfo(CMixerViewFrame::kColumnTracks, columnWidth, 20);
            splitter->RecalcLayout();
        }
        benchui::Pump();
        tracks->LayoutAndUpdateScroll();
        benchui::Pump();
    }
    std::vector<CMixerAudioTrackStrip*> AudioStrips() const {
        std::vector<CMixerAudioTrackStrip*> out;
        if (tracks)
            for (CMixerBaseStrip* s : tracks->GetStrips())
                if (auto* a = dynamic_cast<CMixerAudioTrackStrip*>(s)) out.push_back(a);
        return out;
    }
    std::vector<CMixerBaseStrip*> OnScreen() const {
        std::vector<CMixerBaseStrip*> out;
        if (tracks)
            for (CMixerBaseStrip* s : tracks->GetStrips())
                if (s->GetSafeHwnd() && tracks->IsStripOnScreen(s)) out.push_back(s);
        return out;
    }
    bool ok() const { return tracks && int(AudioStrips().size()) >= kAudioTracks; }
};

Scene* g_scene = nullptr;

// A plain fill of the strips' own pixels: seconds taken, the pixels filled in *pixels.
double FillStrips(const std::vector<CMixerBaseStrip*>& strips, HBRUSH brush, double* pixels) {
    const auto t0 = Clock::now();
    *pixels = benchui::FillClientAreas(strips, brush);
    return Seconds(t0, Clock::now());
}

// Argument 0: every strip made anew; 1: every strip kept.
void BM_RebuildTrackStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no console of 256 audio strips: " + scene.why).c_str());
    const bool anew = state.range(0) == 0;
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double rebuild = 0, fill = 0, pixels = 0;
    HRESULT built = S_OK;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (anew) {
            scene.tracks->DestroyAllStrips();
            built = scene.tracks->BuildStrips();
        } else {
            scene.tracks->OnUpdate(nullptr, kTrackRowsHint, nullptr);
        }
        scene.tracks->UpdateWindow();
        benchui::Pump();
        const auto t1 = Clock::now();
        rebuild += Seconds(t0, t1);
        fill += FillStrips(scene.OnScreen(), brush, &pixels);
        if (FAILED(built)) break;
    }
    ::DeleteObject(brush);
    if (FAILED(built)) return state.SkipWithError("the track pane could not build its strips");
    state.counters["strips"] = double(scene.tracks->GetStrips().size());
    state.counters["in_sight"] = double(scene.OnScreen().size());
    state.counters["strip_px"] = pixels;
    benchgoal::ReportFrame(state, rebuild, fill, kFrameGoalMs);
}

// The rebuild anew with the console a screen wide, the track column taking most of it: the strips
// in sight and within the pane's margin are made, the others laid out by their widths.
void BM_RebuildTrackStripsOnAScreen(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no console of 256 audio strips: " + scene.why).c_str());
    const int fullWidth = scene.tracks->TotalShownWidth();
    scene.SetTrackColumn(1920, 1400);
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double rebuild = 0, fill = 0, pixels = 0;
    HRESULT built = S_OK;
    size_t made = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.tracks->DestroyAllStrips();
        built = scene.tracks->BuildStrips();
        scene.tracks->UpdateWindow();
        benchui::Pump();
        rebuild += Seconds(t0, Clock::now());
        fill += FillStrips(scene.OnScreen(), brush, &pixels);
        if (FAILED(built)) break;
    }
    ::DeleteObject(brush);
    for (CMixerBaseStrip* s : scene.tracks->GetStrips())
        if (s->GetSafeHwnd()) ++made;
    state.counters["strips"] = double(scene.tracks->GetStrips().size());
    state.counters["made"] = double(made);
    state.counters["in_sight"] = double(scene.OnScreen().size());
    state.counters["strip_px"] = pixels;
    // The other benchmarks' console again, every strip in sight.
    scene.SetTrackColumn(fullWidth + 1200, fullWidth);
    if (FAILED(built)) return state.SkipWithError("the track pane could not build its strips");
    benchgoal::ReportFrame(state, rebuild, fill, kFrameGoalMs);
}

// A full relayout of the track pane's strips as a resize of the console gives it: every strip
// placed again and its controls laid out anew, then painted, beside a plain fill of the same
// pixels (the synthetic strips of console_tick_bench hold a meter alone; these are the program's).
void BM_RelayoutTrackStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no console of 256 audio strips: " + scene.why).c_str());
    const std::vector<CMixerBaseStrip*> shown = scene.OnScreen();
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double relayout = 0, fill = 0, pixels = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.tracks->LayoutStrips(TRUE);
        // Placed where they stood, the windows would not repaint by themselves.
        for (CMixerBaseStrip* s : shown) {
            s->Invalidate();
            s->UpdateWindow();
        }
        benchui::Pump();
        relayout += Seconds(t0, Clock::now());
        fill += FillStrips(shown, brush, &pixels);
    }
    ::DeleteObject(brush);
    state.counters["strips"] = double(scene.tracks->GetStrips().size());
    state.counters["in_sight"] = double(shown.size());
    state.counters["strip_px"] = pixels;
    benchgoal::ReportFrame(state, relayout, fill, kFrameGoalMs);
}

void BM_MeterTickOverAudioStrips(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) return state.SkipWithError(("no console of 256 audio strips: " + scene.why).c_str());
    CMixerBaseView& pane = *scene.tracks;
    const std::vector<CMixerAudioTrackStrip*> audio = scene.AudioStrips();
    // The benchmark ticks in place of the schedule thread, whose own tick would sample the same
    // meters at the same time.
    pane.StopMeterTimer();
    for (size_t i = 0; i < audio.size() && i < scene.clients.size(); ++i)
        if (CNWVertBarVUMeter* meter = audio[i]->GetMeter()) meter->SetMeter(&scene.clients[i]);
    const std::vector<CMixerBaseStrip*> shown = scene.OnScreen();
    HBRUSH brush = ::CreateSolidBrush(RGB(200, 200, 200));
    double poll = 0, draw = 0, fill = 0, pixels = 0;
    int step = 0, readsBefore = 0, readsAfter = 0;
    for (const MovingMeter& c : scene.clients) readsBefore += c.levelReads;
    for (auto _ : state) {
        ++step;
        for (size_t i = 0; i < scene.clients.size(); ++i)
            scene.clients[i].SetAll(-40.0f + float((step * 7 + int(i)) % 37));
        const auto t0 = Clock::now();
        // What the schedule thread's tick does: the strips in sight sampled under the strip lock,
        // which it only tries.
        if (pane.StripLock().TryLock()) {
            for (CMixerBaseStrip* s : pane.GetStrips())
                if (pane.IsStripOnScreen(s)) s->OnScheduledTick();
            pane.StripLock().Unlock();
        }
        const auto t1 = Clock::now();
        pane.DrawMeterSamples();
        for (CMixerBaseStrip* s : shown) s->UpdateWindow();
        benchui::Pump();
        const auto t2 = Clock::now();
        poll += Seconds(t0, t1);
        draw += Seconds(t1, t2);
        fill += FillStrips(shown, brush, &pixels);
    }
    ::DeleteObject(brush);
    for (const MovingMeter& c : scene.clients) readsAfter += c.levelReads;
    // The graph's own clients again, and the schedule thread's tick.
    for (CMixerAudioTrackStrip* s : audio) s->SetMeterActive(TRUE);
    pane.StartMeterTimer();
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const int sampled = readsAfter - readsBefore;
    if (sampled < kAudioTracks * int(n))
        return state.SkipWithError(("the tick read " + std::to_string(sampled) + " meters, not " +
                                    std::to_string(kAudioTracks) + " a tick: " + scene.why)
                                       .c_str());
    state.counters["strips"] = double(audio.size());
    state.counters["reads_per_tick"] = double(sampled) / n;
    state.counters["poll_us"] = poll / n * 1e6;
    state.counters["draw_ms"] = draw / n * 1e3;
    state.counters["strip_px"] = pixels;
    benchgoal::ReportFrame(state, poll + draw, fill, kFrameGoalMs);
}

// The current track between an audio track and the MIDI track: shown, the inspector makes the new
// track's strip; hidden, it follows nothing.
void BM_InspectorFollowsTheCurrentTrack(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok() || !scene.inspector || scene.audioTrack < 0 || scene.midiTrack < 0)
        return state.SkipWithError(("no inspector over audio and MIDI tracks: " + scene.why).c_str());
    CMixerViewInspectorFrame& inspector = *scene.inspector;
    CMixerInspectorView* view = inspector.GetInspectorView();
    if (!view) return state.SkipWithError("the inspector has no pane");
    double shown = 0, hidden = 0;
    int followed = 0, turn = 0;
    auto change = [&] {
        const LONG to = (++turn % 2) ? scene.audioTrack : scene.midiTrack;
        const auto t0 = Clock::now();
        scene.doc->SetCurrentTrack(to, TRUE);
        benchui::Pump();
        return std::make_pair(to, Seconds(t0, Clock::now()));
    };
    for (auto _ : state) {
        const auto [to, took] = change();
        shown += took;
        if (view->GetStrips().size() == 1 && view->GetStrips().front()->GetId() == int(to)) ++followed;
        state.PauseTiming();
        inspector.SetShown(FALSE);
        scene.trackFrame->RecalcLayout();
        benchui::Pump();
        state.ResumeTiming();
        hidden += change().second;
        state.PauseTiming();
        inspector.SetShown(TRUE);
        scene.trackFrame->RecalcLayout();
        benchui::Pump();
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    if (followed < int(n)) return state.SkipWithError("the inspector did not follow the current track");
    state.counters["switch_ms"] = shown / n * 1e3;
    state.counters["hidden_ms"] = hidden / n * 1e3;
    state.counters["inspector_ms"] = (shown - hidden) / n * 1e3;
    state.counters["ratio"] = hidden > 0 ? shown / hidden : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, shown / n * 1e3 <= kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_RebuildTrackStrips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayoutTrackStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterTickOverAudioStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectorFollowsTheCurrentTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTrackStripsOnAScreen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
