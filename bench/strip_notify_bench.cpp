// One envelope moving 200 bound value bars and 100 buttons at 1 kHz: what a tick costs the thread
// that plays the envelope, per widget notification carried over to the user-interface thread,
// printed beside a plain store of the same values measured in the same run, and how deep the UI
// thread's queue gets while it is busy elsewhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/views/strips/controls/DeferredNotify.h"
#include "platform/user/Message.h"

namespace {

constexpr int kBars = 200, kButtons = 100, kWidgets = kBars + kButtons;

struct NotifyBenchWidget : IDeferredNotifyWidget {
    std::atomic<double> requested{0.0};
    double shown = 0.0;
    HRESULT OnDeferredNotify() override {
        shown = requested.load(std::memory_order_relaxed);
        return S_OK;
    }
};

// A UI thread of its own that owns the notifier and does not pump while the envelope plays.
class NotifyBenchUiThread {
public:
    NotifyBenchUiThread() {
        m_thread = std::thread([this] {
            CDeferredNotify notify;
            // The thread's message queue, which the posts need.
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_notify = &notify;
            }
            m_changed.notify_all();
            std::unique_lock<std::mutex> wait(m_lock);
            m_changed.wait(wait, [this] { return m_done; });
            m_notify = nullptr;
        });
        std::unique_lock<std::mutex> wait(m_lock);
        m_changed.wait(wait, [this] { return m_notify != nullptr; });
    }
    ~NotifyBenchUiThread() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CDeferredNotify& Notify() { return *m_notify; }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    CDeferredNotify* m_notify = nullptr;
    bool m_done = false;
    std::thread m_thread;
};

// The envelope's value at a tick: a slow ramp for the bars, a square wave for the buttons.
double NotifyBenchValue(int tick, int widget) {
    if (widget < kBars) return double((tick + widget) % 1000) / 1000.0;
    return ((tick / 50) & 1) ? 1.0 : 0.0;
}

// Seconds per tick of plain stores of the same values into the same widgets, best of ten rounds.
double NotifyBenchStoreSeconds(std::vector<NotifyBenchWidget>& widgets) {
    double best = 1e9;
    for (int round = 0; round < 10; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int tick = 0; tick < 1000; ++tick)
            for (int w = 0; w < kWidgets; ++w)
                widgets[size_t(w)].requested.store(NotifyBenchValue(tick, w), std::memory_order_relaxed);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 1000);
    }
    return best;
}

void BM_EnvelopeTickNotifies300Widgets(benchmark::State& state) {
    NotifyBenchUiThread ui;
    CDeferredNotify& notify = ui.Notify();
    std::vector<NotifyBenchWidget> widgets(kWidgets);
    for (auto& w : widgets) notify.Register(&w);
    const double store = NotifyBenchStoreSeconds(widgets);
    int tick = 0;
    LONG deepest = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int w = 0; w < kWidgets; ++w) {
            widgets[size_t(w)].requested.store(NotifyBenchValue(tick, w), std::memory_order_relaxed);
            if (FAILED(notify.Notify(&widgets[size_t(w)]))) {
                state.SkipWithError("a notification could not be posted");
                break;
            }
        }
        deepest = std::max(deepest, notify.GetPendingCount());
        ++tick;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double notifyNs = state.iterations() ? seconds / double(state.iterations()) / kWidgets * 1e9 : 0.0;
    const double storeNs = store / kWidgets * 1e9;
    state.counters["notify_ns"] = notifyNs;
    state.counters["store_ns"] = storeNs;
    state.counters["ratio"] = storeNs > 0 ? notifyNs / storeNs : 0.0;
    state.counters["queue_depth"] = double(deepest);
    state.counters["tick_budget_us"] = 1000.0;
    for (auto& w : widgets) notify.Unregister(&w);
}
BENCHMARK(BM_EnvelopeTickNotifies300Widgets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
