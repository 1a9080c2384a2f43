// The fade tool of the program's clips pane dragging the fade-out of 20 selected audio clips (a
// 4-second tone imported on 20 tracks, the engine open on the virtual sound card): each frame is
// a move of the pointer, which sets the dragged fade on every clip, and the pane's repaint,
// beside a plain fill of the same pixels in the same run ("frame_ms", goal at most 16.7 ms, one
// frame at 60 Hz; "ratio" the frame over the fill).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsFadeTool.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/user/Window.h"
#include "platform/win/NativePath.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves three checks: the number of tracks the tone is imported on, the exact number of audio
// clips the scene must find, and the number of clips that must carry a fade at the end.
constexpr int kClips = 20;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A 4-second 1000 Hz tone, mono, 16 bits at 44.1 kHz.
bool WriteTone(const std::string& path) {
    constexpr uint32_t kRate = 44100, kFrames = 4 * kRate;
    // These helpers write a value's bytes in memory order, which matches the wave file's
    // little-endian fields on a little-endian host.
    auto put32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The size counts what follows this field: 36 bytes of headers and 4 x 44,100 = 176,400
    // samples of 2 bytes, so 36 + 352,800 = 352,836.
    put32(out, 36 + kFrames * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, kFrames * 2);
    for (uint32_t i = 0; i < kFrames; ++i)
        put16(out, uint16_t(int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * i / kRate)))));
    // A stream keeps its failed state, so this one test covers the opening and the writes before
    // it.
    return bool(out);
}

struct Scene {
    benchui::AudioProgram run{"clip_fade_bench"};
    CClipsView* clips = nullptr;
    CFadeTool* fade = nullptr;
    std::vector<CStream*> chosen;
    // Declared after run, so destroyed before it: the import records go while the program is still
    // open.
    std::vector<std::unique_ptr<CUndoComposite>> imports;
    std::string why;

    // Each step stores its failure text in why before it is tried, so an early return leaves the
    // right reason behind. why is not empty after success either; ok() is the test to use.
    Scene() {
        if (!run.Open("clip_fade_bench")) {
            why = run.why;
            return;
        }
        benchui::ProgramScene& program = run.program;
        auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
        // A null frame or document carries through to seq, so the single test below vouches for
        // all three pointers.
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        why = "no track window";
        if (!seq) return;
        const std::string tone = run.settings.home + "/tone.wav";
        why = "no tone";
        if (!WriteTone(tone)) return;
        const std::u16string path = TalvoWidePath(tone);
        why = "the import failed";
        if (!benchui::ImportOnNewTracks(seq, path, kClips, &imports)) return;
        program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 1000);
        benchui::Pump();
        CTrackView* pane = frame->GetTrackView();
        clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
        why = "no clips pane";
        if (!pane || !clips) return;
        // The tracks were added straight to the project, so the strips are made again and scrolled
        // to the top before any row or clip rectangle is asked for.
        pane->RebuildStrips();
        pane->SetTopStrip(0);
        benchui::Pump();
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || !t->IsAudioTrack()) continue;
            for (LONG c = 0; c < t->GetClipCount(); ++c) {
                chosen.push_back(t->GetClipAt(c));
                clips->SelectWithLinked(sel, chosen.back(), TRUE);
            }
        }
        fade = dynamic_cast<CFadeTool*>(clips->GetTool(CMouseTool::kFade));
        why = std::to_string(chosen.size()) + " audio clips, " + (fade ? "a fade tool" : "no fade tool");
    }
    // The count must match exactly: a missing clip or an extra audio clip in the project both fail
    // the scene.
    bool ok() const { return fade && int(chosen.size()) == kClips; }
};

void BM_FadeDragFrameOf20Clips(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) return state.SkipWithError(scene.why.c_str());
    CClipsView* clips = scene.clips;
    const LONG row = clips->TrackIdToRowIndex(scene.chosen[0]->GetTrack()->GetId());
    RECT clip{};
    // At the least height of 8 the top quarter is 2 pixels, so clip.top + 1 still falls in it. At
    // the least width of 40 the span below is 30, and the pointer stays within 33 pixels of the
    // right edge, inside the clip.
    if (!clips->GetClipRect(row, scene.chosen[0], &clip) || clip.right - clip.left < 40 || clip.bottom - clip.top < 8)
        return state.SkipWithError("the first clip is not in sight at a size to drag");
    // The fade-out handle: the clip's last pixels in its top quarter while it has no fade-out.
    const LONG y = clip.top + 1;
    // Pressed once, outside the timing; the drag stays open through the whole loop, so a frame
    // holds only the move and the repaint.
    if (!scene.fade->OnLButtonDown(clips, MK_LBUTTON, clip.right - 2, y) || scene.fade->GetDrag() != 2)
        return state.SkipWithError("no fade-out drag at the handle");
    RECT rc;
    clips->GetClientRect(&rc);
    HDC dc = ::GetDC(clips->m_hWnd);
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    const LONG span = std::max<LONG>(8, (clip.right - clip.left) * 3 / 4);
    double frames = 0, fills = 0;
    LONG step = 0;
    for (auto _ : state) {
        // The span is at least 30, so a step of 7 gives every frame a pointer position other than
        // the last one. For a clip 400 pixels wide the span is 300, and x runs from right - 4 down
        // to right - 303.
        step = (step + 7) % span;
        const auto t0 = Clock::now();
        scene.fade->OnMouseMove(clips, MK_LBUTTON, clip.right - 4 - step, y);
        clips->PaintInto(dc, rc);
        const auto t1 = Clock::now();
        FillRect(dc, &rc, brush);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    // Every clip took the dragged fade.
    LONG faded = 0;
    // Read before the drag is cancelled, so the count shows what the moves left on the clips. A
    // clip that yields no interface or no lengths counts as not faded and fails the run.
    for (CStream* s : scene.chosen) {
        IClip* c = nullptr;
        LONG in = 0, out = 0;
        if (SUCCEEDED(s->GetClip(&c)) && c) {
            if (SUCCEEDED(c->GetFadeLengths(&in, &out)) && out > 0) ++faded;
            c->Release();
        }
    }
    // The drag ends and the drawing objects are freed before the count is judged, so the failing
    // return below leaves nothing open.
    scene.fade->OnCancelMode(clips);
    DeleteObject(brush);
    ::ReleaseDC(clips->m_hWnd, dc);
    if (faded != kClips) return state.SkipWithError("not every selected clip took the fade");
    state.counters["clips"] = double(faded);
    // Both times are sums in seconds over all iterations, not values for one frame.
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}

}  // namespace

BENCHMARK(BM_FadeDragFrameOf20Clips)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
