// A drum map on the playback and MIDI input threads: once the queues have their room, remapping
// blocks of notes and live messages allocates nothing and touches no file, while the editor
// changes rows on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "midiplugins/events/MidiEventQueue.h"
#include "tests/midiplugins/DrumMapHost.h"
#include "tests/support/CountingAllocator.h"

TEST(DrumMapRealTime, RoutingAllocatesNothingWhileRowsAreEdited) {
    FakeDrumMapHost host;
    host.SetHardwarePorts(4);
    DrumMapFaces m;
    ASSERT_EQ(m.router->AttachContext(host.Context()), S_OK);
    for (LONG n = 35; n < 60; ++n) ASSERT_EQ(m.Add(n, n % 4, 9, n - 1, 1.5f, 10), S_OK);

    CMidiEventQueue* in = new CMidiEventQueue(nullptr, 256);
    CMidiEventQueue* out = new CMidiEventQueue(nullptr, 256);
    CMidiDataQueue liveIn(256), liveOut(256);
    for (int i = 0; i < 64; ++i) {
        MfxEvent e;
        e.time = i * 10;
        e.kind = i % 8 ? kMfxNote : kMfxController;
        e.SetByte(0, static_cast<BYTE>(30 + i % 40));
        e.SetByte(1, 90);
        ASSERT_EQ(in->InsertEvent(&e), S_OK);
        liveIn.AddMessage(0, 0x90u | static_cast<DWORD>(30 + i % 40) << 8 | 0x500000u, 0);
        liveIn.AddMessage(0, 0x80u | static_cast<DWORD>(30 + i % 40) << 8, 0);
    }
    auto block = [&] {
        out->Clear();
        liveOut.Clear();
        EXPECT_EQ(m.router->ProcessEvents(0, 960, in, out), S_OK);
        EXPECT_EQ(m.router->RouteInput(&liveIn, &liveOut), S_OK);
    };
    block();  // warm-up: the output queues grow once

    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i) {
            m.map->SetMute(DrumMapKey{36 + i % 20}, i % 2);
            m.map->SetSolo(DrumMapKey{40}, i % 3 == 0);
            m.map->SetVelocityScale(DrumMapKey{41}, 0.5f + static_cast<float>(i % 4));
            std::this_thread::yield();
        }
    });
    talvotest::ResetCounts();
    talvotest::CountAllocationsOnThisThread(true);
    for (int i = 0; i < 300; ++i) block();
    talvotest::CountAllocationsOnThisThread(false);
    stop = true;
    editor.join();
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    int routed = 0;
    out->GetEventCount(&routed);
    EXPECT_GT(routed, 0);
    m.router->DetachContext();
    in->Release();
    out->Release();
}
