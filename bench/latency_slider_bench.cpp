// A step of the Audio Options' latency slider to its repainted text: the General page of the
// program's own sheet (Options > Audio over the virtual sound card) takes the slider's new
// position, works out the buffer's length and the page paints the two "msec" texts again, beside
// a plain fill of the same texts' pixels in the same run. The sheet is modal: the measuring runs
// from a timer inside its loop, which then cancels it. Goal: a step well within 16.7 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/AudioOptions.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlider = 1068, kLatencyText = 1071, kTotalText = 1070;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Run {
    benchmark::State* state = nullptr;
    double steps = 0, fills = 0;
    bool measured = false;
} g_run;

// The control of that id anywhere under the window.
HWND FindControl(HWND root, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        root,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(child) != s->id || !IsWindowVisible(child)) return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CALLBACK MeasureInSheet(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND sheet = GetActiveWindow();
    HWND slider = sheet ? FindControl(sheet, kSlider) : nullptr;
    HWND latency = sheet ? FindControl(sheet, kLatencyText) : nullptr;
    HWND total = sheet ? FindControl(sheet, kTotalText) : nullptr;
    if (slider && latency && total) {
        HWND page = GetParent(slider);
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        LONG position = 0;
        for (auto _ : *g_run.state) {
            position = (position + 7) % 200;
            const auto t0 = Clock::now();
            SendMessageW(slider, TBM_SETPOS, TRUE, position);
            SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
            RedrawWindow(latency, nullptr, nullptr, RDW_UPDATENOW);
            RedrawWindow(total, nullptr, nullptr, RDW_UPDATENOW);
            GdiFlush();
            const auto t1 = Clock::now();
            for (HWND text : {latency, total}) {
                RECT area{};
                GetClientRect(text, &area);
                HDC dc = GetDC(text);
                FillRect(dc, &area, brush);
                ReleaseDC(text, dc);
            }
            GdiFlush();
            const auto t2 = Clock::now();
            g_run.steps += Seconds(t0, t1);
            g_run.fills += Seconds(t1, t2);
            g_run.state->SetIterationTime(Seconds(t0, t1));
        }
        DeleteObject(brush);
        g_run.measured = true;
    }
    if (sheet) PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
}

void LatencySliderStep(benchmark::State& state) {
    benchui::AudioProgram audio("latency_slider_bench");
    if (!audio.Open("latency_slider_bench")) return state.SkipWithError(audio.why.c_str());
    audio.program.main->ShowWindow(SW_SHOW);
    benchui::Pump();
    g_run = Run{};
    g_run.state = &state;
    SetTimer(nullptr, 0, 1, MeasureInSheet);
    audio.program.main->SendMessage(WM_COMMAND, kCmdAudioOptions);
    if (!g_run.measured) return state.SkipWithError("the sheet's General page with its latency slider did not show");
    benchgoal::ReportFrame(state, g_run.steps, g_run.fills, 16.7);
}
BENCHMARK(LatencySliderStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
