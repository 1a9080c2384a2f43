// The control-surface host's calls on the MIDI input thread, counted: after warm-up, short
// messages and system exclusive for surfaces on the port allocate nothing, wait for nothing and
// touch no file, also while the window thread delivers and edits the list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/CtrlSurfaceHost.h"
#include "platform/com/ClassRegistry.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/TestSurfaces.h"

namespace {

using namespace surfacefakes;

TEST(CtrlSurfaceInputRt, TheInputThreadsCallsAllocateNothingAndNeverWait) {
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kMixer, &g_mixerFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    {
        FakePorts ports;
        CMidiInputMonitor monitor;
        CPostedWindow window;
        CCtrlSurface host(&ports);
        host.SetMonitor(&monitor);
        host.SetMainWindow(window.Get());
        host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 1, 0);
        host.SetSurfacePorts(host.AddSurfaceEntry(kMixer, u"Mixer"), 2, 0);
        CMidiInDev port1(101, nullptr), port2(102, nullptr);
        const std::vector<BYTE> sysex = Sysex(300, 0x12);
        constexpr int kBatches = 10, kPerBatch = 20, kRounds = kBatches * kPerBatch;
        std::atomic<int> sent{0}, taken{0};
        talvotest::RealTimeCounts counts;
        std::thread input([&] {
            const LONG time = 0;
            // Warm-up: the thread's grace slot and first calls.
            monitor.DispatchShortMsg(0x00000090, &time, 101);
            talvotest::ResetRealTimeCounts();
            talvotest::CountAllocationsOnThisThread(true);
            for (int b = 0; b < kBatches; ++b) {
                for (int i = 0; i < kPerBatch; ++i) {
                    monitor.DispatchShortMsg(0x00403C90 | static_cast<DWORD>(i) << 16, &time, 101);
                    monitor.DispatchShortMsg(0x000000F8, &time, 103);  // a port no surface listens to
                    monitor.DispatchLongMsg(sysex.data(), static_cast<DWORD>(sysex.size()), &port2);
                }
                sent.store(b + 1, std::memory_order_release);
                // The test's own wait is not counted.
                talvotest::CountAllocationsOnThisThread(false);
                while (taken.load(std::memory_order_acquire) < b + 1) std::this_thread::yield();
                talvotest::CountAllocationsOnThisThread(true);
            }
            talvotest::CountAllocationsOnThisThread(false);
            counts = talvotest::CountedSoFar();
        });
        // The window thread delivers each batch and publishes a new table between them.
        for (int b = 0; b < kBatches; ++b) {
            while (sent.load(std::memory_order_acquire) < b + 1) std::this_thread::yield();
            window.Pump(host);
            host.SetSurfacePorts(0, 1, b % 2);
            taken.store(b + 1, std::memory_order_release);
        }
        input.join();
        window.Pump(host);
        EXPECT_EQ(talvotest::RealTimeCounts{}, counts) << counts;
        // Nothing the ring or queue could not take was dropped, and every copy arrived whole.
        EXPECT_EQ(0, host.GetDropped());
        EXPECT_EQ(static_cast<size_t>(kRounds + 1), SurfaceAt(host, 0)->shorts.size());
        ASSERT_EQ(static_cast<size_t>(kRounds), SurfaceAt(host, 1)->longs.size());
        for (const std::vector<BYTE>& m : SurfaceAt(host, 1)->longs) EXPECT_EQ(sysex, m);
    }
    CoRevokeClassObject(cookie);
}

}  // namespace
