// Which event the audio thread waits on per driver model, and when a finished output buffer
// counts as one to render.
#include <gtest/gtest.h>

#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
#include "tests/audio/engine/FakeEngineParts.h"
#include "tests/audio/engine/FakeWaveCore.h"
#include "tests/support/TestDeviceSet.h"

namespace {

// Every handle answers its own event.
struct EventPerHandleCore : FakeWaveCore {
    // The handle's own address stands in for an event, so the result tells which device was
    // picked. It is compared, not waited on.
    HANDLE GetDoneEvent(DriverStreamHandle* handle) override { return reinterpret_cast<HANDLE>(handle); }
};

// The destructor body runs before the members are destroyed, so both devices have let go of the
// handles when their own destructors run.
struct Devices {
    DriverStreamHandle inHandle{}, outHandle{};
    CWaveInDev in;
    CWaveOutDev out;
    ~Devices() {
        in.m_handle = nullptr;  // not the core's blocks
        out.m_handle = nullptr;
    }
};

TEST(DriverEvents, BufferDoneEventPerModel) {
    fakeparts::Reset();
    EventPerHandleCore core;
    CConfig config(nullptr);
    TheWaveDevSet().AttachConfig(&config);
    Devices d;
    HANDLE inEvent = reinterpret_cast<HANDLE>(&d.inHandle);
    HANDLE outEvent = reinterpret_cast<HANDLE>(&d.outHandle);
    int open = 1;
    // What the rows establish for kernel streaming: an open input's event is chosen when the
    // setting is on and the input is enabled, or when no main output is open. Otherwise a main
    // output's event is used, even if that output is not open, and with neither device the answer
    // is null. ASIO gives null even with everything open.
    struct Case {
        int model;
        LONG useInputEvent;
        bool input, inputHandle, inputOpen, inputEnabled, output, outputOpen;
        HANDLE want;
    } cases[] = {
        {kDriverModelASIO, 1, true, true, true, true, true, true, nullptr},
        {kDriverModelKS, 0, true, true, true, true, true, true, outEvent},
        {kDriverModelKS, 1, true, true, true, true, true, true, inEvent},
        {kDriverModelKS, 1, true, true, true, true, false, false, inEvent},
        {kDriverModelKS, 1, true, true, false, true, true, true, outEvent},   // input not open
        {kDriverModelKS, 1, true, true, true, false, true, true, outEvent},   // input not enabled
        {kDriverModelKS, 1, true, false, false, true, true, true, outEvent},  // input without a handle
        {kDriverModelKS, 1, false, false, false, false, true, true, outEvent},
        // Without a main output streaming, the open input's buffers pace the cycles whatever
        // the setting: the thread would otherwise have nothing to sleep on.
        {kDriverModelKS, 0, true, true, true, true, true, false, inEvent},
        {kDriverModelKS, 0, true, true, true, true, false, false, inEvent},
        {kDriverModelKS, 1, true, true, true, false, false, false, inEvent},
        {kDriverModelKS, 0, true, true, false, true, true, false, outEvent},  // neither open
        {kDriverModelKS, 0, false, false, false, false, false, false, nullptr},
    };
    int row = 0;
    int outOpen = 1;
    for (const Case& c : cases) {
        TheWaveDevSet().Driver().Choose(&core, c.model);
        config.m_ksUseInputEvent = c.useInputEvent;
        // A non-null deviceHandle is enough to count as open, so the address of a local int
        // serves.
        d.inHandle.deviceHandle = c.inputOpen ? &open : nullptr;
        d.outHandle.deviceHandle = c.outputOpen ? &outOpen : nullptr;
        d.in.m_handle = c.inputHandle ? &d.inHandle : nullptr;
        d.in.SetEnabled(c.inputEnabled);
        d.out.m_handle = &d.outHandle;
        // Both pointers lead into the local d. The last row has neither device, so the loop ends
        // with both of them null.
        TheWaveDevSet().m_mainInput = c.input ? &d.in : nullptr;
        TheWaveDevSet().m_mainOutput = c.output ? &d.out : nullptr;
        EXPECT_EQ(GetBufferDoneEvent(TheWaveDevSet()), c.want) << "row " << row;
        ++row;
    }
    TheWaveDevSet().Driver().Choose(nullptr, kDriverModelKS);
    EXPECT_EQ(GetBufferDoneEvent(TheWaveDevSet()), nullptr);  // no core
    TheWaveDevSet().Driver().Choose(nullptr, kDriverModelMME);
    // The device set is reached through a function and outlasts this test, while config is a
    // local, so it has to be detached before it goes out of scope.
    TheWaveDevSet().AttachConfig(nullptr);
    fakeparts::Reset();
}

TEST(DriverEvents, FinishedOutputsCountedToRender) {
    FakeWaveCore core;
    CConfig config(nullptr);
    core.AttachConfig(&config);
    // A finished buffer counts when positionReport or sync is set, except under kernel streaming
    // with the input event in use. The first MME row has that setting on as well and still counts,
    // so it matters for kernel streaming alone.
    struct Case {
        int model;
        LONG useInputEvent, positionReport, sync, counted;
    } cases[] = {
        {kDriverModelMME, 1, 1, 0, 1}, {kDriverModelASIO, 1, 0, 1, 1}, {kDriverModelKS, 0, 1, 0, 1},
        {kDriverModelKS, 1, 1, 1, 0},  // the device set counts from the input events
        {kDriverModelMME, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CurrentCore current(&core, c.model);
        DriverStreamHandle* h = core.CreateStreamHandle(2, 2, 64);
        ASSERT_NE(h, nullptr);
        config.m_ksUseInputEvent = c.useInputEvent;
        h->positionReport = c.positionReport;
        h->syncFlag = c.sync;
        // One buffer is marked as queued by hand, so that the done message below has something to
        // finish.
        h->queuedCount = 1;
        // The core is shared by the rows. Without this reset the three counted rows would add up
        // to 3.
        core.m_buffersToRender = 0;
        core.OnOutputDone(WOM_DONE, h, &h->headers[0]);
        EXPECT_EQ(core.m_buffersToRender, c.counted) << c.model << " " << c.useInputEvent;
        // The total goes up in every row, also where nothing is counted to render. It is 1 each
        // time because the handle is created anew.
        EXPECT_EQ(h->totalFinished, 1);
        core.DestroyStreamHandle(h);
    }
}

}  // namespace
