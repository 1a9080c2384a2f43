// The media browser's pieces at realistic sizes, each beside a reference measured in the same run:
// listing a folder of 10,000 files with the media-type filter and the selected file's summary,
// against a plain readdir of the same folder, once as a bare listing and once through the browser's
// file list; and splitter bar moves over 6 panes, against the same
// moves on the framework's plain splitter.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "ui/framework/bars/FlatSplitterWnd.h"
#include "ui/framework/shell/MediaFileSummary.h"
#include "ui/framework/shell/ShellBrowser.h"

namespace {

constexpr int kFiles = 10000;

struct WaveOnly final : IAudioVideoExtensions {
    BOOL IsAudioVideoFileExtension(LPCWSTR extension) const override {
        return extension && _wcsicmp(extension, u".wav") == 0;
    }
};

struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/talvo-browser-bench-XXXXXX";
        path = mkdtemp(pattern);
        // A 0.1 s mono 16-bit wave, the same bytes in every .wav.
        std::vector<unsigned char> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                           16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                           'd', 'a', 't', 'a', 0x88, 0x22, 0, 0};
        wave.resize(wave.size() + 0x2288, 0);
        const uint32_t riff = uint32_t(wave.size() - 8);
        for (int i = 0; i < 4; ++i) wave[4 + i] = uint8_t(riff >> (8 * i));
        for (int i = 0; i < kFiles; ++i) {
            const char* ext = i % 4 == 3 ? ".txt" : i % 4 == 2 ? ".mid" : ".wav";
            FILE* f = std::fopen((path + "/file" + std::to_string(i) + ext).c_str(), "wb");
            if (!f) continue;
            if (ext[1] == 'w') std::fwrite(wave.data(), 1, wave.size(), f);
            std::fclose(f);
        }
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

size_t PlainReaddir(const std::string& path) {
    size_t n = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

template <typename F>
double BestSeconds(F&& f, int rounds = 5) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void ReportRatio(benchmark::State& state, double referenceSeconds, const char* name) {
    state.counters[name] = referenceSeconds * 1e3;
    // The listing's speed as a share of the reference's (1 would be as fast as the reference).
    state.counters["share_of_reference"] =
        benchmark::Counter(referenceSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The resource library beside the program, loaded once (the summaries' texts come from it).
bool HaveResources() {
    static HMODULE resources = [] {
        HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        if (library) AfxSetResourceHandle(library);
        return library;
    }();
    return resources != nullptr;
}

void BM_MediaListing10000(benchmark::State& state) {
    if (!HaveResources()) {
        state.SkipWithError("resource library missing");
        return;
    }
    const std::string& path = TheFolder().path;
    const WaveOnly media;
    const std::u16string selected = Utf8ToUtf16(path + "/file0.wav");
    for (auto _ : state) {
        std::vector<std::u16string> listed;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const char* dot = std::strrchr(e->d_name, '.');
                if (!dot || dot == e->d_name) continue;
                const std::u16string ext = Utf8ToUtf16(dot);
                if (IsMediaFileExtension(media, ext.c_str())) listed.push_back(Utf8ToUtf16(e->d_name));
            }
            closedir(d);
        }
        CString text;
        if (listed.size() != size_t(kFiles / 4 * 3) || !GetFileInfoText(text, selected.c_str()))
            state.SkipWithError("folder not listed");
        benchmark::DoNotOptimize(listed.data());
    }
    static const double reference = BestSeconds([&] { benchmark::DoNotOptimize(PlainReaddir(path)); });
    ReportRatio(state, reference, "readdir_ms");
}

// The file list itself filling from the 10,000-file folder and summing up one selected wave file
// (the summary is read again each round: the list keeps the last one).
void BM_ShellListFill10000(benchmark::State& state) {
    if (!HaveResources()) {
        state.SkipWithError("resource library missing");
        return;
    }
    const std::string& path = TheFolder().path;
    const std::u16string folder = Utf8ToUtf16(path);
    const WaveOnly media;
    CFrameWnd* frame = new CFrameWnd;
    COurShellList list(media);
    if (!frame->Create(nullptr, u"List", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}) ||
        !list.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 780, 560}, frame, 1)) {
        state.SkipWithError("no window");
        return;
    }
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        list.FillListView(folder);
        // Two files in turn, so that each round reads a summary.
        list.ShowFileInfo(Utf8ToUtf16(path + (++round % 2 ? "/file0.wav" : "/file1.wav")));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (list.GetItemCount() != kFiles / 4 * 3) state.SkipWithError("folder not listed");
    }
    static const double reference = BestSeconds([&] { benchmark::DoNotOptimize(PlainReaddir(path)); });
    // Goal: the browser shows a 10,000-file folder within 100 readdirs of it, a fifth of a second
    // where a readdir takes 2 ms, so that opening a big sample folder does not feel stuck.
    benchgoal::ReportWithin(state, "list_ms", seconds, "readdir_ms", reference * double(state.iterations()), 100.0);
    frame->DestroyWindow();
}

class Pane : public CView {
    DECLARE_DYNCREATE(Pane)
public:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(Pane, CView)

template <typename Splitter>
class SplitFrame : public CFrameWnd {
public:
    template <typename... A>
    explicit SplitFrame(A... a) : split(a...) {}
    Splitter split;
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
        if (!split.CreateStatic(this, 2, 3)) return FALSE;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                if (!split.CreateView(r, c, RUNTIME_CLASS(Pane), SIZE{200, 200}, context)) return FALSE;
        return TRUE;
    }
    void PostNcDestroy() override {}
};

// One bar move: the first column's ideal width changes and the splitter lays its six panes out.
template <typename Splitter>
void MoveBar(Splitter& split, int step) {
    split.SetColumnInfo(0, 100 + step % 300, 10);
    split.RecalcLayout();
}

void BM_SplitterMoves6Panes(benchmark::State& state) {
    SplitFrame<CFlatSplitterWnd> flat(RGB(90, 90, 90));
    SplitFrame<CSplitterWnd> plain;
    if (!flat.Create(nullptr, u"Flat", WS_OVERLAPPEDWINDOW, RECT{0, 0, 1000, 700}) ||
        !plain.Create(nullptr, u"Plain", WS_OVERLAPPEDWINDOW, RECT{0, 0, 1000, 700})) {
        state.SkipWithError("no window");
        return;
    }
    int step = 0;
    for (auto _ : state) MoveBar(flat.split, ++step);
    const double reference = BestSeconds([&] {
                                 for (int i = 0; i < 1000; ++i) MoveBar(plain.split, i);
                             }) / 1000;
    ReportRatio(state, reference, "plain_splitter_ms");
    flat.DestroyWindow();
    plain.DestroyWindow();
}

}  // namespace

BENCHMARK(BM_MediaListing10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellListFill10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitterMoves6Panes)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
