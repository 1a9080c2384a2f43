// The main frame's own work on the headless display. The status bar's idle update over a project
// of 5 tracks (disk space, track states, format, meters) beside 10 ms of real time ("ratio":
// update time over 10 ms; goal: a few per cent); a burst of 10,000 posted 0x8079 messages
// handled by the frame beside a plain loop making the same host calls; and a status-bar repaint
// beside a plain fill of the same pixels. With every bar shown (the transport panel among them),
// one idle pass of the program beside a 60 Hz frame (16.7 ms; goal: at most 2 per cent), and a
// repaint of the transport panel beside a plain fill of its pixels (goal: at most 3 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MainStatusBar.h"
#include "app/SurfaceHostCalls.h"
#include "app/TransportBar.h"
#include "bench/BenchHost.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Ties the resource library to a scope: loaded and made the current resource handle at
// construction, freed at the end. Users declare it first, so that what loads resources is built
// after it and destroyed before it.
class Resources {
public:
    Resources() {
        m_library = LoadLibraryW(TALVO_RESOURCE_LIBRARY);
        // If the load fails, the handle stays as it was and ok() returns false, which the scenes
        // built on the main frame test before LoadFrame.
        if (m_library) AfxSetResourceHandle(m_library);
    }
    ~Resources() {
        if (m_library) FreeLibrary(m_library);
    }
    bool ok() const { return m_library != nullptr; }

private:
    HMODULE m_library = nullptr;
};

// No project: the bar reads the engine's answers, as it does before a project opens.
class QuietSite final : public IMainStatusSite {
public:
    // Rewritten by the idle benchmark before each pass. The disk load is derived from it as half,
    // so one write moves both readings, for example 0.4 and 0.2.
    float load = 0.4f;
    CFenwirthDoc* GetActiveProjectDoc() override { return nullptr; }
    BOOL IsTransportPlaying() override { return TRUE; }
    BOOL IsTransportRecording() override { return FALSE; }
    BOOL IsAudioEngineRunning() override { return TRUE; }
    // TRUE with a count of 0 means that the engine did answer and has dropped nothing.
    BOOL GetEngineDropouts(LONG* count) override {
        *count = 0;
        return TRUE;
    }
    LONG GetEngineBitDepth() override { return 24; }
    LONG GetSampleRate(CFenwirthDoc*) override { return 44100; }
    float GetProcessorLoad() override { return load; }
    float GetDiskLoad() override { return load / 2; }
    CString GetAudioFolder(CFenwirthDoc*) override { return CString(u"/"); }
    BOOL RunDropoutDialog(BOOL*) override { return FALSE; }
    void StopTransportForEdit(CFenwirthDoc*, BOOL) override {}
    void OpenHelpTopic(DWORD) override {}
};

