// The track window's clip pane over a project of 256 dense MIDI tracks (100,000 notes) on the
// headless display, each beside a reference measured in the same run: a full repaint and a one-row
// repaint against a plain fill of the same pixels ("frame_ms", goal at most 16.7 ms, one frame at
// 60 Hz; "ratio" the paint over the fill), a now-line move (hint 14) against inverting one column,
// the clip under the mouse on a track of 10,000 clips against a plain loop over the same clips, and
// the navigator's paint of 500 tracks of 200 clips against a plain fill of its pixels, a frame of
// a clip drag against a copy of the pane, a band selecting 100,000 notes against copying them,
// the crop tool's commit of a drag over 1,000 selected clips against a copy of their windows, and
// the scrub tool under fast motion (a move every pixel) against the engine calls alone. The full
// repaint is also measured over a project of every kind of row: 240 dense MIDI tracks (100,080
// notes), 16 tracks of a minute-long stereo clip drawn from its overview (peak mode) or, zoomed
// in, from its samples (sample mode), four folders of eight tracks and sixteen tracks in two
// lanes; and HitTestClip itself on a track of 10,000 clips, against a plain loop over them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/clips/ClipsGeometry.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/MiniClipsView.h"
#include "bench/BenchGoal.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/strips/TVStateManager.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchFiles.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipCommands.h"
#include "commands/undo/UndoComposite.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 256;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kNotesPerTrack = 391;  // 256 x 391 = 100,096 notes

