// A MIDI plug-in's immediate system-exclusive sends through the engine's opened outputs, over the
// host tests' fixture (the real core and the virtual MIDI devices).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "midiplugins/host/MidiFxContext.h"
#include "model/engine/MfxInterfaces.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace hosttest {
namespace {

using Bytes = std::vector<BYTE>;

MpEvent Sysx(DWORD type, DWORD port, const Bytes& payload) {
    MpEvent e{};
    e.type = type;
    e.port = port;
    e.length = static_cast<DWORD>(payload.size());
    e.payload = const_cast<BYTE*>(payload.data());
    return e;
}

// A dump of n bytes after its status byte: counting data bytes, ending in F7.
Bytes Payload(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i % 0x70);
    if (n > 0) b.back() = 0xF7;
    return b;
}

Bytes WithStatus(BYTE status, const Bytes& payload) {
    Bytes b{status};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

using ImmediateSysxTest = HostTest;

// From a thread that may not wait (the play thread or the input thread), after one send has warmed
// the path up, messages short and long, whole and continued, are handed on without an allocation,
// a lock, a file call or a log line, and arrive whole, in order, at the output they were sent to.
// One longer than the buffers made for them is refused as such and nothing of it goes out.
TEST_F(ImmediateSysxTest, SendsFromARealTimeThreadTakeNothingAndArriveWhole) {
    ASSERT_TRUE(ready);
    ASSERT_EQ(openOutputs.GetCount(), 2);
    CEngineHardwareOutputs hardware(longSends);
    MidiFxContextServices services;
    services.outputs = &hardware;
    auto* context = new CMidiFxContext(seq, services);
    void* face = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_IMPAsyncOutput, &face), S_OK);
    auto* out = static_cast<IMPAsyncOutput*>(face);

    struct Case {
        DWORD type;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {kMpSysx, {0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {kMpSysx, Payload(300)},
        {kMpSysxContinued, Payload(40)},
        {kMpSysx, Payload(CEngineHardwareOutputs::kLongBufferBytes - 1)},  // fills a buffer
        {kMpSysx, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    };
    const Bytes tooLong = Payload(CEngineHardwareOutputs::kLongBufferBytes);
    const MpEvent warm = Sysx(kMpSysx, 2, cases[0].payload);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);

    std::vector<HRESULT> results;
    results.reserve(cases.size());
    HRESULT tooLongResult = S_OK;
    talvotest::RealTimeCounts counts;
    std::thread sender([&] {
        // The first send on the thread, and its arrival, before anything is counted.
        if (out->SendEvent(&warm, 0) != S_OK) return;
        if (!talvotest::WaitUntil([] { return TalvoMidiOutCaptured(1).size() == 1; })) return;
        talvotest::CountAllocationsOnThisThread(true);
        counts = talvotest::CountWhile([&] {
            for (const Case& c : cases) {
                const MpEvent e = Sysx(c.type, 2, c.payload);
                results.push_back(out->SendEvent(&e, 0));
            }
            const MpEvent e = Sysx(kMpSysx, 2, tooLong);
            tooLongResult = out->SendEvent(&e, 0);
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
    });
    sender.join();
    ASSERT_EQ(results.size(), cases.size());
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts.Describe();
    EXPECT_EQ(results, std::vector<HRESULT>(cases.size(), S_OK));
    EXPECT_EQ(tooLongResult, CEngineHardwareOutputs::kTooLong);

    ASSERT_TRUE(talvotest::WaitUntil([&] { return TalvoMidiOutCaptured(1).size() >= 1 + cases.size(); }));
    const std::vector<TalvoMidiSent> got = TalvoMidiOutCaptured(1);
    ASSERT_EQ(got.size(), 1 + cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(got[1 + i].isLong) << i;
        EXPECT_EQ(got[1 + i].bytes, WithStatus(cases[i].type == kMpSysx ? 0xF0 : 0xF7, cases[i].payload)) << i;
    }
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
    out->Release();
    context->Release();
}

}  // namespace
}  // namespace hosttest
