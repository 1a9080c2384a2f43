// The record preview of a one-hour, eight-channel pass drawn whole into a lane of 1600 x 320
// pixels (full zoom-out: 225 peak frames of 10 ms a pixel), frame after frame, beside a plain
// fill of the same pixels in the same run, from the reduced level a record input keeps (blocks of
// 64 frames). "ratio" is the draw's time over the fill's, goal met at or below "goal" (2);
// "allocations" counts what the draws allocate after the first one, which grows the peak buffer
// once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/RecordPreview.h"
#include "audio/engine/record/RecordPeakTap.h"
#include "bench/BenchGoal.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/ScriptedPeakSource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr LONG kChannels = 8, kWidth = 1600, kHeight = 320;
constexpr LONGLONG kFrame = 100000;                    // 10 ms in 100-ns units
constexpr LONGLONG kHour = 36000000000LL;              // 100-ns units
constexpr LONGLONG kFrames = kHour / kFrame;           // 360,000
constexpr double kGoal = 2.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The hour's peaks, kept as a record input keeps them: a copy out per request.
std::vector<float> HourOfPeaks() {
    std::vector<float> peaks(size_t(kFrames) * kChannels);
    for (size_t i = 0; i < peaks.size(); ++i) peaks[i] = float((i * 2654435761u) % 1000) / 1000.0f;
    return peaks;
}

// Ticks and 100-ns units one to one: the hour is the visible range.
struct LinearTime final : IPreviewTime {
    LONGLONG TicksToRef(LONGLONG t) override { return t; }
    LONGLONG RefToTicks(LONGLONG r) override { return r; }
};

void BM_HourOfEightChannelsAtFullZoomOut(benchmark::State& state) {
    if (!AllocRecordPreviewBuffers()) {
        state.SkipWithError("no peak buffer");
        return;
    }
    HDC screen = ::GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT lane{0, 0, kWidth, kHeight};
    HBRUSH ground = CreateSolidBrush(RGB(255, 255, 255));

    talvotest::ScriptedPeakSource source(kChannels, HourOfPeaks(), kFrame);
    // Blocks as a record input's tap keeps them.
    source.blockFrames = CRecordPeakTap::kBlockFrames;
    LinearTime time;
    PreviewDrawContext context;
    context.time = &time;
    context.recording = TRUE;
    {
        CPreviewEvent pass(&source, kChannels, 0, kHour, 0, RGB(0, 160, 0), RGB(200, 0, 0), 0);
        pass.StartPeaks();
        LONGLONG drawnTo = 0;
        // The first draw grows the shared peak buffer to the hour; every later one reuses it.
        FillRect(dc, &lane, ground);
        pass.Draw(dc, lane, 0, kHour, context, &drawnTo);
        double drawSeconds = 0, fillSeconds = 0;
        talvotest::ResetCounts();
        for (auto _ : state) {
            state.PauseTiming();
            FillRect(dc, &lane, ground);
            state.ResumeTiming();
            const auto t0 = Clock::now();
            talvotest::CountAllocationsOnThisThread(true);
            pass.Draw(dc, lane, 0, kHour, context, &drawnTo);
            talvotest::CountAllocationsOnThisThread(false);
            const auto t1 = Clock::now();
            FillRect(dc, &lane, ground);
            const auto t2 = Clock::now();
            drawSeconds += Seconds(t0, t1);
            fillSeconds += Seconds(t1, t2);
            benchmark::DoNotOptimize(drawnTo);
        }
        state.counters["allocations"] = double(talvotest::CountedAllocations());
        state.counters["drawn_to_end"] = drawnTo >= kHour - kFrame ? 1 : 0;
        benchgoal::ReportWithin(state, "draw_ms", drawSeconds, "fill_ms", fillSeconds, kGoal,
                                talvotest::CountedAllocations() == 0);
        pass.StopPeaks();
    }
    DeleteObject(ground);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace

BENCHMARK(BM_HourOfEightChannelsAtFullZoomOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
