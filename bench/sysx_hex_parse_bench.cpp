// A bank's hexadecimal text of 1 MB (what the librarian's edit dialog hands the bank) parsed into
// its bytes, beside a memcpy of the same megabyte in the same run. The parse reads each character
// twice (a count, then the fill); the goal is at most 100 times the copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr double kGoal = 100;
constexpr size_t kTextChars = 1u << 20;

// "F0 00 01 ... F7" with CR LF every 18 bytes, as the edit field shows a bank, cut to 1 MB.
std::u16string BankText() {
    std::u16string text = u"F0 ";
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (size_t n = 1; text.size() + 5 < kTextChars; ++n) {
        const unsigned b = unsigned(n) & 0x7F;
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        text += u' ';
        if (n % 18 == 17) text += u"\r\n";
    }
    text += u"F7";
    return text;
}

void BM_SysxHexParse(benchmark::State& state) {
    const std::u16string text = BankText();
    std::vector<char> from(kTextChars, 'x'), to(kTextChars);
    CSysxBank bank(nullptr, 0);
    double parseSeconds = 0, copySeconds = 0;
    bool parsed = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        LONG at = 0;
        parsed = parsed && bank.ParseHex(text.c_str(), &at) == SYSX_PARSE_OK;
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        parseSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchgoal::ReportWithin(state, "parse_ms", parseSeconds, "memcpy_ms", copySeconds, kGoal, parsed);
    state.counters["bytes"] = double(bank.GetLength());
}

}  // namespace

BENCHMARK(BM_SysxHexParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
