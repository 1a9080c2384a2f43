// Writing and reading a window layout of 50 views (state blocks of 256 bytes, every other view in
// a floating frame) through memory files, each printed beside a memcpy of the stream's bytes
// measured in the same run; and a project's layout of 20 views restored as a project opens,
// beside the same open with an empty layout (the ratio of the two, measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/mfc/MemFile.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/WindowLayout.h"

namespace {

constexpr int kViews = 50;
constexpr UINT kStateBytes = 256;

// Stands in for the desktop when a floating frame is placed: no dock site is registered and there
// is one work area of 1920 by 1080, so the result doesn't depend on the machine's screens.
struct BenchPlaces final : IDockingFramePlaces {
    BOOL IsRegisteredDockSite(const GUID&) override { return FALSE; }
    RECT GetDefaultFloatingRect() override { return RECT{0, 0, 400, 200}; }
    std::vector<RECT> GetWorkAreas() override { return {RECT{0, 0, 1920, 1080}}; }
};
BenchPlaces g_benchPlaces;

// No real window stands behind the frame. The placement is whatever the base class holds in
// m_placement, and closing or activating does nothing, so no window system work enters the
// timings.
struct BenchMdiFrame final : CBaseAppMDIFrame {
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
};

struct BenchFloatingFrame final : CBaseAppDockingFrame {
    BenchFloatingFrame() { m_floating = TRUE; }
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
    // The override without arguments hides the base's overload that takes the places, so the call
    // has to name the base class.
    void RestorePosition() override { CBaseAppDockingFrame::RestorePosition(&g_benchPlaces); }
};

// The types' GUIDs differ only in their first field, which is enough to tell them apart. Both
// class getters return null because BenchHost makes the views and frames itself.
struct BenchFactory final : CBaseAppViewFactory {
    explicit BenchFactory(DWORD id) : type{id, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}} {}
    void GetViewType(GUID* out) override { *out = type; }
    CRuntimeClass* GetFrameClass(const GUID*) override { return nullptr; }
    CRuntimeClass* GetViewClass() override { return nullptr; }
    void GetDefaultHost(GUID* out) override { *out = layout::kMdiHost; }
    BOOL IsSingleInstance() override { return FALSE; }
    GUID type;
};

struct BenchView final : CAppView {
    explicit BenchView(CBaseAppViewFactory* f) : CAppView(1), factory(f), state(kStateBytes, 0x5A) {}
    CBaseAppViewFactory* GetFactory() override { return factory; }
    int GetViewCommandId() override { return 1; }
    void GetViewTitle(CString& t) override { t = u"bench"; }
    BOOL SaveState(CFile* file, int) override { return file->Write(state.data(), UINT(state.size())); }
    // The block takes the size given by the caller, whatever it held before, and a read that comes
    // up short is reported as a failure.
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int) override {
        state.resize(size);
        return file->Read(state.data(), size) == size;
    }
    CBaseAppViewFactory* factory;
    std::vector<BYTE> state;
};

// Owns every view and frame it makes until it is destroyed itself. The pointers it hands out, and
// the one each view has to its frame, are valid only that long.
struct BenchHost final : ILayoutRestoreHost {
    std::vector<std::unique_ptr<BenchView>> views;
    std::vector<std::unique_ptr<CBaseAppFrame>> frames;
    BOOL ProjectLayoutsLoaded() override { return TRUE; }
    LONG GetTrackCount() override { return 10; }
    void SetCurrentTrackIndex(LONG) override {}
    // A null host, or one other than the floating host, gets an MDI frame. The frame is attached
    // before the view is returned because ShowRestoredView goes through GetHostFrame without a
    // check.
    CBaseAppView* CreateView(CBaseAppViewFactory* f, const GUID* host) override {
        views.push_back(std::make_unique<BenchView>(f));
        if (host && *host == layout::kFloatingHost)
            frames.push_back(std::make_unique<BenchFloatingFrame>());
        else
            frames.push_back(std::make_unique<BenchMdiFrame>());
        views.back()->SetHostFrame(frames.back().get());
        return views.back().get();
    }
    // Nothing is released here: a discarded view stays in the vector until the host goes.
    void DiscardView(CBaseAppView*) override {}
    void ShowRestoredView(CBaseAppView* v) override { v->GetHostFrame()->RestorePosition(); }
};

struct BenchSetup {
    std::vector<std::unique_ptr<BenchFactory>> factories;
    CViewRegistry registry;
    std::vector<CBaseAppView*> list;
    std::vector<BYTE> bytes;
    BenchSetup() {
        for (int i = 0; i < 10; ++i) {
            // The registry and the views keep plain pointers to the factories. Each factory has
            // its own heap block, so those pointers stay good while the vector grows.
            factories.push_back(std::make_unique<BenchFactory>(0x1000 + i));
            registry.Register(32800 + i, factories.back().get());
        }
        // The views cycle through the ten types and alternate between hosts: view 13 is of type 3
        // and floats, view 20 is of type 0 and sits in an MDI frame. That makes 25 of each host.
        for (int i = 0; i < kViews; ++i) {
            GUID host = i % 2 ? layout::kFloatingHost : layout::kMdiHost;
            list.push_back(host_.CreateView(factories[i % 10].get(), &host));
        }
        WriteLayoutBytes(0, list, 0, &bytes);
    }
    // Declared last so that it is destroyed first: the views go before the factories they point
    // to.
    BenchHost host_;
};

