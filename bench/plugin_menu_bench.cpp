// The plug-in lists at their largest: the audio scan over 1024 registered filters beside a plain
// read of the same 1024 registry rows, and the audio popup of 672 plug-ins (sorted, grouped)
// built beside a plain sort of the same names, each in the same run. "ratio" is the first's time
// over its reference's; the goals keep both within a constant factor of the plain work, which a
// pass quadratic in the list's length would not.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/views/strips/PlugInMenus.h"
#include "bench/BenchGoal.h"
#include "platform/mfc/Menu.h"
#include "platform/win/Registry.h"

namespace {

using PlugInClock = std::chrono::steady_clock;

double PlugInSeconds(PlugInClock::duration d) { return std::chrono::duration<double>(d).count(); }

const char16_t kInstances[] = u"CLSID\\{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}\\Instance";

// Names of several vendors' lines: words shared by runs of neighbours, as installed sets have.
CString BenchPlugInName(int i) {
    static const char16_t* const vendors[] = {u"Vintage", u"Studio", u"Analog", u"Tape", u"Spring", u"Room"};
    static const char16_t* const kinds[] = {u"Chorus", u"Delay", u"Reverb", u"Flanger", u"Phaser", u"Drive"};
    CString name;
    name.Format(u"%s %s %d", vendors[i % 6], kinds[(i / 6) % 6], i);
    return name;
}

// A settings folder of its own with 1024 audio filters entered, once.
void EnterFilters() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    char folder[] = "/tmp/plugin-menu-bench-XXXXXX";
    if (!mkdtemp(folder)) return;
    static std::string made = folder;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    setenv("TALVO_HOME", folder, 1);
    talvo::RegistryReloadFromDisk();
    talvo::RegistryWriteBatch batch;
    HKEY root = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kInstances, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr) != ERROR_SUCCESS)
        return;
    for (int i = 0; i < 1024; ++i) {
        GUID id = {0x5C000000u + unsigned(i), 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}};
        WCHAR text[39] = {};
        StringFromGUID2(id, text, 39);
        HKEY k = nullptr;
        if (RegCreateKeyExW(root, text, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) continue;
        const CString name = BenchPlugInName(i);
        RegSetValueExW(k, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.GetString()),
                       DWORD((name.GetLength() + 1) * sizeof(WCHAR)));
        RegCloseKey(k);
    }
    RegCloseKey(root);
}

// The reference: every row's name read, as any listing of the filters must.
size_t ReadRows() {
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kInstances, 0, KEY_READ, &root) != ERROR_SUCCESS) return 0;
    size_t read = 0;
    for (DWORD i = 0;; ++i) {
        WCHAR sub[64] = {};
        DWORD chars = 64;
        if (RegEnumKeyExW(root, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        WCHAR name[256] = {};
        DWORD bytes = sizeof name, type = 0;
        if (RegQueryValueExW(k, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) == ERROR_SUCCESS) ++read;
        RegCloseKey(k);
    }
    RegCloseKey(root);
    return read;
}

void BM_ScanOf1024Filters(benchmark::State& state) {
    EnterFilters();
    double scan = 0, plain = 0;
    size_t listed = 0;
    for (auto _ : state) {
        const auto t0 = PlugInClock::now();
        RescanPlugInManagers();
        listed = PlugInManager(PlugInKind::Audio).Records().size();
        const auto t1 = PlugInClock::now();
        benchmark::DoNotOptimize(ReadRows());
        const auto t2 = PlugInClock::now();
        scan += PlugInSeconds(t1 - t0);
        plain += PlugInSeconds(t2 - t1);
    }
    state.counters["listed"] = double(listed);
    benchgoal::ReportWithin(state, "scan_ms", scan, "read_ms", plain, 8.0, listed == 672);
}
BENCHMARK(BM_ScanOf1024Filters)->Unit(benchmark::kMillisecond);

void BM_BuildPlugInMenuOf672(benchmark::State& state) {
    const CPlugInManager::Block block{56448, 57119, 0, 0, 33123, u"Audio FX", u"(Audio FX)"};
    CPlugInManager manager(block);
    std::vector<CString> names;
    for (int i = 0; i < 672; ++i) {
        names.push_back(BenchPlugInName(i));
        auto r = std::make_unique<CPlugIn>(GUID_NULL, kPlugInKindFilter, names.back(), names.back(), CString(), CString(), -1);
        r->realTimeListed = TRUE;
        manager.Insert(std::move(r));
    }
    manager.GroupNamesByPrefix();
    double build = 0, sort = 0;
    for (auto _ : state) {
        const auto t0 = PlugInClock::now();
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 33123, u"(Audio FX)");
        menu.AppendMenu(MF_SEPARATOR);
        benchmark::DoNotOptimize(manager.BuildMenu(&menu, kPlugInRealTimeMode));
        menu.DestroyMenu();
        const auto t1 = PlugInClock::now();
        std::vector<CString> sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b.GetString()) < 0; });
        benchmark::DoNotOptimize(sorted.data());
        const auto t2 = PlugInClock::now();
        build += PlugInSeconds(t1 - t0);
        sort += PlugInSeconds(t2 - t1);
    }
    benchgoal::ReportWithin(state, "menu_ms", build, "sort_ms", sort, 20.0);
}
BENCHMARK(BM_BuildPlugInMenuOf672)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
