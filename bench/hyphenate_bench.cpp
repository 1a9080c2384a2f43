// Hyphenating a lyric text of the lyrics view's largest size (8190 characters), word by word,
// beside looking the same words up in a hash set of every listed word built in the same run.
// Counters: the text's time in microseconds (goal: under 1000) and its ratio over the set's
// (goal: within 20).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/BenchGoal.h"
#include "hyphenator/Hyphenator.h"
#include "hyphenator/Lists.h"
#include "hyphenator/Lookup.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string LowerPlain(char initial, const std::string& line) {
    std::string word(1, static_cast<char>(hyphenator::LowerAscii(static_cast<unsigned char>(initial))));
    for (char c : line) {
        if (c != '-') word += static_cast<char>(hyphenator::LowerAscii(static_cast<unsigned char>(c)));
    }
    return word;
}

// Every listed word (lower case, without breaks), in list order.
std::vector<std::string> ListedWords() {
    std::vector<std::string> words;
    for (int i = 0; i < 26; ++i) {
        const std::string text(hyphenator::kLists[i], std::stoul(hyphenator::kListBounds[i]));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            words.push_back(LowerPlain(static_cast<char>('a' + i), text.substr(at, end - at)));
            at = end + 2;
        }
    }
    return words;
}

// Words spread over the lists, with a few the lists lack, up to 8190 characters with spaces.
std::vector<std::string> LyricWords(const std::vector<std::string>& listed) {
    std::vector<std::string> words;
    size_t chars = 0;
    for (size_t i = 0;; i += 997) {
        std::string word = i % 5 == 0 ? "la" + std::to_string(i) : listed[i % listed.size()];
        if (chars + word.size() + 1 > 8190) break;
        chars += word.size() + 1;
        words.push_back(std::move(word));
    }
    return words;
}

void BM_HyphenateLyricText(benchmark::State& state) {
    const std::vector<std::string> listed = ListedWords();
    const std::unordered_set<std::string> set(listed.begin(), listed.end());
    const std::vector<std::string> lyric = LyricWords(listed);
    HyphenOpen();
    double hyphenUs = 0;
    double setUs = 0;
    size_t found = 0;
    for (auto _ : state) {
        char out[128];
        auto start = Clock::now();
        for (const std::string& word : lyric) found += HyphenateWord(word.c_str(), out, sizeof out) == 5;
        hyphenUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        benchmark::DoNotOptimize(out);

        start = Clock::now();
        std::string lower;
        for (const std::string& word : lyric) {
            lower = word;
            for (char& c : lower) c = static_cast<char>(hyphenator::LowerAscii(static_cast<unsigned char>(c)));
            found += set.count(lower);
        }
        setUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    HyphenClose();
    benchmark::DoNotOptimize(found);
    state.counters["words"] = static_cast<double>(lyric.size());
    state.counters["text_us"] = hyphenUs;
    state.counters["set_us"] = setUs;
    state.counters["ratio"] = setUs > 0 ? hyphenUs / setUs : 0;
    state.counters["text_goal_us"] = 1000;
    benchgoal::ReportAtMost(state, setUs > 0 ? hyphenUs / setUs : 0, 20.0, setUs > 0 && hyphenUs < 1000);
}
BENCHMARK(BM_HyphenateLyricText)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
