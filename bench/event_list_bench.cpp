// The event list over a song of controller events opened in the program's frame on the headless
// display:
// - the now-time hint as playback sends it, over 100,000 and 1,000,000 events in one clip and in
//   200 clips, the now time late in the song ("hint_ms", goal at most 16.7 ms: its cost is to follow
//   the rows shown, not the events before the now time);
// - a full repaint of a page of rows beside a plain fill of the same pixels ("frame_ms" within
//   16.7 ms, "ratio" the frame over the fill);
// - the rows read again over 100,000 events beside a plain loop reading each event's kind ("ratio"
//   the loop over the rebuild, so 1 is as fast as the loop; the goal is half as fast);
// - End from the first row (a jump over every row, repainted) beside Page Down from there
//   ("jump_ms" within 16.7 ms however many rows it passes, "ratio" the jump over the page);
// - 10,000 rows printed to a PDF file beside the same rows' text written to a file ("ratio" the
//   printing over the text, "print_ms" within 10 s: page pictures cost far more than their text).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/eventlist/EventView.h"
#include "app/views/eventlist/EventViewFrame.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameGoalMs = 16.7;
constexpr int kPpq = 960, kStep = 10;  // ticks between events

// The song's sets of tracks: the events of each set spread evenly over its tracks (a clip each).
struct Set {
    int events;
    int clips;
};
constexpr Set kSets[] = {{100000, 1}, {100000, 200}, {1000000, 1}, {1000000, 200}, {10000, 1}};
constexpr int kPrintSet = 4;

int TrackCount() {
    int n = 0;
    for (const Set& s : kSets) n += s.clips;
    return n;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Every track a run of controller 7 events kStep ticks apart, all tracks over the same span.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(TrackCount(), kPpq);
    for (const Set& s : kSets)
        for (int t = 0; t < s.clips; ++t) {
            const int n = s.events / s.clips;
            const unsigned step = unsigned(kStep * s.clips);
            std::vector<unsigned char> body;
            body.reserve(size_t(n) * 4 + 8);
            for (int i = 0; i < n; ++i) {
                benchui::PutVarLen(&body, i == 0 ? unsigned(t * kStep) : step);
                body.insert(body.end(), {0xB0, 7, static_cast<unsigned char>(i % 128)});
            }
            body.insert(body.end(), {0, 0xFF, 0x2F, 0});
            benchui::AppendTrackChunk(&f, body);
        }
    return benchui::WriteFileBytes(path, f);
}

// The program's frame with the song open and an event list of the first track at 1000 x 700.
struct Scene {
    benchui::ProgramScene program;
    CEventView* view = nullptr;
    CFrameWnd* frame = nullptr;
    CFenwirthDoc* doc = nullptr;
    std::string why;

    Scene() {
        const bool open = program.Open("event_list_bench", [](const std::string& path) { return WriteSong(path); },
                                       [](CFenwirthApp& app) {
                                           app.ViewRegistry().Register(CEventViewFactory::GetViewKey(), &EventViewFactory());
                                       });
        why = program.why;
        if (!open) return;
        CMainFrame* main = program.main;
        main->SendMessage(WM_COMMAND, CEventViewFactory::GetViewKey(), 0);
        benchui::Pump();
        frame = dynamic_cast<CFrameWnd*>(main->MDIGetActive());
        why = "no event list window became active";
        if (!frame) return;
        main->ShowWindow(SW_SHOW);
        view = dynamic_cast<CEventView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        doc = view ? view->GetProjectDocument() : nullptr;
        why = "the event list has no document";
        if (!doc) return;
        frame->MoveWindow(0, 0, 1000, 700);
        benchui::Pump();
        why.clear();
    }
    bool ok() const { return why.empty() && doc && doc->GetTrackCount(FALSE) == TrackCount(); }

    // The tracks of a set listed; its span in ticks.
    LONG ListSet(int set) {
        int first = 0;
        for (int s = 0; s < set; ++s) first += kSets[s].clips;
        std::vector<LONG> ids;
        CSeq* seq = doc->GetSeq();
        for (int t = first; t < first + kSets[set].clips; ++t) ids.push_back(seq->TrackIndexToId(t));
        view->ListTracks(ids);
        benchui::Pump();
        return LONG(kSets[set].events) * kStep;
    }
};

std::unique_ptr<Scene> g_scene;

