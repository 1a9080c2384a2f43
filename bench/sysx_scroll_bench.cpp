// The system-exclusive librarian scrolled through its 8192 lines, a page at a time (every fourth
// slot holding a named bank with data, the others empty, one in eight sent at load): each page
// shown is repainted whole, then the same pixels filled once in the same run ("ratio", goal at
// most 3, the rack view's), until the whole list has gone by.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/markers/SmallListView.h"
#include "app/views/sysx/SysxView.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchGoal.h"
#include "bench/BenchProgram.h"
#include "model/Seq.h"
#include "platform/user/Window.h"
#include "seqengine/SysxBank.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoal = 3.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The constructor does all the setup, and a non-null view is the sign that it succeeded. Each
// early return leaves view null and why naming the step that failed.
struct Scene {
    benchui::AudioProgram run{"sysx_scroll_bench"};
    CSysxView* view = nullptr;
    HWND list = nullptr;
    // Set ahead of each check rather than after it, so it still holds the last step's text when
    // everything went well. Test view, not this.
    std::string why;

    Scene() {
        if (!run.Open("sysx_scroll_bench", [](CFenwirthApp& app) {
                // The key registered here is the command id sent to the main window below, which
                // is how the librarian gets opened.
                app.ViewRegistry().Register(CSysxViewFactory::GetViewKey(), &SysxViewFactory());
            })) {
            why = run.why;
            return;
        }
        CFenwirthDoc* doc = run.program.ActiveDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        why = "no project";
        if (!seq) return;
        const BYTE dump[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
        // Slots 0, 4, 8 and so on up to 8188 get a bank, 2048 in all.
        for (LONG n = 0; n < CSysxView::kBanks; n += 4) {
            CSysxBank* bank = CSysxBank::Create(seq, n);
            why = "a bank was refused";
            if (!bank || !bank->AppendData(dump, sizeof dump)) return;
            const std::string number = std::to_string(n);
            bank->SetName((u"Patch dump " + std::u16string(number.begin(), number.end())).c_str());
            // n is already a multiple of 4, so a multiple of 32 is one bank in eight: slots 0, 32,
            // 64 and on.
            bank->SetAutoSend(n % 32 == 0);
        }
        run.program.main->ShowWindow(SW_SHOW);
        run.program.main->SendMessage(WM_COMMAND, CSysxViewFactory::GetViewKey(), 0);
        benchui::Pump();
        for (POSITION at = doc->GetFirstViewPosition(); at && !view;)
            view = dynamic_cast<CSysxView*>(doc->GetNextView(at));
        why = "no librarian view";
        if (!view) return;
        if (CWnd* viewFrame = view->GetParentFrame()) viewFrame->MoveWindow(0, 0, 900, 700);
        benchui::Pump();
        list = ::GetDlgItem(view->m_hWnd, int(CSmallListView::kListId));
        why = "no list of 8192 lines";
        if (!list || ::SendMessageW(list, LB_GETCOUNT, 0, 0) != CSysxView::kBanks) {
            // Cleared although the view exists, because the benchmark looks at view alone to
            // decide whether it can run.
            view = nullptr;
            return;
        }
    }
};

std::unique_ptr<Scene> g_scene;

void BM_SysxScroll(benchmark::State& state) {
    // The library may call this function several times while it settles the number of iterations.
    // The scene is built by the first call and kept, so opening the program is paid for once and
    // outside the timed loop.
    if (!g_scene) g_scene = std::make_unique<Scene>();
    Scene& scene = *g_scene;
    if (!scene.view) return state.SkipWithError(scene.why.c_str());
    RECT client{};
    ::GetClientRect(scene.list, &client);
    const LRESULT line = ::SendMessageW(scene.list, LB_GETITEMHEIGHT, 0, 0);
    // Whole lines that fit: a client 600 pixels high with lines of 16 gives 37. A failed or zero
    // height, or a window lower than one line, gives 1, since a page of 0 would keep the loop
    // below from ever ending.
    const int page = line > 0 ? std::max(1, int((client.bottom - client.top) / line)) : 1;
    double draw = 0, fill = 0;
    long pages = 0;
    int top = 0;
    for (auto _ : state) {
        // One pass of the whole list, a page a frame.
        for (top = 0; top < CSysxView::kBanks; top += page) {
            ::SendMessageW(scene.list, LB_SETTOPINDEX, WPARAM(top), 0);
            // The clock starts after the scroll message, so only the repaint is measured.
            // RDW_UPDATENOW makes the painting happen inside the call, before t1.
            const auto t0 = Clock::now();
            ::RedrawWindow(scene.list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            const auto t1 = Clock::now();
            HDC dc = ::GetDC(scene.list);
            // Getting the device context and making and deleting the brush are part of the fill's
            // time.
            HBRUSH brush = CreateSolidBrush(RGB(200, 200, 200));
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            ::ReleaseDC(scene.list, dc);
            const auto t2 = Clock::now();
            draw += Seconds(t0, t1);
            fill += Seconds(t1, t2);
            ++pages;
        }
    }
    // Averages are per page, not per iteration: at 37 lines a page, one iteration adds 222 pages.
    state.counters["page_ms"] = pages ? draw / double(pages) * 1e3 : 0;
    state.counters["fill_ms"] = pages ? fill / double(pages) * 1e3 : 0;
    state.counters["lines_a_page"] = page;
    // Asked of the list itself, because top has already run past the last line when the loop ends.
    // It shows how far the list really scrolled.
    state.counters["last_top"] = double(::SendMessageW(scene.list, LB_GETTOPINDEX, 0, 0));
    benchgoal::ReportAtMost(state, fill > 0 ? draw / fill : 0, kGoal, fill > 0);
}

}  // namespace

BENCHMARK(BM_SysxScroll)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Closes the program while main is still running, instead of leaving it to the destruction of
    // globals after main returns.
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
