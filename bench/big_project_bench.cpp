// What a user feels on a large project (bench/BenchBigProject.h: 256 tracks, 100,096 events, half
// MIDI, half audio clips drawn from their waveforms), each beside a plain fill or copy of the same
// pixels or data in the same run ("ratio" the work over the reference):
// - the track window's clip pane: a full repaint, a scroll of one page, a zoom step, each beside a
//   fill of the pane (goal: one frame, 16.7 ms);
// - the now line's step while playing, beside inverting one column of the pane (goal: one frame);
// - the piano roll's frame over the 128 MIDI tracks, beside a fill of the grid (goal: one frame);
// - a drag of 1,000 selected notes there: each step of the pointer and the release, beside a fill
//   of the grid (goal: one frame each);
// - a drag of 1,000 selected nodes of an envelope of 10,000 on an audio track's row of the clip
//   pane: each step of the pointer and the release, beside a fill of the pane (goal: one frame
//   each);
// - Quantize of 10,000 notes and its undo, each beside a copy of the same events (goal: one frame
//   each);
// - opening the project's native file in the program, up to its track window shown, beside reading
//   the same bytes from the disk (goal: one second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "bench/BenchBigProject.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "commands/StreamEditHold.h"
#include "commands/UndoHistory.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/BaseSeqCont.h"
#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "tests/model/ShapeSegments.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameGoalMs = 16.7;
constexpr int kQuantizedNotes = 10000;
constexpr double kOpenGoalMs = 1000.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Made in main and gone before it returns: the window system's queues end with the thread.
std::unique_ptr<benchbig::BigProject> g_project;

bool Ready(benchmark::State& state) {
    if (g_project && g_project->ok()) return true;
    state.SkipWithError(g_project ? g_project->why.c_str() : "no project");
    return false;
}