// A format 1 file of that many tracks, each a run of sixteenth notes over the keys.
bool WriteSong(const std::string& path, int tracks, int notes = kNotesPerTrack, int tempos = 1) {
    std::vector<unsigned char> f = benchui::SmfHeader(tracks, 96);
    for (int t = 0; t < tracks; ++t) {
        std::vector<unsigned char> body;
        // The first track carries the tempo changes, one a quarter note apart (96 ticks).
        for (int k = 0; t == 0 && tempos > 1 && k < tempos; ++k) {
            const unsigned us = 500000u + unsigned(k % 7) * 10000u;
            body.push_back(k ? 96 : 0);
            body.insert(body.end(), {0xFF, 0x51, 3, static_cast<unsigned char>(us >> 16), static_cast<unsigned char>(us >> 8),
                                     static_cast<unsigned char>(us)});
        }
        for (int n = 0; n < notes; ++n) {
            const unsigned char key = static_cast<unsigned char>(24 + (t * 7 + n * 5) % 80);
            body.insert(body.end(), {0, 0x90, key, 100, 24, 0x80, key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
    }
    return benchui::WriteFileBytes(path, f);
}

// The program's frame and project template in this process, with the song open in its track
// window at 1200 x 800.
struct Scene {
    benchui::ProgramScene program;
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;
    CClipsView* clips = nullptr;

    explicit Scene(int tempos = 1) {
        if (!program.Open("clips_pane_bench",
                          [tempos](const std::string& path) { return WriteSong(path, kTracks, kNotesPerTrack, tempos); }))
            return;
        frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        if (!frame) return;
        // Shown, so that the paint and the fill both reach the window's pixels.
        program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        pane = frame->GetTrackView();
        clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    }
    bool ok() const { return pane && clips && int(pane->GetStrips().size()) == kTracks; }
};

// Paints the rectangle of the pane as a window paint does, and the plain fill of it.
void PaintAndFill(CClipsView* clips, const RECT& r, double* paint, double* fill) {
    HDC dc = ::GetDC(clips->m_hWnd);
    const auto t0 = Clock::now();
    clips->PaintInto(dc, r);
    const auto t1 = Clock::now();
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    const auto t2 = Clock::now();
    ::ReleaseDC(clips->m_hWnd, dc);
    *paint += Seconds(t0, t1);
    *fill += Seconds(t1, t2);
}

void Report(benchmark::State& state, double paint, double fill, const RECT& r) {
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["pane_px"] = double(r.right - r.left) * double(r.bottom - r.top);
    state.counters["frame_ms"] = paint / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, paint / n * 1e3 <= kFrameGoalMs);
}

void BM_ClipsPaneFullRepaint(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    RECT rc;
    scene.clips->GetClientRect(&rc);
    double paint = 0, fill = 0;
    int top = 0;
    for (auto _ : state) {
        // A new top row every frame, as scrolling gives.
        top = (top + 7) % (kTracks - 40);
        scene.pane->SetTopStrip(top);
        PaintAndFill(scene.clips, rc, &paint, &fill);
    }
    state.counters["events"] = double(kTracks) * kNotesPerTrack;
    Report(state, paint, fill, rc);
}

void BM_ClipsPaneOneRow(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    RECT row;
    scene.clips->GetRowRect(&row, 3, -1);
    double paint = 0, fill = 0;
    for (auto _ : state) PaintAndFill(scene.clips, row, &paint, &fill);
    Report(state, paint, fill, row);
}

// The now line moved one pixel on by hint 14, beside inverting one column of the pane.
void BM_ClipsPaneNowLine(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    RECT rc;
    scene.clips->GetClientRect(&rc);
    double moves = 0, inverts = 0;
    LONG ticks = 0;
    for (auto _ : state) {
        ticks = (ticks + 96) % (96 * 1000);
        const auto t0 = Clock::now();
        scene.clips->OnUpdate(nullptr, 14, reinterpret_cast<CObject*>(intptr_t(ticks)));
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(scene.clips->m_hWnd);
        RECT col{5, rc.top, 6, rc.bottom};
        InvertRect(dc, &col);
        ::ReleaseDC(scene.clips->m_hWnd, dc);
        const auto t2 = Clock::now();
        moves += Seconds(t0, t1);
        inverts += Seconds(t1, t2);
    }
    state.counters["ratio"] = inverts > 0 ? moves / inverts : 0;
}

// The clip under the mouse on a track of 10,000 clips, one search per move, beside a plain loop
// that finds the first clip holding the time.
void BM_ClipHitTest(benchmark::State& state) {
    constexpr size_t kClips = 10000;
    std::vector<clipsgeom::ClipSpan> spans(kClips);
    for (size_t i = 0; i < kClips; ++i) {
        spans[i].start = LONGLONG(i) * 960 * 65536;
        spans[i].end = spans[i].start + 1200LL * 65536;  // each overlaps the next a little
    }
    const LONGLONG last = spans.back().end;
    double picks = 0, loops = 0;
    LONGLONG t = 0;
    LONG found = 0;
    for (auto _ : state) {
        t = (t + 777LL * 65536 * 13) % last;
        const auto t0 = Clock::now();
        found += clipsgeom::PickClipAtTime(spans.data(), spans.size(), t, -1, -1);
        const auto t1 = Clock::now();
        for (size_t i = 0; i < kClips; ++i)
            if (spans[i].start <= t && t <= spans[i].end) {
                found += LONG(i);
                break;
            }
        const auto t2 = Clock::now();
        picks += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(found);
    state.counters["clips"] = double(kClips);
    state.counters["ratio"] = loops > 0 ? picks / loops : 0;
}

// ---- A project of every kind of row ----

constexpr int kMixedMidiTracks = 240, kMixedNotes = 417, kMixedAudioTracks = 16;
constexpr int kMixedFolders = 4, kMixedFolderSize = 8, kMixedLaneTracks = 16;

// A minute of a stereo tone, 220 Hz on the left and 330 Hz on the right, 16 bits at 44.1 kHz.
bool WriteStereoMinute(const std::string& path, IErrorUI* errors) {
    constexpr LONG kRate = 44100;
    return benchfiles::WriteWave(path, errors, 2, kRate, 16, 60 * kRate, [](BYTE* bytes, LONG first, LONG n) {
        auto* out = reinterpret_cast<int16_t*>(bytes);
        for (LONG i = 0; i < n; ++i) {
            const double t = double(first + i) / kRate;
            out[2 * i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 220.0 * t)));
            out[2 * i + 1] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 330.0 * t)));
        }
    });
}

struct MixedScene {
    // The wave file's folder outlives the program that reads it.
    benchfiles::Workspace work;
    benchui::AudioProgram run{"clips_pane_mixed_bench"};
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;
    CClipsView* clips = nullptr;
    std::vector<std::unique_ptr<CUndoComposite>> imports;
    std::vector<LONG> audioTracks;
    LONG rows = 0, events = 0;
    std::string why;

