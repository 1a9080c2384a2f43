// The piano roll over a project of 256 tracks holding 100,000 notes, opened in the program's frame
// on the headless display, every track shown:
// - a full repaint of the note grid at 1, 96 and 960 pixels per quarter beside a plain fill of the
//   same pixels in the same run ("frame_ms", goal at most 16.7 ms; "ratio" the frame over the fill);
// - the hit test of one mouse move beside a plain loop over the same 100,000 notes;
// - the write-back of a drag of 10,000 notes beside a copy of the same events;
// - the controller pane's repaint of a track of 100,000 controller 7 events at 1 to 200 pixels per
//   quarter beside a plain fill of the same pixels ("frame_ms" within 16.7 ms, "ratio" the frame
//   over the fill: about one fill per pixel column is the aim);
// - the note inspector's idle collection over all 100,000 notes selected, which agree on
//   velocity, length and channel, beside a plain loop reading the same events.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/ControllerPane.h"
#include "app/views/pianoroll/NoteInspector.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 256;
// 100,000 notes: the first track holds 10,240 of them (a long drag stays in one clip), the others
// 352 each.
constexpr int kLongTrackNotes = 10240;
constexpr int kNotesPerTrack = 352;
constexpr int NotesOf(int track) { return track == 0 ? kLongTrackNotes : kNotesPerTrack; }
constexpr int kPpq = 960;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A format 1 file: every track a note each quarter, an eighth long, keys climbing through five
// octaves from a start of its own.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(kTracks, kPpq);
    for (int t = 0; t < kTracks; ++t) {
        std::vector<unsigned char> body;
        for (int i = 0; i < NotesOf(t); ++i) {
            const unsigned char key = static_cast<unsigned char>(36 + (t + i) % 60);
            benchui::PutVarLen(&body, i == 0 ? 0 : kPpq / 2);
            body.insert(body.end(), {0x90, key, 100});
            benchui::PutVarLen(&body, kPpq / 2);
            body.insert(body.end(), {0x80, key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
    }
    return benchui::WriteFileBytes(path, f);
}

// The program's frame and project template in this process, the song open and a piano roll of
// all its tracks at 1200 x 800.
struct Scene {
    benchui::ProgramScene program;
    CPianoRollViewMDIFrame* frame = nullptr;
    CPianoRollView* grid = nullptr;
    CFenwirthDoc* doc = nullptr;
    std::string why;

    Scene() {
        // The piano roll's factory, as the program's neighbours give it.
        const bool open = program.Open("piano_roll_bench", [](const std::string& path) { return WriteSong(path); },
                                       [](CFenwirthApp& app) {
                                           app.ViewRegistry().Register(CPianoRollViewFactory::GetViewKey(),
                                                                       &PianoRollViewFactory());
                                       });
        why = program.why;
        if (!open) return;
        CMainFrame* main = program.main;
        main->SendMessage(WM_COMMAND, CPianoRollViewFactory::GetViewKey(), 0);
        benchui::Pump();
        frame = dynamic_cast<CPianoRollViewMDIFrame*>(main->MDIGetActive());
        why = "no piano roll window became active";
        if (!frame) return;
        main->ShowWindow(SW_SHOW);
        why = "the piano roll has no document";
        doc = frame->GetDocument();
        if (!doc) return;
        CSeq* seq = doc->GetSeq();
        std::vector<LONG> all;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) all.push_back(seq->TrackIndexToId(i));
        frame->SetShownTracks(all);
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        grid = frame->GetPianoRollView();
        why = "shown tracks: " + std::to_string(frame->GetShownTracks().size()) + (grid ? "" : ", no note grid");
    }
    bool ok() const { return grid && frame && int(frame->GetShownTracks().size()) == kTracks; }

    // Every note of the shown tracks: (clip, index, event).
    struct Note {
        CStream* stream;
        LONG index;
        CEvent event;
    };
    std::vector<Note> Notes() const {
        std::vector<Note> out;
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrackById(seq->TrackIndexToId(i), &track)) || !track) continue;
            for (LONG c = 0; c < track->GetClipCount(); ++c) {
                CStream* clip = track->GetClipAt(c);
                for (LONG k = 0; k < clip->GetEventCount(); ++k) {
                    CEvent e;
                    clip->GetAbsoluteEvent(&e, k);
                    if (e.GetKind() == EventKind::NOTE) out.push_back({clip, k, e});
                }
            }
        }
        return out;
    }
};

// Made in main and gone before it returns: the window system's queues end with the thread.
std::unique_ptr<Scene> g_scene;
Scene& TheScene() { return *g_scene; }