// The bar is given the address of the site, so the site is declared before it and outlives it. The
// destructor body runs before any member goes, so the frame window is destroyed while the bar, the
// site and the resources still exist.
struct BarScene {
    Resources resources;
    QuietSite site;
    CFrameWnd* frame = nullptr;
    CMainStatusBar bar;
    // The frame window must exist before the bar is made in it. The layout then places the bar,
    // and the pump works off the messages this causes, so they don't fall into the first timed
    // pass.
    BarScene() {
        frame = new CFrameWnd;
        frame->Create(nullptr, u"Bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 1280, 200});
        bar.CreateMainBar(frame, &site, FALSE);
        frame->RecalcLayout();
        benchui::Pump();
    }
    ~BarScene() {
        if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
    }
};

void BM_StatusBarIdleUpdate(benchmark::State& state) {
    BarScene scene;
    double spent = 0;
    int64_t n = 0;
    for (auto _ : state) {
        // The load steps through ten values, 0.1, 0.18 and so on up to 0.82, then starts again at
        // 0.1. Two passes in a row never see the same load, so the bar has a new reading each
        // time. Set before t0, it isn't timed.
        scene.site.load = 0.1f + 0.8f * float(n % 10) / 10.0f;
        const auto t0 = Clock::now();
        scene.bar.OnUpdateCmdUI(scene.frame, FALSE);
        // Paints at once whatever the update invalidated. Without it the painting would wait for a
        // later message and be missing from the measured time.
        scene.bar.UpdateWindow();
        spent += Seconds(t0, Clock::now());
        ++n;
    }
    // The mean in seconds per pass; the lower bound of 1 avoids dividing by zero when no pass ran.
    const double each = spent / double(std::max<int64_t>(1, n));
    state.counters["update_us"] = each * 1e6;
    state.counters["real_time_10ms_us"] = 10000;
    // 50 us per update, for example, gives 0.005, or half a per cent.
    state.counters["ratio"] = each / 0.010;
}

// Does almost nothing per call, so the posted side measures the message path and not the host's
// work.
struct CountingHost final : ISurfaceHostCalls {
    int64_t calls = 0, flushes = 0;
    void RunFirstDeferred(WPARAM, LPARAM) override {}
    void RunSecondDeferred(WPARAM, LPARAM) override {}
    // Adds only odd arguments, so the sum depends on each message's LPARAM: one run of 0 to 9,999
    // adds 5,000, on the posted and the plain side alike.
    void RunThirdDeferred(WPARAM, LPARAM l) override { calls += l & 1; }
    void Flush() override { ++flushes; }
    void RefreshSurfaces() override {}
};

void BM_SurfaceBurst(benchmark::State& state) {
    Resources resources;
    CStartupTrace trace;
    // The program holds the address of the trace, so the trace is declared first and outlives it.
    CFenwirthApp program(nullptr, &trace);
    auto* frame = new CMainFrame;
    program.m_pMainWnd = frame;
    if (!resources.ok() || !frame->LoadFrame(156, 0x00CF8000)) {
        state.SkipWithError("no main frame");
        return;
    }
    CountingHost host;
    frame->SetSurfaceHost(&host);
    constexpr int kPosts = 10000;
    double posted = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The whole burst is queued before anything is handled, so the frame meets a full queue.
        // The cost of posting counts towards the posted time too.
        for (int i = 0; i < kPosts; ++i) ::PostMessageW(frame->m_hWnd, kSurfaceDeferredThird, 0, i);
        benchui::Pump();
        const auto t1 = Clock::now();
        for (int i = 0; i < kPosts; ++i) {
            host.RunThirdDeferred(0, i);
            // Flushes after each full group of kSurfaceBurst calls. A shorter group left at the
            // end gets no flush here.
            if (i % kSurfaceBurst == kSurfaceBurst - 1) host.Flush();
        }
        // Makes the sum count as used, so the compiler can't drop the plain loop's work on it.
        benchmark::DoNotOptimize(host.calls);
        const auto t2 = Clock::now();
        posted += Seconds(t0, t1);
        plain += Seconds(t1, t2);
    }
    // The host is a local object, so the frame must let go of its address before the window is
    // destroyed and this function returns.
    frame->SetSurfaceHost(nullptr);
    state.counters["posted_ms"] = posted / double(state.iterations()) * 1e3;
    state.counters["plain_loop_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["ratio"] = plain > 0 ? posted / plain : 0;
    ::DestroyWindow(frame->m_hWnd);
    // The program object outlives the window, so its pointer to the frame is cleared before its
    // own destructor runs.
    program.m_pMainWnd = nullptr;
}

void BM_StatusBarRepaint(benchmark::State& state) {
    BarScene scene;
    RECT rc;
    scene.bar.GetClientRect(&rc);
    double paint = 0, fill = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Marks the whole client area for painting without asking for a background erase;
        // UpdateWindow then paints it before t1 is read.
        scene.bar.Invalidate(FALSE);
        scene.bar.UpdateWindow();
        const auto t1 = Clock::now();
        // The reference includes getting the DC and making and deleting the brush, not the fill
        // alone.
        HDC dc = ::GetDC(scene.bar.m_hWnd);
        HBRUSH b = CreateSolidBrush(RGB(200, 200, 200));
        FillRect(dc, &rc, b);
        DeleteObject(b);
        ::ReleaseDC(scene.bar.m_hWnd, dc);
        const auto t2 = Clock::now();
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    state.counters["repaint_us"] = paint / double(state.iterations()) * 1e6;
    state.counters["fill_us"] = fill / double(state.iterations()) * 1e6;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
}

// The program's main frame with every bar of the View menu shown; null when it could not be made.
struct ShownBarsScene {
    // The order of these members matters: the program holds the trace's address, and the resources
    // must be in place before the frame loads and stay until it is gone.
    Resources resources;
    CStartupTrace trace;
    CFenwirthApp program{nullptr, &trace};
    CMainFrame* frame = nullptr;
    ShownBarsScene() {
        frame = new CMainFrame;
        program.m_pMainWnd = frame;
        if (!resources.ok() || !frame->LoadFrame(156, 0x00CF8000)) {
            // A null frame is the sign of failure that Panel() and the benchmarks test.
            frame = nullptr;
            return;
        }
        frame->ShowWindow(SW_SHOWNA);
        // The commands are sent, not posted, so each one has been handled before the next and all
        // of them before the layout is worked out.
        for (UINT toggle : {32944u, 32968u, 33025u, 33023u, 32974u, 33024u, 32975u, 32973u, 33150u, 33011u, 32959u,
                            34192u, 33443u, 33285u})
            frame->SendMessage(WM_COMMAND, toggle);
        frame->RecalcLayout();
        benchui::Pump();
    }
    // The window goes first, while the program and the resources still exist; the program's
    // pointer is then cleared so that it doesn't keep a destroyed frame.
    ~ShownBarsScene() {
        if (frame && ::IsWindow(frame->m_hWnd)) ::DestroyWindow(frame->m_hWnd);
        program.m_pMainWnd = nullptr;
    }
    // Null when there is no frame, no bar of that title, or a bar of another type, so callers test
    // the result before using it.
    CTransportBar* Panel() const { return frame ? dynamic_cast<CTransportBar*>(frame->GetBarByTitle(17566)) : nullptr; }
};

void BM_IdlePassEveryBarShown(benchmark::State& state) {
    ShownBarsScene scene;
    if (!scene.frame || !scene.Panel()) {
        state.SkipWithError("no main frame");
        return;
    }
    // An untimed first pass takes up the changes left by showing the bars. The touch count is read
    // after it, so the loop measures a settled window.
    scene.program.OnIdle(0);
    const long touched = scene.Panel()->Touches();
    double spent = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The count stays 0, so each timed call is the first pass of an idle period, not a later
        // one.
        scene.program.OnIdle(0);
        spent += Seconds(t0, Clock::now());
    }
    const double each = spent / double(std::max<int64_t>(1, state.iterations()));
    state.counters["pass_us"] = each * 1e6;
    state.counters["frame_16_7ms_us"] = 16700;
    // The goal of 2 per cent is 334 us per pass.
    state.counters["ratio"] = each / 0.0167;
    // Nothing changed: the panel touched no window after the first pass.
    state.counters["panel_touches"] = double(scene.Panel()->Touches() - touched);
}