    MixedScene() {
        if (!run.Open("clips_pane_mixed_bench", {},
                      [](const std::string& path) { return WriteSong(path, kMixedMidiTracks, kMixedNotes); })) {
            why = run.why;
            return;
        }
        frame = dynamic_cast<CTrackViewFrame*>(run.program.main->MDIGetActive());
        CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        why = "no track window";
        if (!seq || seq->GetTrackCount(FALSE) != kMixedMidiTracks) return;
        const std::string wave = work.folder + "/minute.wav";
        why = "no wave file";
        if (!work.ready || !WriteStereoMinute(wave, work.errors)) return;
        const std::u16string path = TalvoWidePath(wave);
        why = "the import failed";
        if (!benchui::ImportOnNewTracks(seq, path, kMixedAudioTracks, &imports)) return;
        // Lanes: a second clip over the first half of each of these tracks' first.
        for (int i = 0; i < kMixedLaneTracks; ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(kMixedFolders * kMixedFolderSize + i, &track)) || !track) return;
            CStream* clip = CStream::Create(track, 1, 0);
            if (!clip) return;
            for (int n = 0; n < kMixedNotes / 2; ++n) {
                CEvent note(static_cast<BYTE>(EventKind::NOTE));
                note.SetKey(static_cast<BYTE>(30 + n % 60));
                note.SetDuration(240);
                note.SetTime(CXTime(seq->GetTimeServer(), LONGLONG(n) * 240 * 65536));
                clip->AppendEvent(note);
            }
            track->SortClips();
            track->AssignClipLayers();
        }
        // Folders of the first tracks.
        CFolderTrackColl* folders = seq->GetFolders();
        for (int f = 0; f < kMixedFolders; ++f) {
            LONG id = 1000 + f;
            CFolderTrack* folder = nullptr;
            why = "no folder";
            if (FAILED(folders->AddFolder(&id, &folder)) || !folder) return;
            for (int m = 0; m < kMixedFolderSize; ++m) {
                CTrack* track = nullptr;
                if (FAILED(seq->GetTrack(f * kMixedFolderSize + m, &track)) || !track) return;
                folder->AddTrack(track->GetId());
            }
        }
        folders->Refresh();
        doc->NotifyViews(nullptr, 20, -1);
        run.program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        pane = frame->GetTrackView();
        clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
        why = "no clips pane";
        if (!pane || !clips) return;
        pane->RebuildStrips();
        for (int i = 0; i < kMixedLaneTracks; ++i) {
            CTrack* track = nullptr;
            seq->GetTrack(kMixedFolders * kMixedFolderSize + i, &track);
            if (StripInfo* info = track ? frame->GetStateManager()->FindStripInfo(int(track->GetId())) : nullptr)
                info->expanded = TRUE;
        }
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
            if (track->IsAudioTrack()) audioTracks.push_back(track->GetId());
            for (LONG c = 0; c < track->GetClipCount(); ++c) events += track->GetClipAt(c)->GetEventCount();
        }
        rows = clips->GetRowCount();
        why = "the audio clips are not in the pane";
        if (int(audioTracks.size()) != kMixedAudioTracks) return;
        // Every waveform overview built before the measuring starts.
        RECT rc;
        clips->GetClientRect(&rc);
        HDC dc = ::GetDC(clips->m_hWnd);
        for (LONG id : audioTracks) {
            pane->SetTopStrip(int(clips->TrackIdToRowIndex(id)));
            clips->PaintInto(dc, rc);
        }
        ::ReleaseDC(clips->m_hWnd, dc);
        why = "the waveform overviews were not built in a minute";
        const auto until = Clock::now() + std::chrono::seconds(60);
        auto waiting = [&] {
            return std::any_of(audioTracks.begin(), audioTracks.end(), [&](LONG id) { return clips->IsWaitingForPeaks(id); });
        };
        while (waiting() && Clock::now() < until) {
            benchui::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!waiting()) why.clear();
    }
    bool ok() const { return why.empty(); }
};