// Each step: the grid scrolled on (wrapping short of the span's end), the window repainted whole,
// then the reference, the same pixels filled once. The counters name the area by its key.
void TimeFramesBesideFill(benchmark::State& state, CPianoRollView* grid, CWnd* window, LONG span, LONG stepDivisor,
                          const char* areaKey) {
    RECT rc;
    window->GetClientRect(&rc);
    double frames = 0, fills = 0;
    LONG origin = 0;
    for (auto _ : state) {
        origin = (origin + span / stepDivisor) % (span / 2);
        const auto t0 = Clock::now();
        grid->SetOriginTicks(origin);
        window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(window->m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(window->m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["px_per_quarter"] = double(state.range(0));
    state.counters[areaKey] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    state.counters["frame_ms"] = frames / n * 1e3;
    state.counters["fill_ms"] = fills / n * 1e3;
    state.counters["ratio"] = fills > 0 ? frames / fills : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, frames / n * 1e3 <= kFrameGoalMs);
}

void BM_NoteGridFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok()) {
        state.SkipWithError("no piano roll of 256 tracks");
        return;
    }
    CPianoRollView* grid = scene.grid;
    grid->SetZoom(static_cast<LONG>(state.range(0)));
    grid->SetTopRow(127 - 96);
    // A frame scrolled on by a fifth of where all the tracks hold notes.
    TimeFramesBesideFill(state, grid, grid, LONG(kNotesPerTrack) * kPpq, 5, "grid_px");
}

void BM_NoteHitTest(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok()) {
        state.SkipWithError("no piano roll of 256 tracks");
        return;
    }
    CPianoRollView* grid = scene.grid;
    grid->SetZoom(96);
    grid->SetTopRow(127 - 96);
    grid->SetOriginTicks(0);
    const std::vector<Scene::Note> notes = scene.Notes();
    struct Plain {
        LONGLONG start;
        LONG duration;
        int key;
    };
    std::vector<Plain> plain;
    plain.reserve(notes.size());
    for (const auto& n : notes)
        plain.push_back({n.event.GetFixedTicks() >> 16, LONG(n.event.GetDurationTicks()), n.event.GetKey()});
    RECT rc;
    grid->GetClientRect(&rc);
    double hits = 0, loops = 0;
    int x = 0, y = 0, found = 0;
    for (auto _ : state) {
        // A mouse move: somewhere else on the grid each time.
        x = (x + 37) % std::max<LONG>(1, rc.right);
        y = (y + 23) % std::max<LONG>(1, rc.bottom);
        const auto t0 = Clock::now();
        NoteRef ref;
        found += grid->HitTestNote(x, y, &ref) ? 1 : 0;
        const auto t1 = Clock::now();
        // The reference: one pass over the same notes asking the same question.
        const int key = grid->YToKey(y);
        const LONG ticks = grid->ClientXToTicks(x);
        int any = 0;
        for (auto p = plain.rbegin(); p != plain.rend(); ++p)
            if (p->key == key && p->start <= ticks && ticks < p->start + p->duration) {
                any = 1;
                break;
            }
        benchmark::DoNotOptimize(any);
        const auto t2 = Clock::now();
        hits += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(found);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["notes"] = double(notes.size());
    state.counters["hit_us"] = hits / n * 1e6;
    state.counters["loop_us"] = loops / n * 1e6;
    // The loop over the ratio: near 1 or above is as cheap as the plain loop.
    benchgoal::Report(state, hits > 0 ? loops / hits : 0, 0.1);
}

void BM_CommitDrag(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok()) {
        state.SkipWithError("no piano roll of 256 tracks");
        return;
    }
    // The notes of the first track (one clip), or the same count taken evenly from all tracks.
    const size_t count = static_cast<size_t>(state.range(0));
    const bool oneClip = state.range(1) != 0;
    // In place: only the velocities change (a velocity line), so nothing moves in time.
    const bool inPlace = state.range(2) != 0;
    const std::vector<Scene::Note> all = scene.Notes();
    std::vector<Scene::Note> notes;
    if (oneClip) {
        for (const auto& n : all)
            if (n.stream == all.front().stream && notes.size() < count) notes.push_back(n);
    } else {
        for (size_t i = 0; i < all.size() && notes.size() < count; i += all.size() / count) notes.push_back(all[i]);
    }
    if (notes.size() < count) {
        state.SkipWithError("too few notes");
        return;
    }
    CNoteToolSelect tool(scene.grid);
    CUndoHistory& undo = scene.doc->GetUndoHistory();
    double commits = 0, copies = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        tool.ClearHits();
        for (const auto& n : notes) tool.AddHit(n.stream, n.index, n.event);
        for (CEventHit& h : tool.m_hits) {
            if (inPlace) {
                h.evWorking.SetData2(h.evBefore.GetVelocity() == 40 ? 41 : 40);
                continue;
            }
            h.evWorking.SetTicks(static_cast<LONG>(h.evBefore.GetFixedTicks() >> 16) + kPpq / 4);
            h.evWorking.SetKey(h.evBefore.GetKey() + 1);
        }
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const HRESULT hr = tool.CommitDrag(FALSE, 17947);
        const auto t1 = Clock::now();
        // The reference: the same events copied once.
        std::vector<CEvent> copy;
        copy.reserve(count);
        for (const CEventHit& h : tool.m_hits) copy.push_back(h.evWorking);
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = Clock::now();
        state.PauseTiming();
        if (hr != S_OK || !undo.Undo()) failed = true;
        state.ResumeTiming();
        commits += Seconds(t0, t1);
        copies += Seconds(t1, t2);
        if (failed) break;
    }
    if (failed) {
        state.SkipWithError("the drag was not written back or not undone");
        return;
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["notes"] = double(count);
    state.counters["one_clip"] = oneClip ? 1 : 0;
    state.counters["in_place"] = inPlace ? 1 : 0;
    state.counters["commit_ms"] = commits / n * 1e3;
    state.counters["copy_ms"] = copies / n * 1e3;
    state.counters["ratio"] = copies > 0 ? commits / copies : 0;
    state.counters["per_note_us"] = commits / n / double(count) * 1e6;
}

