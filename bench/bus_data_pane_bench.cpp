// The track window's bus data pane over 1024 buses, each with a volume envelope, on the headless
// display, each beside a reference measured in the same run: the paint of the pane's rows (the
// rows scrolled through all 1024 buses, every frame a new top bus) against a plain fill of the
// same pixels ("frame_ms", goal at most 16.7 ms, one frame at 60 Hz; "ratio" the paint over the
// fill), and the now line moved on by one column (what each transport tick does while it plays)
// against inverting one column of the pane; and the bus row's strip rebuild against a plain loop
// over its strips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/panes/BusPane.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/user/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBuses = 1024;
constexpr double kFrameGoalMs = 16.7;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Scene {
    benchui::AudioProgram run{"bus_data_pane_bench"};
    CTrackViewFrame* frame = nullptr;
    CMainsView* buses = nullptr;
    CMainsDataView* data = nullptr;
    int envelopes = 0;

    Scene() {
        if (!run.Open("bus_data_pane_bench")) return;
        benchui::ProgramScene& program = run.program;
        frame = dynamic_cast<CTrackViewFrame*>(program.main->MDIGetActive());
        if (!frame) return;
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        buses = frame->GetBusView();
        auto* splitter = buses ? dynamic_cast<CSplitterWnd*>(buses->GetParent()) : nullptr;
        for (int r = 0; splitter && r < splitter->GetRowCount() && !data; ++r)
            if (splitter->GetPane(r, 0) == buses) data = dynamic_cast<CMainsDataView*>(splitter->GetPane(r, 1));
        if (!data) return;
        // Up to the project's limit of 1024 buses (what the project holds already counts).
        for (int i = data->GetRowCount(); i < kBuses; ++i)
            if (!buses->InsertBusAt(FALSE, -1)) break;
        benchui::Pump();
        // Every bus gets its volume envelope, one node at the start.
        CFenwirthDoc* doc = data->GetProjectDocument();
        CTrack* track = data->GetSystemTrack();
        CEnvelopeManager manager;
        for (LONG row = 0; doc && track && row < data->GetRowCount(); ++row) {
            manager.CollectBusParameters(track, data->RowToBusId(row));
            for (const EnvelopeParam& p : manager.GetParameters())
                if (IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME) && CEnvelopeManager::CreateEnvelope(doc, track, p)) {
                    ++envelopes;
                    break;
                }
        }
        benchui::Pump();
    }
    bool ok() const { return data && data->GetRowCount() >= kBuses - 16; }
};

// Built once for the run: the benchmark library calls each function several times.
Scene* g_scene = nullptr;

void BM_BusDataPanePaint(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError("no bus row of about 1024 buses");
        return;
    }
    RECT rc;
    scene.data->GetClientRect(&rc);
    CTVStateManager* states = scene.frame->GetStateManager();
    // Both into an off-screen bitmap of the pane's size, as the pane composes its picture.
    HDC window = ::GetDC(scene.data->m_hWnd);
    HDC dc = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, rc.right, rc.bottom);
    ::ReleaseDC(scene.data->m_hWnd, window);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
    double paint = 0, fill = 0;
    int top = 0;
    for (auto _ : state) {
        top = (top + 7) % (scene.data->GetRowCount() - 16);
        states->SetTopIndex(1, top);
        const auto t0 = Clock::now();
        scene.data->PaintRows(dc, rc);
        const auto t1 = Clock::now();
        FillRect(dc, &rc, brush);
        const auto t2 = Clock::now();
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["envelopes"] = scene.envelopes;
    state.counters["rows"] = scene.data->GetRowCount();
    state.counters["frame_ms"] = paint / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
    state.counters["goal_ms"] = kFrameGoalMs;
    benchgoal::Met(state, paint / n * 1e3 <= kFrameGoalMs);
}

// The now line moved on one column at 1024 rows, beside inverting one column of the pane.
void BM_BusDataPaneNowLine(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError("no bus row of about 1024 buses");
        return;
    }
    RECT rc;
    scene.data->GetClientRect(&rc);
    double moves = 0, inverts = 0;
    LONG column = 0;
    for (auto _ : state) {
        // One column on each step, across the pane and round again.
        column = (column + 1) % std::max<LONG>(1, rc.right);
        const LONGLONG now = scene.data->XToTime(column, FALSE);
        const auto t0 = Clock::now();
        scene.data->MoveNowLine(now);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(scene.data->m_hWnd);
        RECT col{5, rc.top, 6, rc.bottom};
        InvertRect(dc, &col);
        ::ReleaseDC(scene.data->m_hWnd, dc);
        const auto t2 = Clock::now();
        moves += Seconds(t0, t1);
        inverts += Seconds(t1, t2);
    }
    state.counters["ratio"] = inverts > 0 ? moves / inverts : 0;
}

// The bus row's rebuild after a change to the buses (hint 21: the strips matched to the graph's
// buses, each strip's controls, send rows and layout made again) at 1024 buses, beside a plain
// loop over the strips reading each one's bus.
void BM_BusStripRebuild(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError("no bus row of about 1024 buses");
        return;
    }
    double rebuild = 0, loop = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.buses->SyncStripsWithBuses();
        scene.buses->NotifyStrips(21, -1);
        const auto t1 = Clock::now();
        LONG sum = 0;
        for (CTVStripBase* s : scene.buses->GetStrips())
            if (s) sum += s->GetStripId();
        benchmark::DoNotOptimize(sum);
        const auto t2 = Clock::now();
        rebuild += Seconds(t0, t1);
        loop += Seconds(t1, t2);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["strips"] = double(scene.buses->GetStrips().size());
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["loop_us"] = loop / n * 1e6;
    state.counters["ratio"] = loop > 0 ? rebuild / loop : 0;
}

}  // namespace

BENCHMARK(BM_BusDataPanePaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusDataPaneNowLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusStripRebuild)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return benchui::RunOnScene(argc, argv, g_scene); }