BenchSetup& Setup() {
    static BenchSetup s;
    return s;
}

// Each round averages 1000 copies, as one copy is too short for the clock, and the fastest of 20
// rounds counts, which drops rounds disturbed by other work. DoNotOptimize and ClobberMemory keep
// the compiler from removing copies whose result nobody reads.
double MemcpyBytesPerSecond(size_t bytes) {
    std::vector<BYTE> from(bytes, 1), to(bytes);
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 1000);
    }
    return double(bytes) / best;
}

// The memcpy speed is measured on the first call only, for that call's size, so all callers must
// pass the same number of bytes; both pass the setup's stream. Call it after the timed loop. As an
// example of the share, 20,000 bytes at a memcpy speed of 10 GB/s take 2 us; a layout pass of 20
// us then gives 0.1.
void Report(benchmark::State& state, size_t bytes) {
    static const double reference = MemcpyBytesPerSecond(bytes);
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
    state.counters["stream_bytes"] = double(bytes);
    state.counters["memcpy_MB/s"] = reference / 1e6;
    // The layout's speed as a share of memcpy's over the same bytes (a rate of bytes / reference).
    state.counters["share_of_memcpy"] =
        benchmark::Counter(double(bytes) * double(state.iterations()) / reference, benchmark::Counter::kIsRate);
}

void BM_WriteLayout50(benchmark::State& state) {
    BenchSetup& s = Setup();
    for (auto _ : state) {
        // A new vector each time, so the cost of growing the output is part of the write's time.
        std::vector<BYTE> out;
        WriteLayoutBytes(0, s.list, 0, &out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, s.bytes.size());
}

void BM_ReadLayout50(benchmark::State& state) {
    BenchSetup& s = Setup();
    for (auto _ : state) {
        // A new host for each pass keeps the view count exact. Making the views and frames and
        // destroying them are both timed.
        BenchHost host;
        CMemFile file(s.bytes.data(), UINT(s.bytes.size()));
        const BOOL ok = ReadWindowLayout(&file, 0, s.registry, &host);
        if (!ok || host.views.size() != size_t(kViews)) state.SkipWithError("layout not read back");
        benchmark::DoNotOptimize(host.views.data());
    }
    Report(state, s.bytes.size());
}

// The bytes of a layout of the first n views of the setup.
std::vector<BYTE> LayoutOf(int n) {
    BenchSetup& s = Setup();
    // n must lie between 0 and kViews. The first 20 views are ten in MDI frames and ten floating;
    // 0 gives the empty layout that serves as the reference.
    std::vector<CBaseAppView*> first(s.list.begin(), s.list.begin() + n);
    std::vector<BYTE> out;
    WriteLayoutBytes(0, first, 0, &out);
    return out;
}

// One open's restore: the views made in their frames and placed.
BOOL RestoreOnce(const std::vector<BYTE>& bytes, size_t views) {
    BenchHost host;
    CMemFile file(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
    return ReadWindowLayout(&file, 0, Setup().registry, &host) && host.views.size() == views;
}

// Takes the fastest of 20 rounds, each the mean of 200 restores, so that a brief disturbance
// doesn't raise the reference.
double SecondsPerRestore(const std::vector<BYTE>& bytes, size_t views) {
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(RestoreOnce(bytes, views));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 200);
    }
    return best;
}

// The empty layout's time is measured once, before any timed loop, and shared by both arguments.
// The last counter is a rate turned upside down, that is, elapsed time over iterations times
// reference: 1000 opens in 0.05 s with a reference of 2 us give 0.05 / 0.002 = 25.
void BM_OpenWithLayout(benchmark::State& state) {
    const int views = int(state.range(0));
    const std::vector<BYTE> bytes = LayoutOf(views);
    static const double reference = SecondsPerRestore(LayoutOf(0), 0);
    for (auto _ : state)
        if (!RestoreOnce(bytes, size_t(views))) state.SkipWithError("layout not restored");
    state.counters["views"] = views;
    state.counters["empty_layout_us"] = reference * 1e6;
    // How many empty-layout opens one open of this layout costs.
    state.counters["times_empty_layout"] =
        benchmark::Counter(double(state.iterations()) * reference, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// The run with 0 views restores the same empty layout as the reference, so its ratio should come
// out near 1 and shows how far the figure for 20 views can be relied on.
BENCHMARK(BM_OpenWithLayout)->Arg(0)->Arg(20);
BENCHMARK(BM_WriteLayout50);
BENCHMARK(BM_ReadLayout50);
BENCHMARK_MAIN();
