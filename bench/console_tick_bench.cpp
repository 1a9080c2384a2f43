// The console's meter tick on its own thread over 168 strips (128 track-sized, 32 bus and 8 main
// meters; bus strips stand in for all), each meter on a client whose levels move, while a UI
// thread keeps taking the pane's strip lock as a meter swap does: the tick's time beside the bare
// polls of the same meters in the same run ("ratio": tick over bare polls), and the UI thread's
// longest wait for the lock ("ui_wait_max_us", goal about 0: a tick lets go at its next strip when
// the UI thread asks, and the tick itself only tries the lock). Then the UI
// thread's draw of what one tick sampled, beside a plain fill of the pane's area. Last, a full
// relayout of a pane of 200 bus strips (placing every strip and its controls, then painting
// them), beside a plain fill of the pane ("ratio": relayout over fill).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerViewFrame.h"
#include "platform/mfc/FrameWnd.h"
#include "bench/BenchHost.h"
#include "platform/mfc/Dc.h"
#include "platform/mm/WaveFormat.h"
#include "tests/ui/meters/FakeMeter.h"
#include "ui/meters/NWBarMeter.h"

namespace {

constexpr int kStrips = 128 + 32 + 8;

class TickBenchPane final : public CMixerBaseView {
public:
    void Hold(CMixerBaseStrip* s) { m_strips.push_back(s); }
    void Drop() { m_strips.clear(); }
    void SetCookie(DWORD c) { m_timerCookie = c; }
};

class TickBenchStrip final : public CMixerBusStrip {
public:
    explicit TickBenchStrip(CMixerBaseView* pane) : CMixerBusStrip(pane, nullptr, 3) {}
    void Attach(IVUMeter* client, int x) {
        m_pMeter = new CNWVertBarVUMeter(this);
        AddControl(m_pMeter, TRUE, FALSE);
        m_pMeter->MoveTo(POINT{x % 60, 4}, FALSE);
        m_pMeter->SetSize(SIZE{12, 200}, FALSE);
        m_pMeter->Show(TRUE);
        m_pMeter->SetMeter(client);
        client->AddRef();
        m_meterClient = client;
    }
};

class MovingTickMeter final : public metertest::FakeMeter {
public:
    MovingTickMeter() { channels = 2; }
};

struct Scene {
    benchui::BenchHost host;
    TickBenchPane pane;
    std::vector<TickBenchStrip*> strips;
    std::vector<MovingTickMeter> clients = std::vector<MovingTickMeter>(kStrips);
    Scene() {
        host.CreateEx(0, nullptr, u"Console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 1920, 400, nullptr, nullptr);
        for (int i = 0; i < kStrips; ++i) {
            auto* s = new TickBenchStrip(&pane);
            const RECT r{(i * 11) % 1900, 0, (i * 11) % 1900 + 76, 300};
            s->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE, r, &host, 0);
            s->Attach(&clients[size_t(i)], i);
            s->SetOnScreen(TRUE);
            strips.push_back(s);
            pane.Hold(s);
        }
        pane.SetCookie(7);
    }
    ~Scene() {
        pane.SetCookie(0);
        pane.Drop();
        for (TickBenchStrip* s : strips) {
            s->DestroyWindow();
            delete s;
        }
        host.DestroyWindow();
        benchui::Pump();
    }
    void Move(int step) {
        for (size_t i = 0; i < clients.size(); ++i) clients[i].SetAll(-40.0f + float((step + int(i)) % 37));
    }
};

void BM_MeterTickBesideTheUiThread(benchmark::State& state) {
    Scene scene;
    std::atomic<bool> stop{false};
    std::atomic<long long> longestWaitNs{0}, totalWaitNs{0}, waits{0};
    std::thread ui([&] {
        while (!stop.load()) {
            const auto before = std::chrono::steady_clock::now();
            scene.pane.LockStrips();
            const long long waited =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
            scene.pane.UnlockStrips();
            totalWaitNs.fetch_add(waited);
            waits.fetch_add(1);
            long long seen = longestWaitNs.load();
            while (waited > seen && !longestWaitNs.compare_exchange_weak(seen, waited)) {
            }
            // About as often as meters are swapped while strips come and go: every 200 us.
            const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (!stop.load() && std::chrono::steady_clock::now() < next) std::this_thread::yield();
        }
    });
    int step = 0;
    double tickNs = 0, bareNs = 0;
    long rounds = 0;
    for (auto _ : state) {
        scene.Move(++step);
        const auto t0 = std::chrono::steady_clock::now();
        scene.pane.OnTimer(7);
        const auto t1 = std::chrono::steady_clock::now();
        for (TickBenchStrip* s : scene.strips) s->GetMeter()->Sample();
        const auto t2 = std::chrono::steady_clock::now();
        tickNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        bareNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
        ++rounds;
        for (TickBenchStrip* s : scene.strips) s->GetMeter()->TakeSample();
    }
    stop = true;
    ui.join();
    state.counters["tick_us"] = tickNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["bare_polls_us"] = bareNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["ratio"] = bareNs > 0 ? tickNs / bareNs : 0.0;
    // A tick in progress lets go at its next strip when the UI thread asks: the longest wait is one
    // strip's poll (goal: about none).
    state.counters["ui_wait_max_us"] = double(longestWaitNs.load()) / 1000.0;
    // The longest wait also holds any preemption of the UI thread on a loaded machine.
    state.counters["ui_wait_mean_us"] = double(totalWaitNs.load()) / double(std::max(1LL, waits.load())) / 1000.0;
}

void BM_DrawTheSampledMeters(benchmark::State& state) {
    Scene scene;
    int step = 0;
    double drawNs = 0, fillNs = 0;
    long rounds = 0;
    CClientDC dc(&scene.host);
    for (auto _ : state) {
        scene.Move(++step);
        scene.pane.OnTimer(7);
        const auto t0 = std::chrono::steady_clock::now();
        scene.pane.DrawMeterSamples();
        benchui::Pump();
        const auto t1 = std::chrono::steady_clock::now();
        dc.FillSolidRect(0, 0, 1920, 300, RGB(0x6A, 0x72, 0x81));
        const auto t2 = std::chrono::steady_clock::now();
        drawNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        fillNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
        ++rounds;
    }
    state.counters["draw_us"] = drawNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["fill_us"] = fillNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["ratio"] = fillNs > 0 ? drawNs / fillNs : 0.0;
}

class RelayoutBenchFrame final : public CMixerViewFrame {
public:
    explicit RelayoutBenchFrame(CFrameWnd* owner) : CMixerViewFrame(owner) {}
};

class RelayoutBenchPane final : public CMixerBaseView {
public:
    void SetFrame(CMixerViewFrame* frame) { m_frame = frame; }
    void Hold(CMixerBaseStrip* s) { m_strips.push_back(s); }
    void Drop() { m_strips.clear(); }
};

void BM_RelayoutOf200Strips(benchmark::State& state) {
    // Frame windows and views delete themselves once their windows are gone.
    auto* windowOwned = new CFrameWnd;
    CFrameWnd& window = *windowOwned;
    window.CreateEx(0, nullptr, u"Console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 1920, 800, nullptr, nullptr);
    RelayoutBenchFrame frame(&window);
    auto* paneOwned = new RelayoutBenchPane;
    RelayoutBenchPane& pane = *paneOwned;
    pane.SetFrame(&frame);
    pane.Create(nullptr, u"buspane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1900, 760}, &window, 1);
    std::vector<MovingTickMeter> clients(200);
    std::vector<TickBenchStrip*> strips;
    CMixerManager& manager = frame.GetManager();
    for (int i = 0; i < 200; ++i) {
        auto* s = new TickBenchStrip(&pane);
        manager.RegisterStrip(3, MixerStripEntry{}, MixerMeterRecord{}, nullptr, nullptr);
        s->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 76, 700}, &pane, 0);
        s->Attach(&clients[size_t(i)], i);
        strips.push_back(s);
        pane.Hold(s);
    }
    benchui::Pump();
    double layoutNs = 0, fillNs = 0;
    long rounds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pane.LayoutStrips(TRUE);
        benchui::Pump();
        const auto t1 = std::chrono::steady_clock::now();
        {
            CClientDC dc(&pane);
            dc.FillSolidRect(0, 0, 1900, 760, RGB(0x6A, 0x72, 0x81));
        }
        const auto t2 = std::chrono::steady_clock::now();
        layoutNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        fillNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
        ++rounds;
    }
    state.counters["relayout_us"] = layoutNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["fill_us"] = fillNs / double(std::max(1L, rounds)) / 1000.0;
    state.counters["ratio"] = fillNs > 0 ? layoutNs / fillNs : 0.0;
    pane.Drop();
    for (TickBenchStrip* s : strips) {
        s->DestroyWindow();
        delete s;
    }
    pane.DestroyWindow();
    window.DestroyWindow();
    benchui::Pump();
}

}  // namespace

BENCHMARK(BM_MeterTickBesideTheUiThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTheSampledMeters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayoutOf200Strips)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
