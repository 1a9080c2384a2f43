// The texts of typed panel fields: FormatValue and ParseValue of 1,000 values of each kind beside
// snprintf and strtol of the same numbers in the same run. The issue sets no goal; ours is at
// most 4x the C library for the plain kinds and 12x for the kinds that go through the meter map
// or the note names, which do more work than one number.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchGoal.h"
#include "model/TimeServer.h"
#include "panels/ValueText.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

const int kCount = 1000;

// Values each kind holds, as the numbers the C library formats in their place.
std::vector<int> ValuesOf(int kind) {
    std::vector<int> v(kCount);
    for (int i = 0; i < kCount; ++i) {
        switch (kind) {
        case kValueNote: v[static_cast<size_t>(i)] = i % 128; break;
        case kValueFixed26: v[static_cast<size_t>(i)] = i % 256; break;
        case kValueBank: v[static_cast<size_t>(i)] = (i * 37) % 16384; break;
        case kValueDuration: v[static_cast<size_t>(i)] = (i * 97) % 65536; break;
        default: v[static_cast<size_t>(i)] = i * 7919 - 3000000; break;
        }
        if ((kind == kValueMbt || kind == kValueDuration) && v[static_cast<size_t>(i)] < 0)
            v[static_cast<size_t>(i)] = -v[static_cast<size_t>(i)];
    }
    return v;
}

void BM_ValueText(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    CTimeServer* time = CreateTimeServer();
    const std::vector<int> values = ValuesOf(kind);
    std::vector<WCHAR> texts(static_cast<size_t>(kCount) * 32);
    std::vector<char> plain(static_cast<size_t>(kCount) * 32);
    double work = 0, reference = 0;
    long long sum = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kCount; ++i) {
            const int v = values[static_cast<size_t>(i)];
            const WORD w = static_cast<WORD>(v);
            const void* p = kind == kValueDuration ? static_cast<const void*>(&w) : &v;
            FormatValue(p, kind, &texts[static_cast<size_t>(i) * 32], 32, 0, time);
        }
        for (int i = 0; i < kCount; ++i) {
            int v = 0;
            ParseValue(&texts[static_cast<size_t>(i) * 32], kind, &v, -2147483647 - 1, 2147483647, time);
            sum += v;
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kCount; ++i)
            std::snprintf(&plain[static_cast<size_t>(i) * 32], 32, "%d", values[static_cast<size_t>(i)]);
        for (int i = 0; i < kCount; ++i) sum += std::strtol(&plain[static_cast<size_t>(i) * 32], nullptr, 10);
        auto t2 = Clock::now();
        work += Seconds(t0, t1);
        reference += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["text_us"] = work * 1e6 / static_cast<double>(state.iterations());
    state.counters["libc_us"] = reference * 1e6 / static_cast<double>(state.iterations());
    const bool heavy = kind == kValueMbt || kind == kValueNote;
    benchgoal::ReportAtMost(state, reference > 0 ? work / reference : 0, heavy ? 12.0 : 4.0);
    time->Release();
}
BENCHMARK(BM_ValueText)
    ->ArgName("kind")
    ->Arg(kValueInt)
    ->Arg(kValueMbt)
    ->Arg(kValueNote)
    ->Arg(kValueHundredths)
    ->Arg(kValueFixed26)
    ->Arg(kValueDuration)
    ->Arg(kValueOffset)
    ->Arg(kValueBank);

void BM_SysexText(benchmark::State& state) {
    // A 64-byte message, against the same bytes through snprintf("%02X") and strtol of base 16.
    BYTE message[66];
    message[0] = 64;
    message[1] = 0xF0;
    for (int i = 2; i < 64; ++i) message[i] = static_cast<BYTE>(i * 5 & 0x7F);
    message[64] = 0xF7;
    WCHAR text[256];
    char plain[256];
    BYTE back[80];
    double work = 0, reference = 0;
    long long sum = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        FormatValue(message, kValueSysex, text, 256, 0, nullptr);
        ParseValue(text, kValueSysex, back, 0, 80, nullptr);
        sum += back[0];
        auto t1 = Clock::now();
        for (int i = 0; i < 64; ++i) std::snprintf(plain + i * 3, 4, "%02X ", message[1 + i]);
        for (int i = 0; i < 64; ++i) sum += std::strtol(plain + i * 3, nullptr, 16);
        auto t2 = Clock::now();
        work += Seconds(t0, t1);
        reference += Seconds(t1, t2);
    }
    benchmark::DoNotOptimize(sum);
    benchgoal::ReportAtMost(state, reference > 0 ? work / reference : 0, 4.0);
}
BENCHMARK(BM_SysexText);

}  // namespace

BENCHMARK_MAIN();
