// The Global Options sheet built and painted on the headless display (its seven pages made, the
// sheet created on its first page, painted, and taken down again), beside a plain fill of the
// same number of pixels in the same run. Goal: under one screen refresh (16.7 ms) a sheet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/DragDropPage.h"
#include "app/GlobalOptions.h"
#include "bench/BenchGoal.h"
#include "commands/midi/SlideNudge.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

constexpr double kGoalMs = 16.7;

void Pump() {
    MSG msg;
    // Runs until the queue is empty, but for 100000 messages at most, so a window that keeps
    // posting to itself cannot hang the benchmark.
    for (int guard = 0; guard < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The parameter carries the address of a long. Returning TRUE keeps the enumeration going, which
// also descends into the children of children, so the controls on a created page count too.
BOOL CALLBACK CountChild(HWND, LPARAM count) {
    ++*reinterpret_cast<long*>(count);
    return TRUE;
}

// One sheet, as the command builds it, shown and painted; its window's size in pixels, and the
// windows it held.
long BuildAndPaint(long* controls = nullptr) {
    // The sheet is handed pointers to these pages, and the edit page a pointer to `drops`. Locals
    // are destroyed in reverse order, so declaring the sheet after the pages and `drops` before
    // `edit` lets each outlive its user.
    CGeneralPropPage general;
    CTimecodePropPage timecode;
    CMidiPropPage midi;
    CFoldersPropPage folders;
    DragDropOptions drops;
    CEditPropPage edit(&drops, CEditPropPage::kSheet, FALSE, TRUE);
    CNudgePropPage nudge;
    nudge.SetSettings(GetNudgeSettings());
    CAudioDataPropPage audio;
    CGenPropertySheet sheet(u"Global Options", nullptr, 0);
    CGenPropertyPage* pages[] = {&general, &timecode, &midi, &folders, &edit, &nudge, &audio};
    for (CGenPropertyPage* page : pages) sheet.AddPage(page);
    // Zero pixels stands for a sheet that could not be made; the caller's warm-up build tests for
    // it.
    if (!sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE)) return 0;
    // The messages of the creation are handled first, then the redraw paints the sheet and all its
    // children before it returns.
    Pump();
    ::RedrawWindow(sheet.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    RECT r{};
    ::GetWindowRect(sheet.m_hWnd, &r);
    // Counted only on request: the timed calls pass no pointer and so do not pay for the
    // enumeration.
    if (controls) ::EnumChildWindows(sheet.m_hWnd, &CountChild, reinterpret_cast<LPARAM>(controls));
    // The rectangle and the count are taken before this, while the window exists. The pump that
    // follows clears leftover messages, which would otherwise fall into the next sheet's time.
    sheet.DestroyWindow();
    Pump();
    return long(r.right - r.left) * long(r.bottom - r.top);
}

// The reference: a 32-bit surface of that many pixels filled with one brush.
void PlainFill(HDC dc, HBITMAP bitmap, int width, int height) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(240, 240, 240));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // The bitmap is taken out of the context again, so that the caller can delete it after the
    // loop.
    SelectObject(dc, old);
}

void BM_GlobalOptionsSheet(benchmark::State& state) {
    CWinApp app{u"GlobalOptionsBench"};
    // Put back on every path that has replaced it, the failed warm-up included.
    HINSTANCE saved = AfxGetResourceHandle();
    HMODULE resources = LoadLibraryW(Utf8ToUtf16(TALVO_RESOURCE_MODULE).c_str());
    if (resources == nullptr) {
        state.SkipWithError("the resource module ZIZIZU14 is not found");
        return;
    }
    AfxSetResourceHandle(resources);
    long controls = 0;
    const long pixels = BuildAndPaint(&controls);  // warms the fonts and the template cache
    // A sheet with fewer than 20 windows inside is refused, since a nearly empty one would be
    // quick to build and meet the goal for nothing.
    if (pixels <= 0 || controls < 20) {
        AfxSetResourceHandle(saved);
        state.SkipWithError("the sheet could not be made with its pages");
        return;
    }
    // The height is rounded up so that the fill covers no fewer pixels than the sheet: 200100
    // pixels give (200100 + 599) / 600 = 334 rows, or 200400 pixels.
    const int width = 600, height = int((pixels + width - 1) / width);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    double sheet = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(BuildAndPaint());
        const auto t1 = std::chrono::steady_clock::now();
        PlainFill(dc, bitmap, width, height);
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        sheet += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    DeleteObject(bitmap);
    DeleteDC(dc);
    AfxSetResourceHandle(saved);
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    const double ms = sheet / n * 1e3;
    state.counters["sheet_ms"] = ms;
    state.counters["fill_ms"] = plain / n * 1e3;
    state.counters["ratio"] = plain > 0 ? sheet / plain : 0;
    state.counters["pixels"] = double(pixels);
    state.counters["windows"] = double(controls);
    state.counters["goal_ms"] = kGoalMs;
    // Only the sheet's mean time decides; the fill is there for comparison.
    benchgoal::Met(state, ms < kGoalMs);
}
BENCHMARK(BM_GlobalOptionsSheet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a value already in the environment, here and for TALVO_HOME, so a
    // run can be pointed at another display or folder.
    setenv("TALVO_DISPLAY", "headless", 0);
    // A writable array, because mkdtemp replaces the X's in place.
    char home[] = "/tmp/talvo-sheet-bench-XXXXXX";
    if (mkdtemp(home) != nullptr) setenv("TALVO_HOME", home, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
