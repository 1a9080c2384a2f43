// A drop-down list opened and closed 1,000 times (placed, shown above the dialog, its rows drawn,
// taken down again), beside a plain pop-up window shown and hidden as often in the same run.
// Goal: the list costs at most twice the plain window. On the display the environment gives
// (the headless one where there is no X server).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchGoal.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kRounds = 1000;
constexpr double kGoal = 2.0;

void Pump() {
    MSG msg;
    for (int guard = 0; guard < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

struct Windows {
    HWND parent = nullptr, combo = nullptr, plain = nullptr;
    Windows() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = u"Talvo.Bench.Plain";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, wc.lpszClassName, u"Bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
        combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 10, 10, 200,
                                200, parent, nullptr, nullptr, nullptr);
        for (int i = 0; i < 12; ++i) {
            const std::u16string item = u"Item " + std::u16string(1, char16_t(u'A' + i));
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        // The reference: a bordered pop-up of the list's size, owned by the same window.
        plain = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, nullptr, WS_POPUP | WS_BORDER, 110,
                                134, 200, 170, parent, nullptr, nullptr, nullptr);
        Pump();
    }
    ~Windows() {
        DestroyWindow(plain);
        DestroyWindow(parent);
        Pump();
    }
};

double ListSeconds(Windows& w) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        SendMessageW(w.combo, CB_SHOWDROPDOWN, TRUE, 0);
        Pump();
        SendMessageW(w.combo, CB_SHOWDROPDOWN, FALSE, 0);
        Pump();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PlainSeconds(Windows& w) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        SetWindowPos(w.plain, HWND_TOPMOST, 110, 134, 200, 170, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        UpdateWindow(w.plain);
        Pump();
        ShowWindow(w.plain, SW_HIDE);
        Pump();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ComboDropDownOpenClose(benchmark::State& state) {
    Windows w;
    double list = 0, plain = 0;
    for (auto _ : state) {
        list += ListSeconds(w);
        plain += PlainSeconds(w);
    }
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["list_ms_per_1000"] = list / n * 1e3;
    state.counters["plain_ms_per_1000"] = plain / n * 1e3;
    const double ratio = plain > 0 ? list / plain : 0;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = kGoal;
    benchgoal::Met(state, ratio <= kGoal);
}
BENCHMARK(BM_ComboDropDownOpenClose)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