// The pane painted as a window paint does after step(), then the plain fill of the same pixels.
template <class Step>
void PaneFrames(benchmark::State& state, Step&& step) {
    benchbig::BigProject& p = *g_project;
    RECT rc;
    p.clips->GetClientRect(&rc);
    double paint = 0, fill = 0;
    for (auto _ : state) {
        HDC dc = ::GetDC(p.clips->m_hWnd);
        const auto t0 = Clock::now();
        step();
        p.clips->PaintInto(dc, rc);
        const auto t1 = Clock::now();
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        const auto t2 = Clock::now();
        ::ReleaseDC(p.clips->m_hWnd, dc);
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    state.counters["events"] = double(p.events);
    state.counters["pane_px"] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    benchgoal::ReportFrame(state, paint, fill, kFrameGoalMs);
}

void BM_BigProjectFullRepaint(benchmark::State& state) {
    if (!Ready(state)) return;
    // Where the MIDI tracks give way to the audio ones: notes and waveforms in one frame.
    g_project->pane->SetTopStrip(benchbig::kMidiTracks - 6);
    PaneFrames(state, [] {});
    g_project->pane->SetTopStrip(0);
}

void BM_BigProjectScrollOnePage(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    RECT rc;
    p.clips->GetClientRect(&rc);
    const LONG rows = std::max<LONG>(1, (rc.bottom - rc.top) / std::max<LONG>(1, p.clips->GetRowHeight(0)));
    const LONG last = std::max<LONG>(1, p.clips->GetRowCount() - rows);
    LONG top = 0;
    // Down a page at a time over the MIDI tracks into the audio ones, and back to the top.
    PaneFrames(state, [&] {
        top = top + rows > last ? 0 : top + rows;
        p.pane->SetTopStrip(int(top));
    });
    state.counters["rows_a_page"] = double(rows);
}

void BM_BigProjectZoomStep(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    // Half way down, over MIDI and audio rows; in and out by a factor of two.
    p.pane->SetTopStrip(benchbig::kMidiTracks - 8);
    bool in = false;
    PaneFrames(state, [&] {
        in = !in;
        p.clips->SetTimeZoom(in ? 48.0 : 24.0);
    });
    p.clips->SetTimeZoom(24.0);
    p.pane->SetTopStrip(0);
}

void BM_BigProjectNowLineStep(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    RECT rc;
    p.clips->GetClientRect(&rc);
    double moves = 0, inverts = 0;
    LONG ticks = 0;
    for (auto _ : state) {
        // A step of the play timer, as the transport posts it while playing.
        ticks = (ticks + 24) % (96 * 90);
        const auto t0 = Clock::now();
        p.clips->OnUpdate(nullptr, 14, reinterpret_cast<CObject*>(intptr_t(ticks)));
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(p.clips->m_hWnd);
        RECT col{5, rc.top, 6, rc.bottom};
        InvertRect(dc, &col);
        ::ReleaseDC(p.clips->m_hWnd, dc);
        const auto t2 = Clock::now();
        moves += Seconds(t0, t1);
        inverts += Seconds(t1, t2);
    }
    benchgoal::ReportFrame(state, moves, inverts, kFrameGoalMs);
}

// The first MIDI clips holding at least 10,000 notes, selected; their events copied once as the
// reference.
std::vector<CStream*> SelectNotes(benchbig::BigProject& p) {
    std::vector<CStream*> chosen;
    LONG notes = 0;
    CSeq* seq = p.doc->GetSeq();
    p.doc->GetSelection()->Clear();
    for (LONG id : p.midiTracks) {
        CTrack* track = nullptr;
        if (notes >= kQuantizedNotes || FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            p.doc->GetSelection()->SelectStream(clip);
            chosen.push_back(clip);
            notes += clip->GetEventCount();
        }
    }
    return chosen;
}

double CopyEvents(const std::vector<CStream*>& clips, size_t* events) {
    const auto t0 = Clock::now();
    *events = 0;
    for (CStream* clip : clips) {
        std::vector<CEvent> copies;
        copies.reserve(size_t(clip->GetEventCount()));
        for (LONG i = 0; i < clip->GetEventCount(); ++i) copies.push_back(*clip->GetEventAt(i));
        *events += copies.size();
        benchmark::DoNotOptimize(copies.data());
    }
    return Seconds(t0, Clock::now());
}

void BM_BigProjectQuantizeAndUndo(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    const std::vector<CStream*> clips = SelectNotes(p);
    QuantizeOptions options;
    options.resolution = 48;  // eighths: every other sixteenth moves
    double quantize = 0, undo = 0, copy = 0;
    size_t events = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const BOOL done = p.doc->RunCommand(new CCmdQuantize(options));
        const auto t1 = Clock::now();
        const BOOL undone = done && p.doc->GetUndoHistory().Undo();
        const auto t2 = Clock::now();
        if (!undone) return state.SkipWithError("Quantize or its undo failed");
        quantize += Seconds(t0, t1);
        undo += Seconds(t1, t2);
        copy += CopyEvents(clips, &events);
        state.PauseTiming();
        p.doc->GetUndoHistory().Clear();
        benchui::Pump();
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["notes"] = double(events);
    state.counters["quantize_ms"] = quantize / n * 1e3;
    state.counters["undo_ms"] = undo / n * 1e3;
    state.counters["copy_ms"] = copy / n * 1e3;
    state.counters["ratio"] = copy > 0 ? std::max(quantize, undo) / copy : 0;
    benchgoal::ReportMs(state, std::max(quantize, undo) / n * 1e3, kFrameGoalMs);
    p.doc->GetSelection()->Clear();
}

// The piano roll window of the big project's MIDI tracks at 1200 x 800; null (the benchmark
// skipped with the reason) when it does not come up so.
CPianoRollViewMDIFrame* OpenBigPianoRoll(benchmark::State& state, benchbig::BigProject& p) {
    CMainFrame* main = p.run.program.main;
    main->SendMessage(WM_COMMAND, CPianoRollViewFactory::GetViewKey(), 0);
    benchui::Pump();
    auto* frame = dynamic_cast<CPianoRollViewMDIFrame*>(main->MDIGetActive());
    if (!frame) {
        state.SkipWithError("no piano roll window became active");
        return nullptr;
    }
    frame->SetShownTracks(p.midiTracks);
    frame->MoveWindow(0, 0, 1200, 800);
    benchui::Pump();
    CPianoRollView* grid = frame->GetPianoRollView();
    if (!grid || frame->GetShownTracks().size() != p.midiTracks.size()) {
        state.SkipWithError("the piano roll does not show the MIDI tracks");
        return nullptr;
    }
    return frame;
}

void BM_BigProjectPianoRollFrame(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    CPianoRollViewMDIFrame* frame = OpenBigPianoRoll(state, p);
    if (!frame) return;
    CPianoRollView* grid = frame->GetPianoRollView();
    grid->SetZoom(24);
    grid->SetTopRow(127 - 96);
    RECT rc;
    grid->GetClientRect(&rc);
    double frames = 0, fills = 0;
    LONG origin = 0;
    for (auto _ : state) {
        // Scrolled on a bar each frame through the notes, as a user scrolling the grid.
        origin = (origin + 4 * 96) % (benchbig::kNotesPerTrack * 24);
        const auto t0 = Clock::now();
        grid->SetOriginTicks(origin);
        grid->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(grid->m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(grid->m_hWnd, dc);
        fills += Seconds(t1, Clock::now());
        frames += Seconds(t0, t1);
    }
    state.counters["grid_px"] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
    frame->DestroyWindow();
    benchui::Pump();
}

// The piano roll of the MIDI tracks with 1,000 notes selected across them (the first notes of
// each track) and a drag of the selection with the mouse: every step of the pointer a frame (the
// notes' working copies moved and the grid repainted), the release writing them back, each beside
// a fill of the grid; undone after each drag, untimed.
void BM_BigProjectPianoRollDrag(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    CPianoRollViewMDIFrame* frame = OpenBigPianoRoll(state, p);
    if (!frame) return;
    CPianoRollView* grid = frame->GetPianoRollView();
    CSeq* seq = p.doc->GetSeq();
    CTrkEvtSelection* sel = p.doc->GetSelection();
    sel->Clear();
    // Eight notes of each track's first clip, or so many that 1,000 are selected; the press is on the
    // first note of the first track.
    constexpr int kSelected = 1000;
    int selected = 0;
    CEvent pressed;
    bool havePress = false;
    for (LONG id : p.midiTracks) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track || track->GetClipCount() < 1) continue;
        CStream* clip = track->GetClipAt(0);
        for (LONG i = 0, n = 0; i < clip->GetEventCount() && n < 8 && selected < kSelected; ++i) {
            CEvent e;
            if (!clip->GetAbsoluteEvent(&e, i) || e.GetKind() != EventKind::NOTE || !sel->SelectEvent(clip, i)) continue;
            if (!havePress) pressed = e, havePress = true;
            ++n;
            ++selected;
        }
    }
    if (selected < kSelected || !havePress) return state.SkipWithError("1,000 notes were not selected");
    grid->SetZoom(24);
    grid->SetOriginTicks(0);
    grid->SetTopRow(std::max(0, 127 - pressed.GetKey() - 10));
    benchui::Pump();
    RECT rc;
    grid->GetClientRect(&rc);
    const LONG x0 = grid->TicksToX(static_cast<LONG>(pressed.GetFixedTicks() >> 16)) + 1;
    const LONG y0 = grid->KeyToY(pressed.GetKey()) + grid->GetRowHeight() / 2;
    const auto at = [](LONG x, LONG y) { return LPARAM(MAKELPARAM(x, y)); };
    // Steps of the pointer through a drag: right and down a little each time, as a hand moves.
    constexpr int kSteps = 16;
    double steps = 0, releases = 0, fills = 0;
    int stepCount = 0;
    CUndoHistory& undo = p.doc->GetUndoHistory();
    for (auto _ : state) {
        grid->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        for (int k = 1; k <= kSteps; ++k) {
            const auto t0 = Clock::now();
            grid->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(x0 + 3 * k, y0 + (k / 4) * grid->GetRowHeight()));
            grid->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            const auto t1 = Clock::now();
            HDC dc = ::GetDC(grid->m_hWnd);
            HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
            FillRect(dc, &rc, brush);
            DeleteObject(brush);
            ::ReleaseDC(grid->m_hWnd, dc);
            fills += Seconds(t1, Clock::now());
            steps += Seconds(t0, t1);
            ++stepCount;
        }
        const LONG before = undo.GetAddedCount();
        const auto t0 = Clock::now();
        grid->SendMessage(WM_LBUTTONUP, 0, at(x0 + 3 * kSteps, y0 + (kSteps / 4) * grid->GetRowHeight()));
        grid->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        releases += Seconds(t0, Clock::now());
        state.PauseTiming();
        const bool written = undo.GetAddedCount() == before + 1 && undo.Undo();
        benchui::Pump();
        // What the program's idle pass does once the frame is drawn: the steps the edit
        // replaced are freed.
        CFenwirthDoc::FreeAllSetAsideUndo();
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("the drag was not written back as one undo step, or not undone");
            break;
        }
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const double stepMs = steps / std::max(1, stepCount) * 1e3, releaseMs = releases / n * 1e3;
    state.counters["notes"] = double(selected);
    state.counters["step_ms"] = stepMs;
    state.counters["release_ms"] = releaseMs;
    state.counters["fill_ms"] = fills / std::max(1, stepCount) * 1e3;
    state.counters["ratio"] = fills > 0 ? steps / fills : 0;
    benchgoal::ReportMs(state, std::max(stepMs, releaseMs), kFrameGoalMs);
    sel->Clear();
    frame->DestroyWindow();
    benchui::Pump();
}