// Argument: 0 draws the audio clips from their overviews, 1 zooms in until a pixel holds less
// than a sample (sample mode).
void BM_ClipsPaneFullRepaintOfEveryKindOfRow(benchmark::State& state) {
    MixedScene scene;
    if (!scene.ok()) return state.SkipWithError(scene.why.c_str());
    // 40,000 pixels a quarter note at 120 beats a minute: 0.55 samples a pixel.
    if (state.range(0) == 1) scene.clips->SetTimeZoom(40000.0);
    RECT rc;
    scene.clips->GetClientRect(&rc);
    double paint = 0, fill = 0;
    int top = 0;
    for (auto _ : state) {
        // A new top row every frame, as scrolling gives: over the folders, lanes, MIDI and audio.
        top = (top + 7) % std::max<LONG>(1, scene.rows - 16);
        scene.pane->SetTopStrip(top);
        PaintAndFill(scene.clips, rc, &paint, &fill);
    }
    state.counters["events"] = double(scene.events);
    state.counters["rows"] = double(scene.rows);
    Report(state, paint, fill, rc);
}

// HitTestClip at the middle of a clip of a track of 10,000 clips, one call per move (the pane
// scrolled to the clip first, outside the measure), beside a plain loop over the track's clips
// that finds the first one holding the same time.
void BM_HitTestClipOnATrackOf10000Clips(benchmark::State& state) {
    constexpr int kTrackClips = 10000;
    benchui::ProgramScene program;
    if (!program.Open("clips_hit_bench", [](const std::string& path) { return WriteSong(path, 1, 1); }))
        return state.SkipWithError(program.why.c_str());
    auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
    CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrack(0, &track)) || !track) return state.SkipWithError("no track");
    // The imported clip and 9,999 more, a quarter note apart, each a little longer than that.
    for (int c = 1; c < kTrackClips; ++c) {
        CStream* clip = CStream::Create(track, 1, 0);
        if (!clip) return state.SkipWithError("no clip");
        CEvent note(static_cast<BYTE>(EventKind::NOTE));
        note.SetKey(60);
        note.SetDuration(1200);
        note.SetTime(CXTime(seq->GetTimeServer(), LONGLONG(c) * 960 * 65536));
        clip->AppendEvent(note);
    }
    track->SortClips();
    frame->MoveWindow(0, 0, 1200, 800);
    benchui::Pump();
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    if (!clips || track->GetClipCount() != kTrackClips) return state.SkipWithError("no pane over 10,000 clips");
    clips->OnUpdate(nullptr, 20, nullptr);
    const LONG y = clips->GetRowTop(0) + clips->GetRowHeight(0) / 2;
    double hits = 0, loops = 0;
    LONG found = 0, k = 0;
    for (auto _ : state) {
        k = (k + 7919) % kTrackClips;
        const LONGLONG t = LONGLONG(k) * 960 * 65536 + 480LL * 65536;
        state.PauseTiming();
        clips->SetOrigin(std::max<LONGLONG>(0, t - 50LL * 960 * 65536));
        const LONG x = clips->AbsTimeToX(t);
        state.ResumeTiming();
        LONG row = -1;
        CStream* clip = nullptr;
        const auto t0 = Clock::now();
        found += clips->HitTestClip(x, y, &row, &clip, 0, -1, 0) ? 1 : 0;
        const auto t1 = Clock::now();
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (s->GetAbsStart().GetFixedTicks() <= t && t <= s->GetAbsEnd().GetFixedTicks()) {
                found += i;
                break;
            }
        }
        const auto t2 = Clock::now();
        hits += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(found);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["clips"] = double(kTrackClips);
    state.counters["hit_us"] = hits / n * 1e6;
    state.counters["loop_us"] = loops / n * 1e6;
    state.counters["ratio"] = loops > 0 ? hits / loops : 0;
}

