// A key press carried through the program's bindings (the key from the message with its
// modifiers, its place in the key table, the current set's target, the command's index and the
// host's enabled check), beside a plain lookup of the key in a table of commands in the same run.
// The bound command is disabled, so nothing is posted: the post itself is the message queue's.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "app/KeyBindings.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"

namespace {

class QuietHost : public IKeyBindingHost {
public:
    HWND GetMainWindow() override { return nullptr; }
    BOOL IsCommandEnabled(HWND, UINT id) override { return id == 0; }
    BOOL HasActiveProject() override { return TRUE; }
    BOOL OpenLayout(const CString&) override { return FALSE; }
    BOOL RunMacro(const CString&) override { return FALSE; }
    BOOL OpenPanel(const CString&) override { return FALSE; }
    void Beep() override { ++beeps; }
    void SetMidiRemoteTarget(HWND, int) override {}
    void ClearMidiRemoteTarget() override {}
    long beeps = 0;
};

constexpr int kRounds = 100000;
constexpr WPARAM kKeys[] = {VK_F2, 'Q', VK_F5, VK_HOME};

void BM_KeyDispatchThroughTheBindings(benchmark::State& state) {
    QuietHost host;
    CKeyBindings bindings(host);
    for (WPARAM vk : kKeys) bindings.SetTarget(0, kBindingNoteCount + FindKeyIndex((DWORD(vk) << 8) | kKeyVirtual), 3);
    bindings.SelectSet(0, nullptr);
    std::array<int, 256> plain{};
    for (WPARAM vk : kKeys) plain[vk] = 57603;
    double dispatch = 0, lookup = 0;
    for (auto _ : state) {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            msg.wParam = kKeys[i & 3];
            benchmark::DoNotOptimize(bindings.HandleKeyMessage(&msg));
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            msg.wParam = kKeys[i & 3];
            benchmark::DoNotOptimize(plain[msg.wParam & 0xFF]);
        }
        auto t2 = std::chrono::steady_clock::now();
        dispatch += std::chrono::duration<double>(t1 - t0).count();
        lookup += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations()) * kRounds;
    state.counters["dispatch_ns"] = dispatch / n * 1e9;
    state.counters["lookup_ns"] = lookup / n * 1e9;
    // No goal is set for a key press: the ratio is the dispatch's cost in plain lookups.
    state.counters["ratio"] = lookup > 0 ? dispatch / lookup : 0;
    state.counters["beeps"] = double(host.beeps);
}
BENCHMARK(BM_KeyDispatchThroughTheBindings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
