// The surround page's speaker diagram (8.1 with sides and back centre: nine labels, their angles
// and dotted lines, the LFE's label at the centre, one speaker highlighted) painted into a memory
// DC of the diagram's size with the program's fonts and texts, beside a plain fill of the same
// pixels in the same run. Goal: a frame well within 16.7 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/SurroundPropPage.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The diagram frame's size at the page's usual dialog units (115 x 128 at 6 x 13 base units).
constexpr int kWidth = 173, kHeight = 208;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void PaintSpeakerDiagram(benchmark::State& state) {
    benchui::ProgramScene program;
    if (!program.Open("surround_diagram_bench", [](const std::string& path) { return benchui::WriteNoteSong(path, 1); }))
        return state.SkipWithError(program.why.c_str());
    CSurroundConfig config;
    if (FAILED(config.SelectPreset(34))) return state.SkipWithError("no 8.1 format");
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ before = ::SelectObject(memory, bitmap);
    CDC dc;
    dc.Attach(memory);
    const RECT area{0, 0, kWidth, kHeight};
    HBRUSH back = ::CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    const POINT centre{kWidth / 2, kHeight / 2};
    double frames = 0, fills = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ::FillRect(memory, &area, back);
        CAudCfgSurroundPropPage::DrawSpeakerLayout(dc, centre, config, 2);
        ::GdiFlush();
        const auto t1 = Clock::now();
        ::FillRect(memory, &area, back);
        ::GdiFlush();
        const auto t2 = Clock::now();
        frames += Seconds(t0, t1);
        fills += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    dc.Detach();
    ::DeleteObject(back);
    ::SelectObject(memory, before);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    benchgoal::ReportFrame(state, frames, fills, 16.7);
}
BENCHMARK(PaintSpeakerDiagram)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
