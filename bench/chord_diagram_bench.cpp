// A chord diagram (six strings, a barre, an open and a muted string, its name with a sharp) drawn
// into a memory bitmap, beside a plain fill of the box it inked in the same run ("ratio" the
// drawing over the fill).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/views/staff/ChordSymbol.h"
#include "platform/gdi/Gdi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_ChordDiagram(benchmark::State& state) {
    const int spacing = static_cast<int>(state.range(0));
    const int size = spacing * 12;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size, size);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HBRUSH white = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    SetTextAlign(dc, TA_CENTER | TA_BOTTOM);
    // F#m barred at the second fret, the fifth string muted, the top one open.
    const std::vector<ChordStringEntry> strings = {{1, 2}, {-1, 0}, {3, 4}, {1, 2}, {1, 2}, {0, 0}};
    const int fret = spacing * 7 / 5, x = size / 2, y = size - spacing * 2;
    RECT inked = DrawChordDiagram(dc, u"F#m7", strings, x, y, spacing, fret, true);
    if (inked.right <= inked.left || inked.bottom <= inked.top) inked = RECT{0, 0, size, size};
    double work = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(DrawChordDiagram(dc, u"F#m7", strings, x, y, spacing, fret, true));
        const auto t1 = Clock::now();
        FillRect(dc, &inked, white);
        plain += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    state.counters["draw_us"] = work / double(state.iterations()) * 1e6;
    state.counters["fill_us"] = plain / double(state.iterations()) * 1e6;
    state.counters["ratio"] = plain > 0 ? work / plain : 0;
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(BM_ChordDiagram)->Arg(10)->Arg(24);

}  // namespace

BENCHMARK_MAIN();
