// The snap grid's searches beside plain loops of the same run. "ratio" is the plain loop's time
// over the search's: the nearest of 100,000 snap points by the grid's binary search against a
// walk over all of them (goal: at least 100 times faster), and the zero-crossing search over a
// 4096-frame window whose only crossing lies at its far end against a plain scan of the window
// for a sign change (goal: no slower than a third of the scan's speed, ratio at least 0.33); the
// event points of a track of 1,000,000 notes collected against a plain loop reading each note's
// time and length into a list (goal: ratio at least 0.5, the sort and the window checks costing no
// more than the reads); and one step of the clip pane's now line while playing (the old column
// and the new one inverted on a 1024 x 600 window) against a frame of 16.7 ms, printed beside a
// plain fill of the two columns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/SnapGrid.h"
#include "app/views/clips/ZeroCrossing.h"
#include "app/views/track/panes/ToolView.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchSongs.h"
#include "model/Event.h"
#include "model/XTime.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Times spread over the points' range, the same for the search and the walk.
std::vector<LONGLONG> Queries(LONGLONG last, int n) {
    std::vector<LONGLONG> out;
    uint64_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(LONGLONG((x >> 11) % uint64_t(last)));
    }
    return out;
}

void BM_FindNearestSnapPoint(benchmark::State& state) {
    constexpr int kPoints = 100000;
    CSnapPointList list;
    for (int i = 0; i < kPoints; ++i) list.Add((LONGLONG(i) * 960 + (i * 37) % 480) << 16);
    list.Sort();
    const std::vector<LONGLONG> queries = Queries(list.GetAt(kPoints - 1), 256);
    double search = 0, walk = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (LONGLONG q : queries) benchmark::DoNotOptimize(list.FindNearest(q));
        const auto t1 = Clock::now();
        for (LONGLONG q : queries) {
            LONGLONG best = list.GetAt(0);
            for (LONG i = 1; i < kPoints; ++i)
                if (std::llabs(list.GetAt(i) - q) <= std::llabs(best - q)) best = list.GetAt(i);
            benchmark::DoNotOptimize(best);
        }
        const auto t2 = Clock::now();
        search += Seconds(t0, t1);
        walk += Seconds(t1, t2);
    }
    benchgoal::Report(state, search > 0 ? walk / search : 0, 100.0);
}
BENCHMARK(BM_FindNearestSnapPoint)->Unit(benchmark::kMillisecond);

void BM_SnapToZeroCrossing(benchmark::State& state) {
    constexpr LONG kFrames = 4096;
    std::vector<LONG> frames(kFrames, 1000);
    frames[kFrames - 1] = -1000;
    double search = 0, scan = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(NearestZeroCrossing(frames.data(), kFrames, 1, 0));
        const auto t1 = Clock::now();
        for (int k = 0; k < 64; ++k) {
            LONG found = -1;
            for (LONG i = 0; i + 1 < kFrames && found < 0; ++i)
                if ((frames[size_t(i)] > 0) != (frames[size_t(i + 1)] > 0)) found = i;
            benchmark::DoNotOptimize(found);
        }
        const auto t2 = Clock::now();
        search += Seconds(t0, t1);
        scan += Seconds(t1, t2);
    }
    benchgoal::Report(state, search > 0 ? scan / search : 0, 0.33);
}
BENCHMARK(BM_SnapToZeroCrossing)->Unit(benchmark::kMicrosecond);

void BM_CollectTrackPoints(benchmark::State& state) {
    static const std::string song = benchsongs::MakeSong(1, 1000000, "snap-points.mid");
    benchsongs::Project project(song);
    if (project.clips.size() != 1 || project.clips[0]->GetEventCount() != 1000000) {
        state.SkipWithError("the song did not open as one clip of 1,000,000 notes");
        return;
    }
    CFenwirthDoc& doc = project.doc;
    LONG track = -1;
    for (LONG i = 0; i < doc.GetTrackCount(FALSE) && track < 0; ++i)
        if (doc.GetTrackAt(i) && doc.GetTrackAt(i)->GetClipCount() > 0) track = doc.TrackIndexToId(i);
    CSnapGrid grid;
    grid.SetSnapDocument(&doc);
    grid.SetSnapStep(960);
    grid.SetSnapMode(SnapEvents);
    CStream* clip = project.clips[0];
    ITimeConvert* conv = doc.GetSeq()->GetTimeServer();
    std::vector<LONGLONG> plain;
    double collect = 0, loop = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        grid.RefreshSnapPoints(track);
        benchmark::DoNotOptimize(grid.GetSnapPoints().GetCount());
        const auto t1 = Clock::now();
        plain.clear();
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CXTime at(conv, 0), length(conv, 0);
            CEvent* ev = clip->GetEventTime(i, &at);
            if (!ev) continue;
            ev->GetDurationTime(&length, conv, FALSE);
            plain.push_back(at.GetFixedTicks());
            plain.push_back(at.GetFixedTicks() + length.GetFixedTicks());
        }
        benchmark::DoNotOptimize(plain.data());
        const auto t2 = Clock::now();
        collect += Seconds(t0, t1);
        loop += Seconds(t1, t2);
    }
    if (grid.GetSnapPoints().GetCount() != 2000000) state.SkipWithError("not every note's start and end collected");
    benchgoal::Report(state, collect > 0 ? loop / collect : 0, 0.5);
}
BENCHMARK(BM_CollectTrackPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds per plain fill of two one-pixel columns of the window's height on a 32-bit picture,
// best of ten rounds.
double ColumnFillSeconds(LONG height) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(1024, height, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    double best = 1e9;
    for (int round = 0; round < 10; ++round) {
        const auto t0 = Clock::now();
        for (LONG x = 0; x < 1000; ++x) {
            const RECT a{x % 1024, 0, x % 1024 + 1, height}, b{(x + 1) % 1024, 0, (x + 1) % 1024 + 1, height};
            dc.FillSolidRect(&a, RGB(x & 0xFF, 40, 80));
            dc.FillSolidRect(&b, RGB(40, x & 0xFF, 80));
        }
        best = std::min(best, Seconds(t0, Clock::now()) / 1000);
    }
    dc.SelectObject(old);
    return best;
}

void BM_NowLineStep(benchmark::State& state) {
    benchui::BenchHost host;
    if (!host.CreateEx(0, nullptr, u"Bench", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 1024, 600, nullptr, nullptr)) {
        state.SkipWithError("no window");
        return;
    }
    benchui::Pump();
    RECT rc;
    host.GetClientRect(&rc);
    const double fill = ColumnFillSeconds(rc.bottom);
    LONG x = 0;
    double steps = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CToolView::InvertNowColumns(&host, x, x + 1);
        steps += Seconds(t0, Clock::now());
        x = (x + 1) % (rc.right - 1);
    }
    benchgoal::ReportFrame(state, steps, fill * double(state.iterations()), 16.7);
    host.DestroyWindow();
}
BENCHMARK(BM_NowLineStep)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
