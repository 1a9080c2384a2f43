// The remote-control input on the MIDI input thread: what the filters reject costs no allocation
// and is never queued. Counted with the shared counting definitions: a program of its own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "seqengine/MidiInputMonitor.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"
#include "tests/model/FakeAutomation.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"

namespace {

using C = CBaseMidiConnection;
using M = CMidiInConnectionImpl;

struct QuietGroup final : UnusedGroup {
    ULONG refs = 1;
    int told = 0;
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Notify)(IParamConnection*, double, LONG) override {
        ++told;
        return S_OK;
    }
};

DWORD Short(int status, int d1, int d2 = 0) { return DWORD(status | d1 << 8 | d2 << 16); }

struct Rig {
    FakeDoc doc;
    CMidiInConnectionMgr manager;
    QuietGroup group;
    M* Make(DWORD type, WORD channel, WORD number) {
        M* c = nullptr;
        EXPECT_EQ(M::Create(doc.Unk(), &manager, &c), S_OK);
        c->SetMsgType(type);
        c->SetChannel(channel);
        c->SetCtrlNum(number);
        c->SetConnectionGroup(&group);
        c->SwitchOn();
        return c;
    }
};

TEST(MidiInputRt, TheInputThreadNeitherAllocatesNorQueuesRejects) {
    Rig rig;
    std::vector<M*> held;
    for (WORD n = 0; n < 8; ++n) {
        held.push_back(rig.Make(C::MT_CONTROLLER, 2, WORD(n * 16)));
        ASSERT_EQ(held.back()->Register(), S_OK);
    }
    CMidiInputMonitor monitor;
    ASSERT_TRUE(rig.manager.StartMonitoring(&monitor));
    std::thread input([&] {
        LONG t = 0;
        monitor.DispatchShortMsg(Short(0xB2, 0, 1), &t);  // warm-up
        talvotest::CountAllocationsOnThisThread(true);
        const long before = talvotest::CountedAllocations(), mallocsBefore = talvotest::CountedMallocs();
        for (int i = 0; i < 1000; ++i) {
            monitor.DispatchShortMsg(Short(0xB5, 7, i & 0x7F), &t, DWORD(i & 3));  // channel filter
            monitor.DispatchShortMsg(Short(0xB2, 5, i & 0x7F), &t, DWORD(i & 3));  // number filter
            monitor.DispatchShortMsg(Short(0x92, 60, 1 + (i & 0x3F)), &t);
            const BYTE sysx[] = {0xF0, 0x43, 0x10, 0x00, 0xF7};
            monitor.DispatchLongMsg(sysx, sizeof sysx, nullptr);
        }
        // Queued with the input device it came on.
        monitor.DispatchShortMsg(Short(0xB2, 16, 127), &t, 3);
        EXPECT_EQ(talvotest::CountedAllocations(), before);
        EXPECT_EQ(talvotest::CountedMallocs(), mallocsBefore);
        talvotest::CountAllocationsOnThisThread(false);
    });
    input.join();
    rig.manager.StopMonitoring();
    // Only the one message that passed was queued.
    EXPECT_EQ(rig.manager.Drain(), 2);  // the warm-up's controller 0 and controller 16
    EXPECT_EQ(rig.manager.GetDropped(), 0);
    EXPECT_EQ(held[1]->GetHeardDevice(), 3u);
    for (M* m : held) m->Release();
}

}  // namespace