// A MIDI row 600 pixels high showing its inline piano roll over 10,000 notes (a chord of 100 keys
// on each of 100 quarter notes, all in the pane), repainted beside a plain fill of its pixels.
void BM_InlineRollRowOf10000Notes(benchmark::State& state) {
    constexpr int kSteps = 100, kKeys = 100, kRowHeight = 600;
    benchui::ProgramScene program;
    const auto write = [](const std::string& path) {
        std::vector<unsigned char> f = benchui::SmfHeader(1, 96), body;
        for (int step = 0; step < kSteps; ++step) {
            for (int k = 0; k < kKeys; ++k) body.insert(body.end(), {0, 0x90, static_cast<unsigned char>(20 + k), 100});
            for (int k = 0; k < kKeys; ++k)
                body.insert(body.end(), {static_cast<unsigned char>(k ? 0 : 96), 0x80, static_cast<unsigned char>(20 + k), 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
        return benchui::WriteFileBytes(path, f);
    };
    if (!program.Open("inline_roll_bench", write)) return state.SkipWithError(program.why.c_str());
    auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
    CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    CTVStateManager* states = frame ? frame->GetStateManager() : nullptr;
    CTrack* track = doc ? doc->GetTrackAt(0) : nullptr;
    StripInfo* info = states && track ? states->FindStripInfo(int(track->GetId())) : nullptr;
    if (!info) return state.SkipWithError("no MIDI track strip");
    info->inlineEditor = TRUE;
    states->SetStripSize(0, 0, kRowHeight, 3, FALSE);
    program.main->ShowWindow(SW_SHOW);
    frame->ShowWindow(SW_SHOW);
    frame->MoveWindow(0, 0, 1200, 800);
    benchui::Pump();
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    if (!clips) return state.SkipWithError("no clips pane");
    RECT row;
    clips->GetRowRect(&row, 0, -1);
    if (row.bottom - row.top < kRowHeight / 2) return state.SkipWithError("the row did not grow");
    double paint = 0, fill = 0;
    for (auto _ : state) PaintAndFill(clips, row, &paint, &fill);
    state.counters["notes"] = double(kSteps) * kKeys;
    Report(state, paint, fill, row);
}

// Edit > Select All over the 256 tracks of 100,096 notes (the selection cleared first, as the
// command does), beside a plain walk over every event of every clip.
void BM_SelectAllOver256Tracks(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) return state.SkipWithError("no track window with 256 tracks");
    CFenwirthDoc* doc = scene.clips->GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return state.SkipWithError("no selection");
    double selects = 0, walks = 0;
    LONGLONG seen = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sel->Clear();
        sel->SelectAll();
        const auto t1 = Clock::now();
        for (LONG i = 0, n = doc->GetTrackCount(FALSE); i < n; ++i)
            if (CTrack* t = doc->GetTrackAt(i))
                for (LONG c = 0; c < t->GetClipCount(); ++c)
                    if (CStream* clip = t->GetClipAt(c))
                        for (LONG e = 0, count = clip->GetEventCount(); e < count; ++e) {
                            LONGLONG at = 0;
                            if (clip->GetEventAt(e, &at)) seen += at & 1;
                        }
        const auto t2 = Clock::now();
        selects += Seconds(t0, t1);
        walks += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(seen);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["events"] = double(kTracks) * kNotesPerTrack;
    state.counters["select_ms"] = selects / n * 1e3;
    state.counters["walk_ms"] = walks / n * 1e3;
    state.counters["ratio"] = walks > 0 ? selects / walks : 0;
}

// The selection: the clips of the first n tracks.
CTrkEvtSelection* SelectFirstClips(Scene& scene, int n) {
    CFenwirthDoc* doc = scene.clips->GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel) return nullptr;
    sel->Clear();
    for (int i = 0; i < n; ++i)
        if (CTrack* t = doc->GetTrackAt(i))
            for (LONG c = 0; c < t->GetClipCount(); ++c) scene.clips->SelectWithLinked(sel, t->GetClipAt(c), TRUE);
    return sel;
}

// One frame of a clip drag over the pane: the dragged clips' image drawn at a new place over the
// pane's snapshot, beside a plain copy of the whole pane between two memory bitmaps.
// Arguments: the clips dragged, and the tempo changes of the song (1: one tempo).
void BM_ClipDragOverFrame(benchmark::State& state) {
    Scene scene(int(state.range(1)));
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    const int dragged = int(state.range(0));
    if (!SelectFirstClips(scene, dragged)) {
        state.SkipWithError("no selection");
        return;
    }
    RECT rc;
    scene.clips->GetClientRect(&rc);
    scene.clips->BeginDragImage(10, 0, nullptr);
    HDC window = ::GetDC(scene.clips->m_hWnd);
    HDC mem = CreateCompatibleDC(window), mem2 = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, rc.right, rc.bottom);
    HBITMAP bitmap2 = CreateCompatibleBitmap(window, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap), old2 = SelectObject(mem2, bitmap2);
    double frames = 0, blits = 0;
    LONG x = 40;
    for (auto _ : state) {
        x = x >= 400 ? 40 : x + 7;
        const auto t0 = Clock::now();
        scene.clips->ClipDragEffect(scene.clips, 0, CPoint(x, 5));
        const auto t1 = Clock::now();
        BitBlt(mem2, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        blits += Seconds(t1, t2);
    }
    scene.clips->EndDragImage();
    SelectObject(mem, old);
    SelectObject(mem2, old2);
    DeleteObject(bitmap);
    DeleteObject(bitmap2);
    DeleteDC(mem);
    DeleteDC(mem2);
    ::ReleaseDC(scene.clips->m_hWnd, window);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["clips"] = dragged;
    state.counters["tempos"] = double(state.range(1));
    state.counters["frame_ms"] = frames / n * 1e3;
    state.counters["blit_ms"] = blits / n * 1e3;
    state.counters["ratio"] = blits > 0 ? frames / blits : 0;
}

// A band over every row and all time selecting the clips of 100,000 notes, beside copying the
// same notes out of their clips.
void BM_BandSelects100kEvents(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    CFenwirthDoc* doc = scene.clips->GetProjectDocument();
    CTrkEvtSelection* sel = doc->GetSelection();
    std::vector<CEvent> copy;
    double bands = 0, copies = 0;
    size_t events = 0;
    for (auto _ : state) {
        sel->Clear();
        const auto t0 = Clock::now();
        scene.clips->SelectClipsInBand(0, 0, kTracks - 1, 1, 0, LLONG_MAX / 4, FALSE);
        const auto t1 = Clock::now();
        copy.clear();
        for (int i = 0; i < kTracks; ++i)
            if (CTrack* t = doc->GetTrackAt(i))
                for (LONG c = 0; c < t->GetClipCount(); ++c)
                    if (CStream* s = t->GetClipAt(c))
                        for (LONG e = 0; e < s->GetEventCount(); ++e) {
                            CEvent ev;
                            if (s->GetAbsoluteEvent(&ev, e)) copy.push_back(ev);
                        }
        const auto t2 = Clock::now();
        bands += Seconds(t0, t1);
        copies += Seconds(t1, t2);
        events = copy.size();
    }
    state.counters["events"] = double(events);
    state.counters["selected_clips"] = double(sel->GetSelectedStreams().size());
    state.counters["ratio"] = copies > 0 ? bands / copies : 0;
}

}  // namespace

