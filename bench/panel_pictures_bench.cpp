// Loading a panel's pictures: 300 distinct 64 x 64 pictures read from their stream form, beside a
// memcmp of the same bytes. The issue sets no goal; ours is at most 60 times the comparison, so a
// panel of many pictures opens without a wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/BenchGoal.h"
#include "panels/SharedBitmap.h"
#include "platform/mfc/MemFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A 24-bit picture whose pixels depend on its number, so no two are alike.
std::vector<BYTE> Picture(int n) {
    const int w = 64, h = 64;
    const size_t row = ((24 * w + 31) / 32) * 4;
    std::vector<BYTE> b(54 + row * h, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<DWORD>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b[54 + row * y + x] = static_cast<BYTE>(x * 7 + y * 13 + n * 31 + (n >> 8));
    return b;
}

void BM_LoadThreeHundredPictures(benchmark::State& state) {
    std::vector<std::vector<BYTE>> pictures, copies;
    for (int i = 0; i < 300; ++i) pictures.push_back(Picture(i));
    copies = pictures;
    double work = 0, reference = 0;
    bool allLoaded = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            std::vector<CSharedBitmap> loaded(pictures.size());
            for (size_t i = 0; i < pictures.size(); ++i) {
                CMemFile file(pictures[i].data(), static_cast<UINT>(pictures[i].size()));
                allLoaded = loaded[i].Load(&file) && allLoaded;
            }
            benchmark::DoNotOptimize(loaded.data());
        }
        const auto t1 = Clock::now();
        int differ = 0;
        for (size_t i = 0; i < pictures.size(); ++i)
            differ += std::memcmp(pictures[i].data(), copies[i].data(), pictures[i].size()) != 0;
        benchmark::DoNotOptimize(differ);
        reference += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    benchgoal::ReportWithin(state, "load_ms", work, "memcmp_ms", reference, 60, allLoaded);
}
BENCHMARK(BM_LoadThreeHundredPictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