constexpr int kControllerEvents = 100000;

// Controller 7 every 24 ticks on the first track, in a clip of its own, once; the pane shown
// with that kind on the first track.
CControllerView* ControllerPane(Scene& scene) {
    static bool added = false;
    CSeq* seq = scene.doc->GetSeq();
    const LONG id = seq->TrackIndexToId(0);
    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(id, &track)) || !track || track->GetClipCount() < 1) return nullptr;
    if (!added) {
        CStream* clip = track->GetClipAt(0);
        for (int i = 0; i < kControllerEvents; ++i) {
            CEvent e(EventKind::CONTROL, 7, (i * 7) % 128);
            e.SetTicks(static_cast<LONG>(i) * 24);
            if (!clip->AppendEvent(e)) return nullptr;
        }
        added = true;
    }
    scene.frame->SetCurrentTrack(id);
    scene.frame->ShowControllerPane(TRUE);
    scene.frame->SetControllerSpec(ControllerSpec{3, 7, -1, 1});
    benchui::Pump();
    return scene.frame->GetControllerView();
}

void BM_ControllerPaneFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    CControllerView* pane = scene.ok() ? ControllerPane(scene) : nullptr;
    if (!pane) {
        state.SkipWithError("no controller pane over a piano roll of 256 tracks");
        return;
    }
    CPianoRollView* grid = scene.grid;
    grid->SetZoom(static_cast<LONG>(state.range(0)));
    TimeFramesBesideFill(state, grid, pane, LONG(kControllerEvents) * 24, 7, "pane_px");
}

void BM_InspectorCollect(benchmark::State& state) {
    Scene& scene = TheScene();
    CTrkEvtSelection* sel = scene.ok() ? scene.doc->GetSelection() : nullptr;
    if (!sel) {
        state.SkipWithError("no piano roll of 256 tracks");
        return;
    }
    const std::vector<Scene::Note> notes = scene.Notes();
    sel->Clear();
    for (const Scene::Note& note : notes) sel->SelectEvent(note.stream, note.index);
    double collects = 0, loops = 0;
    bool agreed = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        NoteInspectorValues values;
        CollectNoteInspectorValues(sel, &values);
        const auto t1 = Clock::now();
        // The reference: every selected event read once and its fields compared.
        LONG velocity = -1, length = -1, channel = -1;
        bool same = true;
        for (const Scene::Note& note : notes) {
            CEvent e;
            note.stream->GetAbsoluteEvent(&e, note.index);
            if (velocity < 0) {
                velocity = e.GetVelocity();
                length = static_cast<LONG>(e.GetDurationTicks());
                channel = e.GetChannel();
            }
            same = same && e.GetVelocity() == velocity && LONG(e.GetDurationTicks()) == length && e.GetChannel() == channel;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(same);
        agreed = agreed && !values.IsMixed(InspectorField::kVelocity) && !values.IsMixed(InspectorField::kDuration) &&
                 !values.IsMixed(InspectorField::kChannel);
        collects += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    sel->Clear();
    if (!agreed) {
        state.SkipWithError("the inspector saw notes that disagree");
        return;
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["notes"] = double(notes.size());
    state.counters["collect_ms"] = collects / n * 1e3;
    state.counters["loop_ms"] = loops / n * 1e3;
    state.counters["ratio"] = loops > 0 ? collects / loops : 0;
}

}  // namespace

BENCHMARK(BM_NoteGridFrame)->Arg(1)->Arg(96)->Arg(960)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteHitTest)->Unit(benchmark::kMicrosecond);
// 1,000 beside 10,000 notes, in one clip and spread over all, moved in time or changed in place,
// shows whether the write-back grows faster than the notes ("per_note_us" should stay level).
BENCHMARK(BM_CommitDrag)
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1}})
    ->ArgNames({"notes", "one_clip", "in_place"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_ControllerPaneFrame)->Arg(1)->Arg(10)->Arg(96)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectorCollect)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "piano roll: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