// A volume envelope of 10,000 nodes (held values, a sixteenth apart) on the first audio track,
// every tenth node selected, dragged with the mouse on the track's row of the clip pane: every
// step of the pointer a frame (the nodes moved and the pane repainted), the release filing the
// edit, each beside a fill of the pane; undone after each drag, untimed. The envelope is taken
// away at the end (the project goes on as it was made).
void BM_BigProjectEnvelopeDrag(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    constexpr int kNodes = 10000, kEvery = 10, kSteps = 16;
    constexpr double kFirstValue = 0.3;
    CSeq* seq = p.doc->GetSeq();
    CTrack* track = nullptr;
    if (p.audioTracks.empty() || FAILED(seq->GetTrackById(p.audioTracks.front(), &track)) || !track)
        return state.SkipWithError("no audio track");
    CClipsView* clips = p.clips;
    CEnvelopeManager& manager = clips->GetEnvelopeManager();
    HMENU popup = ::CreatePopupMenu();
    const BOOL listed = manager.BuildTrackMenu(track, popup);
    ::DestroyMenu(popup);
    const EnvelopeParam* volume = nullptr;
    for (const EnvelopeParam& param : manager.GetParameters())
        if (!volume && !param.clip && IsEqualGUID(param.parameterType, PARAM_TYPE_VOLUME)) volume = &param;
    if (!listed || !volume) return state.SkipWithError("the audio track offers no volume envelope");
    CUndoHistory& undo = p.doc->GetUndoHistory();
    CStream* envelope = CEnvelopeManager::CreateEnvelope(p.doc, track, *volume);
    if (!envelope) return state.SkipWithError("the volume envelope was not made");
    // The nodes in place of the one the creation put there; not an undo step of its own.
    {
        ITimeConvert* conv = envelope->GetAbsoluteStart().PeekConverter();
        CSeqContLock lock(envelope);
        envelope->RemoveAllEvents();
        CStreamEditHold hold(envelope);
        for (int i = 0; i < kNodes; ++i) {
            CEvent e = MakeJump(conv, LONGLONG(i) * 24, kFirstValue + 0.4 * double(i % 7) / 7.0);
            envelope->PlaceEvent(LONG(i), &e);
        }
        envelope->CommitEdit();
    }
    envelope->ResendEnvelope(FALSE);
    std::set<size_t> chosen;
    for (size_t k = 0; k < size_t(kNodes); k += kEvery) chosen.insert(k);
    const LONG row = clips->TrackIdToRowIndex(track->GetId());
    p.pane->SetTopStrip(int(row));
    clips->SetTimeZoom(24.0);
    benchui::Pump();
    RECT band{}, rc;
    clips->GetClientRect(&rc);
    auto* tool = dynamic_cast<CEnvelopeTool*>(clips->GetTool(CMouseTool::kEnvelope));
    const LONG x0 = clips->EnvelopeRows().EnvelopeTimeToX(0);
    // The press on the first node (selected), where the pane draws its value.
    LONG y0 = -1;
    if (tool && clips->EnvelopeRows().EnvelopeBand(row, &band)) {
        const LONG y = EnvelopeValueToY(band, EnvelopeDisplayOf(envelope).ToDisplay(kFirstValue));
        const CEnvelopeTool::Hit hit = tool->HitTest(x0, y);
        if (hit.kind == 1 && hit.stream == envelope && hit.node.segment == 0 && !hit.node.isEnd) y0 = y;
    }
    const auto at = [](LONG x, LONG y) { return LPARAM(MAKELPARAM(x, y)); };
    std::vector<EnvelopeSegment> start;
    ReadEnvelopeSegments(envelope, &start);
    double steps = 0, releases = 0, fills = 0;
    int stepCount = 0;
    size_t selected = 0, moved = 0;
    bool pressed = y0 >= 0;
    if (!pressed) state.SkipWithError("the envelope's first node is not under the pointer");
    for (auto _ : state) {
        if (!pressed) break;
        state.PauseTiming();
        manager.SelectNodes(envelope, chosen);
        state.ResumeTiming();
        clips->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        state.PauseTiming();
        const std::set<size_t>* held = manager.SelectedNodes(envelope);
        selected = held ? held->size() : 0;
        state.ResumeTiming();
        for (int k = 1; k <= kSteps; ++k) {
            const auto t0 = Clock::now();
            clips->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(x0 + 3 * k, y0 - k / 2));
            clips->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            const auto t1 = Clock::now();
            HDC dc = ::GetDC(clips->m_hWnd);
            HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
            FillRect(dc, &rc, brush);
            DeleteObject(brush);
            ::ReleaseDC(clips->m_hWnd, dc);
            fills += Seconds(t1, Clock::now());
            steps += Seconds(t0, t1);
            ++stepCount;
        }
        const LONG before = undo.GetAddedCount();
        const auto t0 = Clock::now();
        clips->SendMessage(WM_LBUTTONUP, 0, at(x0 + 3 * kSteps, y0 - kSteps / 2));
        clips->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        releases += Seconds(t0, Clock::now());
        state.PauseTiming();
        // The nodes that moved: those whose time or value the drag changed.
        std::vector<EnvelopeSegment> after;
        moved = 0;
        if (ReadEnvelopeSegments(envelope, &after) && after.size() == start.size())
            for (size_t i = 0; i < after.size(); ++i)
                moved += after[i].start != start[i].start || after[i].startValue != start[i].startValue;
        const bool written = undo.GetAddedCount() == before + 1 && undo.Undo();
        benchui::Pump();
        // What the program's idle pass does once the frame is drawn: the steps the edit
        // replaced are freed.
        CFenwirthDoc::FreeAllSetAsideUndo();
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("the drag was not written back as one undo step, or not undone");
            break;
        }
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    const double stepMs = steps / std::max(1, stepCount) * 1e3, releaseMs = releases / n * 1e3;
    state.counters["nodes"] = double(start.size());
    state.counters["selected"] = double(selected);
    state.counters["moved"] = double(moved);
    state.counters["step_ms"] = stepMs;
    state.counters["release_ms"] = releaseMs;
    state.counters["fill_ms"] = fills / std::max(1, stepCount) * 1e3;
    state.counters["ratio"] = fills > 0 ? steps / fills : 0;
    if (pressed && moved < chosen.size()) state.SkipWithError("the drag moved fewer nodes than were selected");
    else if (pressed) benchgoal::ReportMs(state, std::max(stepMs, releaseMs), kFrameGoalMs);
    manager.ClearNodeSelection();
    // The creation undone takes the envelope away.
    undo.Undo();
    undo.Clear();
    benchui::Pump();
    p.pane->SetTopStrip(0);
}

