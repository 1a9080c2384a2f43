// Building the MIDI strip's patch menu: 129 items (none and the 128 names of a bank) broken into
// columns that fit the screen, then destroyed, beside a plain loop that copies the same 128 names
// in the same run. "ratio" is the menu's time over the loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/views/strips/controls/TVMidiSelectors.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/String.h"
#include "platform/user/Menu.h"

namespace {

using PatchMenuClock = std::chrono::steady_clock;

const std::vector<CString>& PatchNames() {
    static const std::vector<CString> names = [] {
        std::vector<CString> out;
        for (int p = 0; p < 128; ++p) {
            CString name;
            name.Format(u"Patch %d of the bank", p);
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

double PatchMenuSeconds(PatchMenuClock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PatchMenuWithColumnBreaks(benchmark::State& state) {
    double menuTime = 0, loopTime = 0;
    for (auto _ : state) {
        const auto t0 = PatchMenuClock::now();
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING | MF_CHECKED, 1, u"(none)");
        UINT id = 2;
        for (const CString& name : PatchNames()) menu.AppendMenu(MF_STRING, id++, name);
        BreakLongMenuIntoColumns(&menu);
        benchmark::DoNotOptimize(menu.GetMenuItemCount());
        menu.DestroyMenu();
        const auto t1 = PatchMenuClock::now();
        std::vector<CString> copied;
        copied.reserve(129);
        for (const CString& name : PatchNames()) copied.push_back(name);
        benchmark::DoNotOptimize(copied.data());
        const auto t2 = PatchMenuClock::now();
        menuTime += PatchMenuSeconds(t1 - t0);
        loopTime += PatchMenuSeconds(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["menu_us"] = 1e6 * menuTime / n;
    state.counters["loop_us"] = 1e6 * loopTime / n;
    state.counters["ratio"] = loopTime > 0 ? menuTime / loopTime : 0;
}
BENCHMARK(BM_PatchMenuWithColumnBreaks);

}  // namespace

BENCHMARK_MAIN();
