// The open dialog's listing of a folder of 10,000 files (folders first, each group sorted without
// case, as the dialog shows them), beside a plain readdir of the same folder in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/user/CommonDialogInternal.h"
#include "platform/win/Text.h"

namespace {

constexpr int kFiles = 10000;

struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/talvo-open-bench-XXXXXX";
        path = mkdtemp(pattern);
        for (int i = 0; i < kFiles; ++i) {
            const char* ext = i % 3 == 0 ? ".tvp" : i % 3 == 1 ? ".mid" : ".wav";
            if (FILE* f = std::fopen((path + "/Song " + std::to_string(i) + ext).c_str(), "wb")) std::fclose(f);
        }
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

size_t ReaddirCount(const std::string& folder) {
    size_t count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

// Each round lists the folder as the dialog does, then reads it plainly: "ratio" is the
// listing's time over the readdir's.
void BM_OpenDialogListing(benchmark::State& state) {
    const std::u16string folder = Utf8ToUtf16(TheFolder().path);
    size_t count = 0;
    double listing = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto entries = talvo::user::commdlg::ListFolder(folder);
        count = entries.size();
        benchmark::DoNotOptimize(entries.data());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReaddirCount(TheFolder().path));
        const auto t2 = std::chrono::steady_clock::now();
        listing += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["entries"] = double(count);
    state.counters["ratio"] = plain > 0 ? listing / plain : 0;
}
BENCHMARK(BM_OpenDialogListing)->Unit(benchmark::kMillisecond);

// The reference: the names alone, unsorted.
void BM_PlainReaddir(benchmark::State& state) {
    const std::string folder = TheFolder().path;
    size_t count = 0;
    for (auto _ : state) {
        count = ReaddirCount(folder);
        benchmark::DoNotOptimize(count);
    }
    state.counters["entries"] = double(count);
}
BENCHMARK(BM_PlainReaddir)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