// The navigator painting a project of 500 tracks of 200 clips each, every row in sight (rows of
// 2 pixels in a navigator 1,000 pixels high), beside a plain fill of the same pixels.
constexpr int kNavTracks = 500, kNavClips = 200;

void BM_NavigatorPaint(benchmark::State& state) {
    benchui::ProgramScene program;
    if (!program.Open("navigator_bench", [](const std::string& path) { return WriteSong(path, kNavTracks, 1); })) {
        state.SkipWithError(program.why.c_str());
        return;
    }
    auto* frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
    CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    auto* nav = frame ? dynamic_cast<CMiniClipsView*>(frame->GetOuterSplitter().GetPane(0, 0)) : nullptr;
    if (!seq || !nav || seq->GetTrackCount(FALSE) != kNavTracks) {
        state.SkipWithError("no track window with 500 tracks and a navigator");
        return;
    }
    // The imported clip and 199 more along each track, a half note each, a whole note apart.
    for (LONG i = 0; i < kNavTracks; ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
        for (int c = 1; c < kNavClips; ++c) {
            CStream* clip = CStream::Create(track, 1, 0);
            if (!clip) break;
            CEvent note(static_cast<BYTE>(EventKind::NOTE));
            note.SetKey(60);
            note.SetDuration(1920);
            note.SetTime(CXTime(seq->GetTimeServer(), LONGLONG(c) * 3840 * 65536));
            clip->AppendEvent(note);
        }
        track->SortClips();
    }
    frame->MoveWindow(0, 0, 1200, 1200);
    frame->ShowNavigator(TRUE);
    frame->SetNavigatorHeight(1000);
    nav->SetRowHeightMode(0);
    benchui::Pump();
    nav->OnUpdate(nullptr, 15, nullptr);
    RECT rc;
    nav->GetClientRect(&rc);
    double paint = 0, fill = 0;
    LONG clips = 0;
    for (LONG i = 0; i < kNavTracks; ++i)
        if (CTrack* track = nullptr; SUCCEEDED(seq->GetTrack(i, &track)) && track) clips += track->GetClipCount();
    for (auto _ : state) {
        HDC dc = ::GetDC(nav->m_hWnd);
        const auto t0 = Clock::now();
        nav->PaintInto(dc, rc);
        const auto t1 = Clock::now();
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        const auto t2 = Clock::now();
        ::ReleaseDC(nav->m_hWnd, dc);
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["clips"] = double(clips);
    state.counters["pane_px"] = double(rc.right - rc.left) * double(rc.bottom - rc.top);
    state.counters["paint_ms"] = paint / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
}

// The split tool in the pane: a mouse move dispatched through the pane's tools, and the clips under
// the pointer that a press looks for, beside a plain loop over the clips of the row's track.
void BM_SplitToolMove(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    scene.clips->ToggleSplitTool();
    CMouseTool* split = scene.clips->GetTool(CMouseTool::kSplit);
    CFenwirthDoc* doc = scene.clips->GetProjectDocument();
    if (!split || !split->IsActive() || !doc) {
        state.SkipWithError("no split tool");
        return;
    }
    RECT row;
    scene.clips->GetRowRect(&row, 2, -1);
    CTrack* track = doc->GetTrackAt(2);
    double moves = 0, loops = 0;
    LONG x = 10;
    size_t found = 0;
    std::vector<CStream*> under;
    for (auto _ : state) {
        x = x >= 1000 ? 10 : x + 3;
        const LONG y = (row.top + row.bottom) / 2;
        const auto t0 = Clock::now();
        scene.clips->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        under.clear();
        split->HitTestClips(&under, nullptr, x, y);
        const auto t1 = Clock::now();
        const LONGLONG t = scene.clips->XToAbsTime(x);
        for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (s->GetAbsStart().GetFixedTicks() <= t && t < s->GetAbsEnd().GetFixedTicks()) {
                ++found;
                break;
            }
        }
        const auto t2 = Clock::now();
        found += under.size();
        moves += Seconds(t0, t1);
        loops += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(found);
    scene.clips->UseSelectTool();
    state.counters["ratio"] = loops > 0 ? moves / loops : 0;
}

// The crop tool on the end of the first of 1,000 selected clips (40 tracks cut at every
// measure), dragged 15 pixels shorter: the release that makes the one undo step for all of them,
// beside a copy of the 1,000 clips' windows.
void BM_CropCommitOf1000Clips(benchmark::State& state) {
    constexpr size_t kClips = 1000;
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    CFenwirthDoc* doc = scene.clips->GetProjectDocument();
    CMouseTool* crop = scene.clips->GetTool(CMouseTool::kCrop);
    CTrkEvtSelection* sel = SelectFirstClips(scene, 40);
    SplitClipsOptions cut;
    cut.type = 1;
    cut.interval = 1;
    cut.keepLinked = FALSE;
    if (!crop || !sel || !doc->RunCommand(new CCmdSplitClips(cut))) {
        state.SkipWithError("no clips to crop");
        return;
    }
    std::vector<CStream*> chosen;
    sel->Clear();
    for (int i = 0; i < 40 && chosen.size() < kClips; ++i)
        if (CTrack* t = doc->GetTrackAt(i))
            for (LONG c = 0; c < t->GetClipCount() && chosen.size() < kClips; ++c) {
                chosen.push_back(t->GetClipAt(c));
                scene.clips->SelectWithLinked(sel, chosen.back(), TRUE);
            }
    RECT rc{};
    if (chosen.size() < kClips || !scene.clips->GetClipRect(scene.clips->TrackIdToRowIndex(chosen[0]->GetTrack()->GetId()),
                                                           chosen[0], &rc)) {
        state.SkipWithError("fewer clips than asked for");
        return;
    }
    const LONG x = rc.right - 2, y = (rc.top + rc.bottom) / 2;
    struct Window {
        LONGLONG origin, start, end;
    };
    std::vector<Window> copies(chosen.size());
    double commits = 0, copying = 0;
    for (auto _ : state) {
        const int before = doc->GetUndoHistory().GetCursor();
        crop->OnLButtonDown(scene.clips, MK_LBUTTON, x, y);
        crop->OnMouseMove(scene.clips, MK_LBUTTON, x - 15, y);
        const auto t0 = Clock::now();
        crop->OnLButtonUp(scene.clips, 0, x - 15, y);
        const auto t1 = Clock::now();
        for (size_t i = 0; i < chosen.size(); ++i)
            copies[i] = Window{chosen[i]->GetAbsoluteStart().GetFixedTicks(), chosen[i]->GetAbsStart().GetFixedTicks(),
                               chosen[i]->GetAbsEnd().GetFixedTicks()};
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(copies.data());
        commits += Seconds(t0, t1);
        copying += Seconds(t1, t2);
        state.PauseTiming();
        if (doc->GetUndoHistory().GetCursor() == before || !doc->GetUndoHistory().Undo()) {
            state.SkipWithError("the drag made no undo step");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["clips"] = double(chosen.size());
    state.counters["ratio"] = copying > 0 ? commits / copying : 0;
}

// The scrub tool pressed on a row and swept across the pane a pixel a move, as fast motion gives:
// each move finds the row under the pointer and hands the engine its sample position; each 50 ms
// tick moves the now markers of every view to the engine's position. Beside it, the same number of
// calls on the engine alone. "scrub_calls_per_s" are the engine calls the tool makes a second
// at this rate, "calls_per_move" must stay 1 (no move without its position, none twice), and
// "ticks_per_50ms" is how many now-marker ticks fit in a tick's period (at least 1: the ticks
// keep up with the timer).
struct CountingScrub final : IClipsScrubEngine {
    BOOL IsTransportBusy() override { return FALSE; }
    BOOL SetScrubbing(BOOL on, LONG position) override {
        scrubbing = on;
        last = position;
        return TRUE;
    }
    BOOL ScrubTo(LONG position) override {
        ++calls;
        last = position;
        return TRUE;
    }
    BOOL GetPosition(LONGLONG* samples) override {
        *samples = last;
        return TRUE;
    }
    BOOL scrubbing = FALSE;
    LONG last = 0;
    size_t calls = 0;
};

void BM_ScrubUnderFastMotion(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("no track window with 256 tracks");
        return;
    }
    CountingScrub engine, alone;
    CScrubTool scrub(scene.clips, engine);
    RECT rc, row;
    scene.clips->GetClientRect(&rc);
    scene.clips->GetRowRect(&row, 2, -1);
    const LONG y = (row.top + row.bottom) / 2, width = std::max<LONG>(2, rc.right - 1);
    constexpr int kMoves = 1000;
    double tool = 0, direct = 0, ticks = 0;
    size_t moves = 0, tickCount = 0;
    for (auto _ : state) {
        scrub.OnLButtonDown(scene.clips, MK_LBUTTON, 1, y);
        const size_t before = engine.calls;
        const auto t0 = Clock::now();
        for (int i = 0; i < kMoves; ++i) scrub.OnMouseMove(scene.clips, MK_LBUTTON, 1 + i % width, y + (i & 1));
        const auto t1 = Clock::now();
        for (int i = 0; i < kMoves; ++i) alone.ScrubTo(LONG(scene.clips->XToSamples(1 + i % width)));
        const auto t2 = Clock::now();
        scrub.OnTimer(scene.clips, CScrubTool::kTimer);
        const auto t3 = Clock::now();
        scrub.OnLButtonUp(scene.clips, 0, 1, y);
        tool += Seconds(t0, t1);
        direct += Seconds(t1, t2);
        ticks += Seconds(t2, t3);
        moves += engine.calls - before;
        ++tickCount;
    }
    benchmark::DoNotOptimize(alone.calls);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["scrub_calls_per_s"] = tool > 0 ? double(moves) / tool : 0;
    state.counters["calls_per_move"] = double(moves) / (n * kMoves);
    state.counters["move_us"] = tool / (n * kMoves) * 1e6;
    state.counters["ticks_per_50ms"] = ticks > 0 ? 0.050 / (ticks / double(tickCount)) : 0;
    state.counters["ratio"] = direct > 0 ? tool / direct : 0;
}

BENCHMARK(BM_SplitToolMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropCommitOf1000Clips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrubUnderFastMotion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipDragOverFrame)
    ->Args({1, 1})->Args({20, 1})->Args({200, 1})->Args({1, 200})->Args({20, 200})->Args({200, 200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandSelects100kEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipsPaneFullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipsPaneOneRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipsPaneNowLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipHitTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipsPaneFullRepaintOfEveryKindOfRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestClipOnATrackOf10000Clips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NavigatorPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineRollRowOf10000Notes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllOver256Tracks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
