// A MIDI plug-in's immediate system-exclusive sends through the engine's opened outputs, over the
// host tests' fixture (the real core and the virtual MIDI devices).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midiplugins/host/MidiFxContext.h"
#include "model/engine/MfxInterfaces.h"
#include "seqengine/EngineTimedEvents.h"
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

// A MIDI plug-in's asynchronous output face over the engine's hardware outputs and sender.
struct EffectOutput {
    explicit EffectOutput(CSeq* project, CLongMessageSender& sender) : hardware(sender) {
        MidiFxContextServices services;
        services.outputs = &hardware;
        context = new CMidiFxContext(project, services);
        void* face = nullptr;
        if (context->QueryInterface(IID_IMPAsyncOutput, &face) == S_OK) out = static_cast<IMPAsyncOutput*>(face);
    }
    ~EffectOutput() {
        if (out) out->Release();
        context->Release();
    }
    CEngineHardwareOutputs hardware;
    CMidiFxContext* context = nullptr;
    IMPAsyncOutput* out = nullptr;
};

// From a thread that may not wait (the play thread or the input thread), after one send has warmed
// the path up, messages short and long, whole and continued, are handed on without an allocation,
// a lock, a file call or a log line, and arrive whole, in order, at the output they were sent to.
// One longer than the buffers made for them is refused as such and nothing of it goes out.
TEST_F(ImmediateSysxTest, SendsFromARealTimeThreadTakeNothingAndArriveWhole) {
    ASSERT_TRUE(ready);
    ASSERT_EQ(openOutputs.GetCount(), 2);
    EffectOutput effect(seq, longSends);
    ASSERT_NE(effect.out, nullptr);
    IMPAsyncOutput* out = effect.out;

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
}

// The output's first long send waits until the gate opens; those after it pass. The gate opens as
// this goes, whichever way the test ends.
class FirstLongSendHeld {
public:
    // faults: the output's others.
    FirstLongSendHeld(UINT output, TalvoMidiOutFaults faults) : m_gate(std::make_shared<Gate>()) {
        faults.duringLongSend = [gate = m_gate] { gate->Pass(); };  // shared with the sends in the port
        set = TalvoMidiOutSetFaults(output, faults) != FALSE;
    }
    ~FirstLongSendHeld() { Open(); }
    FirstLongSendHeld(const FirstLongSendHeld&) = delete;
    FirstLongSendHeld& operator=(const FirstLongSendHeld&) = delete;
    bool Holding() const { return m_gate->holding.load(); }
    void Open() {
        std::lock_guard<std::mutex> guard(m_gate->lock);
        m_gate->open = true;
        m_gate->opened.notify_all();
    }
    bool set = false;

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false, first = true;
        std::atomic<bool> holding{false};
        void Pass() {
            std::unique_lock<std::mutex> guard(lock);
            if (!first) return;
            first = false;
            holding.store(true);
            opened.wait(guard, [&] { return open; });
            holding.store(false);
        }
    };
    std::shared_ptr<Gate> m_gate;
};

// A held-back note whose message is its cookie.
struct CookieNote final : IDeferredMidiSource {
    void AddRef() override {}
    void Release() override {}
    BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override {
        *message = cookie;
        *second = 0;
        return TRUE;
    }
    BOOL GetClosingMessage(DWORD, DWORD*) override { return FALSE; }
};

// The engine's sender is held in a long send of a MIDI effect's to one output. Meanwhile another
// of the effect's system-exclusive messages for a second output, then a note and a long message
// the play position reaches for that output, then a third of the effect's, wait behind it: none
// of them reaches the second output before the first output lets go, and then they arrive in the
// order they were sent. The held message, which its output then refuses, is counted by the
// engine's sender, not as a timed event unsent.
TEST_F(ImmediateSysxTest, EffectAndTimedMessagesToOneOutputArriveInTheOrderSent) {
    ASSERT_TRUE(ready);
    CEngineTimedEvents timed(0, nullptr, longSends);
    pump->SetProject(seq);
    timed.SetPump(pump.get());
    EffectOutput effect(seq, longSends);
    ASSERT_NE(effect.out, nullptr);
    IMPAsyncOutput* out = effect.out;
    // Last, so that it opens first should the test end early: the timed events' end waits for
    // what they sent.
    TalvoMidiOutFaults refusing;
    refusing.longMsg = MMSYSERR_ERROR;
    FirstLongSendHeld held(0, refusing);
    ASSERT_TRUE(held.set);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);

    const Bytes heldPayload = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes first = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const Bytes timedMessage = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
    const Bytes last = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const MpEvent heldEvent = Sysx(kMpSysx, 1, heldPayload);
    ASSERT_EQ(out->SendEvent(&heldEvent, 0), S_OK);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return held.Holding(); }));
    const MpEvent firstEvent = Sysx(kMpSysx, 2, first);
    ASSERT_EQ(out->SendEvent(&firstEvent, 0), S_OK);
    // The project's port 1 is the second output, the effect's port 2.
    CookieNote note;
    ASSERT_TRUE(timed.Queue().QueueDeferredMidi(10, 1, &note, 0x403C91));
    ASSERT_TRUE(timed.Queue().AddMessage(20, 1, timedMessage.data(), static_cast<DWORD>(timedMessage.size())));
    timed.PerformDue(10, 0);
    timed.PerformDue(20, 0);
    const MpEvent lastEvent = Sysx(kMpSysx, 2, last);
    ASSERT_EQ(out->SendEvent(&lastEvent, 0), S_OK);
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());

    held.Open();
    const std::vector<Bytes> expected = {WithStatus(0xF0, first), {0x91, 0x3C, 0x40}, timedMessage, WithStatus(0xF0, last)};
    ASSERT_TRUE(talvotest::WaitUntil([&] { return longSends.IsIdle() && TalvoMidiOutCaptured(1).size() >= expected.size(); }));
    std::vector<Bytes> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) sent.push_back(m.bytes);
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
    EXPECT_EQ(longSends.GetFailedCount(), 1u);
    EXPECT_EQ(timed.GetUnsentCount(), 0u);
    pump->SetProject(nullptr);
}

}  // namespace
}  // namespace hosttest