void BM_TransportPanelRepaint(benchmark::State& state) {
    ShownBarsScene scene;
    CTransportBar* panel = scene.Panel();
    if (!panel || !panel->m_hWnd) {
        state.SkipWithError("no transport panel");
        return;
    }
    RECT rc;
    panel->GetClientRect(&rc);
    double paint = 0, fill = 0;
    for (auto _ : state) {
        // The redraw below takes in the child windows and paints before it returns, so t1 marks
        // the end of the whole panel's painting.
        const auto t0 = Clock::now();
        ::RedrawWindow(panel->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const auto t1 = Clock::now();
        HDC dc = ::GetDC(panel->m_hWnd);
        HBRUSH b = CreateSolidBrush(RGB(80, 86, 95));
        FillRect(dc, &rc, b);
        DeleteObject(b);
        ::ReleaseDC(panel->m_hWnd, dc);
        const auto t2 = Clock::now();
        paint += Seconds(t0, t1);
        fill += Seconds(t1, t2);
    }
    state.counters["repaint_us"] = paint / double(state.iterations()) * 1e6;
    state.counters["fill_us"] = fill / double(state.iterations()) * 1e6;
    state.counters["ratio"] = fill > 0 ? paint / fill : 0;
}

}  // namespace

BENCHMARK(BM_IdlePassEveryBarShown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransportPanelRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusBarIdleUpdate)->Unit(benchmark::kMicrosecond);
// A fixed count, as one iteration already handles 10,000 messages.
BENCHMARK(BM_SurfaceBurst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatusBarRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
