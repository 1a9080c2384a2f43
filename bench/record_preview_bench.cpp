// The record preview of a one-hour, eight-channel pass in a lane of 1600 x 320 pixels (full
// zoom-out: 225 peak frames of 10 ms a pixel), from the reduced level a record input keeps (blocks
// of 64 frames), beside a plain fill of the same pixels in the same run. "ratio" is the draw's time
// over the fill's; "allocations" counts what the draws allocate after the first one, which grows
// the peak buffer once.
//  - Growing: what a user sees while recording. Before each draw the pass grows by one screen
//    frame of audio (1/30 s at 44.1 kHz), then it is drawn whole, as the view repaints its lane.
//    The goal (at most 2) is this case's.
//  - Redraw: the finished hour drawn again with nothing new (the view's repaint of a still pass).
//  - Regather: the hour drawn after a scroll or zoom each time, every peak gathered anew; the
//    speed before the draw kept its columns, reported beside the same goal of 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// The lane's pixels: a memory bitmap the size of the lane, and its ground.
struct Lane {
    Lane() {
        HDC screen = ::GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
        ::ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        ground = CreateSolidBrush(RGB(255, 255, 255));
    }
    ~Lane() {
        DeleteObject(ground);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Fill() { FillRect(dc, &rect, ground); }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    HBRUSH ground;
    const RECT rect{0, 0, kWidth, kHeight};
};

// A record input while it records: of the hour's peaks only those come so far, the last block of
// the reduced level holding the largest of its frames so far.
struct GrowingPeakSource final : talvotest::ScriptedPeakSource {
    GrowingPeakSource() : ScriptedPeakSource(kChannels, HourOfPeaks(), kFrame) {
        blockFrames = CRecordPeakTap::kBlockFrames;
        // The whole blocks worked out once, as the tap keeps them while it is fed.
        LONG got = 0;
        std::vector<float> scratch(static_cast<size_t>(kChannels));
        ScriptedPeakSource::GetBlockPeaks(0, 1, scratch.data(), &got);
    }
    STDMETHODIMP GetPeaks(LONGLONG position, LONG frames, float* buffer, LONG* read) override {
        return ScriptedPeakSource::GetPeaks(position, LONG(std::max<LONGLONG>(0, std::min<LONGLONG>(frames, have - position))),
                                            buffer, read);
    }
    STDMETHODIMP GetBlockPeaks(LONGLONG block, LONG blocks, float* buffer, LONG* read) override {
        const LONGLONG whole = have / blockFrames, partial = have % blockFrames;
        const LONGLONG n = std::max<LONGLONG>(0, std::min<LONGLONG>(blocks, whole + (partial ? 1 : 0) - block));
        *read = 0;
        if (n <= 0) return S_OK;
        std::copy_n(reduced.data() + size_t(block * kChannels), size_t(n * kChannels), buffer);
        if (partial && block + n - 1 == whole) {
            float* out = buffer + size_t((n - 1) * kChannels);
            std::fill(out, out + kChannels, 0.0f);
            for (LONGLONG f = whole * blockFrames; f < have; ++f)
                for (LONG c = 0; c < kChannels; ++c)
                    out[c] = std::max(out[c], std::fabs(peaks[size_t(f * kChannels + c)]));
        }
        *read = LONG(n);
        return S_OK;
    }
    LONGLONG have = 0;  // frames come so far
};

// A pass of the hour drawn frame after frame, the lane filled before each draw; between draws
// `between` changes what is drawn (it is not timed) and gives the visible end.
template <typename Between>
void DrawFrames(benchmark::State& state, talvotest::ScriptedPeakSource& source, LONGLONG length, Between between) {
    if (!AllocRecordPreviewBuffers()) {
        state.SkipWithError("no peak buffer");
        return;
    }
    Lane lane;
    LinearTime time;
    PreviewDrawContext context;
    context.time = &time;
    context.recording = TRUE;
    CPreviewEvent pass(&source, kChannels, 0, length, 0, RGB(0, 160, 0), RGB(200, 0, 0), 0);
    pass.StartPeaks();
    LONGLONG drawnTo = 0;
    // The first draw grows the shared peak buffer to the hour; every later one reuses it.
    lane.Fill();
    pass.Draw(lane.dc, lane.rect, 0, kHour, context, &drawnTo);
    double drawSeconds = 0, fillSeconds = 0;
    talvotest::ResetCounts();
    for (auto _ : state) {
        state.PauseTiming();
        const LONGLONG visibleEnd = between(pass);
        lane.Fill();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        talvotest::CountAllocationsOnThisThread(true);
        pass.Draw(lane.dc, lane.rect, 0, visibleEnd, context, &drawnTo);
        talvotest::CountAllocationsOnThisThread(false);
        const auto t1 = Clock::now();
        lane.Fill();
        const auto t2 = Clock::now();
        drawSeconds += Seconds(t0, t1);
        fillSeconds += Seconds(t1, t2);
        benchmark::DoNotOptimize(drawnTo);
    }
    state.counters["allocations"] = double(talvotest::CountedAllocations());
    state.counters["drawn_to_end"] = drawnTo >= pass.GetLength() - kFrame ? 1 : 0;
    benchgoal::ReportWithin(state, "draw_ms", drawSeconds, "fill_ms", fillSeconds, kGoal,
                            talvotest::CountedAllocations() == 0);
    pass.StopPeaks();
}

void BM_GrowingPassOfEightChannelsAtFullZoomOut(benchmark::State& state) {
    GrowingPeakSource source;
    // 54 minutes recorded (nine tenths of the lane), then each screen frame's audio: 1/30 s at
    // 44.1 kHz, a peak frame every 441 samples.
    constexpr LONGLONG kRate = 44100, kPerScreenFrame = kRate / 30, kPerPeakFrame = kRate / 100;
    LONGLONG samples = kFrames * 9 / 10 * kPerPeakFrame;
    source.have = samples / kPerPeakFrame;
    const LONGLONG begun = samples;
    DrawFrames(state, source, source.have * kFrame, [&](CPreviewEvent& pass) {
        // Past the hour's end it would only redraw: the pass stops growing there.
        samples = std::min(samples + kPerScreenFrame, kFrames * kPerPeakFrame);
        source.have = samples / kPerPeakFrame;
        pass.SetLength(source.have * kFrame);
        return kHour;
    });
    state.counters["grown_s"] = double(samples - begun) / double(kRate);
}

void BM_RedrawOfHourOfEightChannelsAtFullZoomOut(benchmark::State& state) {
    talvotest::ScriptedPeakSource source(kChannels, HourOfPeaks(), kFrame);
    // Blocks as a record input's tap keeps them.
    source.blockFrames = CRecordPeakTap::kBlockFrames;
    DrawFrames(state, source, kHour, [](CPreviewEvent&) { return kHour; });
}

void BM_RegatherOfHourOfEightChannelsAtFullZoomOut(benchmark::State& state) {
    talvotest::ScriptedPeakSource source(kChannels, HourOfPeaks(), kFrame);
    source.blockFrames = CRecordPeakTap::kBlockFrames;
    // A zoom of a pixel's worth in and out by turns: the units move, every column is gathered.
    bool out = false;
    DrawFrames(state, source, kHour, [&](CPreviewEvent&) {
        out = !out;
        return out ? kHour + kHour / kWidth : kHour;
    });
}

}  // namespace

BENCHMARK(BM_GrowingPassOfEightChannelsAtFullZoomOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawOfHourOfEightChannelsAtFullZoomOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegatherOfHourOfEightChannelsAtFullZoomOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