// Playback's now-time hints late in the song, a quarter apart: each moves the current row on and
// scrolls the page, as while the song plays.
void BM_NowTimeHint(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no event list: " + scene.why).c_str());
        return;
    }
    const int set = int(state.range(0));
    const LONG span = scene.ListSet(set);
    const LONG from = span - span / 10;
    LONG now = from;
    double hints = 0;
    for (auto _ : state) {
        now = now + kPpq < span ? now + kPpq : from;
        const auto t0 = Clock::now();
        scene.doc->NotifyViews(nullptr, 14, now);
        const auto t1 = Clock::now();
        hints += Seconds(t0, t1);
        benchmark::DoNotOptimize(scene.view->GetCurrentRow());
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["events"] = kSets[set].events;
    state.counters["clips"] = kSets[set].clips;
    state.counters["hint_ms"] = hints / n * 1e3;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, hints / n * 1e3 <= kFrameGoalMs);
}
BENCHMARK(BM_NowTimeHint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A page of rows repainted whole, then the same pixels filled once.
void BM_PageOfRows(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no event list: " + scene.why).c_str());
        return;
    }
    scene.ListSet(0);
    RECT rc;
    scene.view->GetClientRect(&rc);
    double frames = 0, fills = 0;
    LONG top = 0;
    for (auto _ : state) {
        top = (top + 997) % 90000;
        scene.view->MoveCursorTo(top, 3);
        const auto t0 = Clock::now();
        scene.view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(scene.view->m_hWnd);
        HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ::ReleaseDC(scene.view->m_hWnd, dc);
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
    }
    state.counters["rows"] = double(rc.bottom - rc.top) / scene.view->GetLineHeight();
    benchgoal::ReportFrame(state, frames, fills, kFrameGoalMs);
}
BENCHMARK(BM_PageOfRows)->Unit(benchmark::kMillisecond);

// The rows read again over 100,000 events, beside a plain loop over them.
void BM_Rebuild(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no event list: " + scene.why).c_str());
        return;
    }
    scene.ListSet(0);
    CEventListFilter& filter = scene.view->Filter();
    CTrack* track = scene.doc->GetTrackAt(0);
    double rebuild = 0, loop = 0;
    long sum = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(filter.RebuildAndSeek(0));
        const auto b = Clock::now();
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i)
                if (const CEvent* e = clip->GetEventAt(i)) sum += e->GetKind();
        }
        benchmark::DoNotOptimize(sum);
        const auto c = Clock::now();
        rebuild += Seconds(a, b);
        loop += Seconds(b, c);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["rows"] = filter.m_rowCount;
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["loop_ms"] = loop / n * 1e3;
    benchgoal::Report(state, rebuild > 0 ? loop / rebuild : 0, 0.5);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// Home, then End timed (the cursor to the row past the last, the page at the bottom), then Home and
// Page Down timed: the jump beside a move of one page, both repainted.
void BM_JumpToEnd(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no event list: " + scene.why).c_str());
        return;
    }
    const int set = int(state.range(0));
    scene.ListSet(set);
    double jumps = 0, pages = 0;
    auto key = [&](UINT vk) {
        const auto t0 = Clock::now();
        scene.view->SendMessage(WM_KEYDOWN, vk, 0);
        return Seconds(t0, Clock::now());
    };
    for (auto _ : state) {
        key(VK_HOME);
        jumps += key(VK_END);
        benchmark::DoNotOptimize(scene.view->GetCurrentRow());
        key(VK_HOME);
        pages += key(VK_NEXT);
        benchmark::DoNotOptimize(scene.view->GetCurrentRow());
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["events"] = kSets[set].events;
    state.counters["clips"] = kSets[set].clips;
    state.counters["jump_ms"] = jumps / n * 1e3;
    state.counters["page_ms"] = pages / n * 1e3;
    state.counters["ratio"] = pages > 0 ? jumps / pages : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, jumps / n * 1e3 <= kFrameGoalMs);
}
BENCHMARK(BM_JumpToEnd)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The rows printed, then the text of their cells written to a file the way a plain export would.
void BM_PrintRows(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no event list: " + scene.why).c_str());
        return;
    }
    scene.ListSet(kPrintSet);
    CEventListFilter& filter = scene.view->Filter();
    const std::string base = std::string(P_tmpdir) + "/event_print_bench_" + std::to_string(getpid());
    const std::string pdf = base + ".pdf", txt = base + ".txt";
    double prints = 0, texts = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!scene.view->PrintToFile(pdf.c_str(), TRUE)) {
            state.SkipWithError("the list did not print");
            break;
        }
        const auto t1 = Clock::now();
        FILE* out = std::fopen(txt.c_str(), "wb");
        if (!out) {
            state.SkipWithError("no text file");
            break;
        }
        for (LONG row = 0; row < filter.m_rowCount; ++row) {
            CStream* s = nullptr;
            LONG index = 0;
            if (!filter.GetAt(row, &s, &index)) continue;
            CEvent ev;
            s->GetAbsoluteEvent(&ev, index);
            for (int c = 1; c <= 8; ++c) {
                CString text;
                BOOL right = TRUE, clipped = FALSE;
                const int n = scene.view->GetCellText(s, ev, c, &text, &right, &clipped);
                if (n <= 0) continue;
                const std::string utf8 = Utf16ToUtf8(std::u16string_view(text.GetString(), size_t(n)));
                std::fwrite(utf8.data(), 1, utf8.size(), out);
                std::fputc(' ', out);
            }
            std::fputc('\n', out);
        }
        std::fclose(out);
        const auto t2 = Clock::now();
        prints += Seconds(t0, t1);
        texts += Seconds(t1, t2);
    }
    std::remove(pdf.c_str());
    std::remove(txt.c_str());
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["rows"] = filter.m_rowCount;
    state.counters["print_ms"] = prints / n * 1e3;
    state.counters["text_ms"] = texts / n * 1e3;
    state.counters["ratio"] = texts > 0 ? prints / texts : 0;
    state.counters["goal_ms"] = 10000;
    benchgoal::Met(state, prints / n <= 10.0);
}
BENCHMARK(BM_PrintRows)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "event list: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