// The opened project holds as many tracks and events as the one saved.
bool SameSize(const benchbig::BigProject& p, CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return false;
    LONG tracks = 0, events = 0;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
        ++tracks;
        for (LONG c = 0; c < track->GetClipCount(); ++c) events += track->GetClipAt(c)->GetEventCount();
    }
    return tracks == LONG(p.midiTracks.size() + p.audioTracks.size()) && events == p.events;
}

void BM_BigProjectOpen(benchmark::State& state) {
    if (!Ready(state)) return;
    benchbig::BigProject& p = *g_project;
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(p.doc);
    if (!doc) return state.SkipWithError("the project has no program document");
    const std::string path = p.work.folder + "/big.tvp";
    const std::u16string wide = TalvoWidePath(path);
    if (!doc->OnSaveDocument(wide.c_str()))
        return state.SkipWithError(("the native save failed, file result " + std::to_string(doc->GetLastFileResult())).c_str());
    CFenwirthApp* app = p.run.program.app.get();
    double open = 0, read = 0, bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CDocument* opened = app->OpenDocumentFile(wide.c_str());
        benchui::Pump();
        const auto t1 = Clock::now();
        if (!opened || opened == p.doc) return state.SkipWithError("the native file did not open as a new project");
        if (!SameSize(p, dynamic_cast<CFenwirthDoc*>(opened))) {
            opened->OnCloseDocument();
            return state.SkipWithError("the opened project lacks tracks or events");
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(data.data());
        const auto t2 = Clock::now();
        open += Seconds(t0, t1);
        read += Seconds(t1, t2);
        bytes = double(data.size());
        state.PauseTiming();
        opened->OnCloseDocument();
        benchui::Pump();
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["file_bytes"] = bytes;
    state.counters["open_ms"] = open / n * 1e3;
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["ratio"] = read > 0 ? open / read : 0;
    benchgoal::ReportMs(state, open / n * 1e3, kOpenGoalMs);
}

}  // namespace

BENCHMARK(BM_BigProjectFullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigProjectScrollOnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigProjectZoomStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigProjectNowLineStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BigProjectQuantizeAndUndo)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BigProjectPianoRollFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigProjectPianoRollDrag)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigProjectEnvelopeDrag)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigProjectOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Listing the cases makes no project (read before the library takes its flags out).
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!listing)
        g_project = std::make_unique<benchbig::BigProject>([](CFenwirthApp& app) {
            app.ViewRegistry().Register(CPianoRollViewFactory::GetViewKey(), &PianoRollViewFactory());
        });
    if (g_project && !g_project->ok()) std::fprintf(stderr, "the large project: %s\n", g_project->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_project.reset();
    benchmark::Shutdown();
    return 0;
}
