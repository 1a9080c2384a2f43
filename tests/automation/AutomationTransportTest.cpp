// The automation transport over a document with the real renderer, on the virtual clock.
#include <thread>

#include "automation/AutomationTransport.h"
#include "tests/automation/RenderFixture.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace fwauto::test {
namespace {

class AutomationTransport : public RenderFixture {
protected:
    ComPtr<IAutomationTransport> transport;
    // Found as the thread id that is new after Create, so no other thread may start between the
    // two listings.
    pid_t worker = 0;  // the transport's thread
    void SetUp() override {
        Join({Segment(0, 10 * kSecond, 0, 1)});
        const std::set<pid_t> before = talvotest::ThreadIds();
        // Creating the transport already starts its worker, before any document is set or Start is
        // called.
        ASSERT_EQ(S_OK, CAutomationTransport::Create(nullptr, IID_IAutomationTransport,
                                                     reinterpret_cast<void**>(&transport)));
        worker = talvotest::NewThreadId(before, talvotest::ThreadIds());
        ASSERT_NE(worker, 0);
        ASSERT_EQ(S_OK, transport->SetDocument(doc.Get()));
    }
    // Runs also when SetUp stopped at a failed ASSERT, so the transport may be null. Stop comes
    // before the last reference goes, and is allowed on a transport that is not running.
    void TearDown() override {
        if (transport) transport->Stop();
        transport = nullptr;
    }
    // Waits (bounded) until the sink has n windows.
    bool WaitWindows(size_t n) {
        // The worker sends on its own thread, so tests wait for the count before they read a
        // window.
        return talvotest::WaitUntil([&] { return sink->Windows().size() >= n; });
    }
};

TEST_F(AutomationTransport, CallsInTheWrongStateAreRefused) {
    EXPECT_EQ(E_UNEXPECTED, transport->Start());
    // The second argument, the preroll length, must not be zero.
    EXPECT_EQ(E_INVALIDARG, transport->Preroll(0, 0, 100 * kMs));
    EXPECT_EQ(E_UNEXPECTED, transport->PumpData());
    EXPECT_EQ(S_FALSE, transport->Stop());
    ComPtr<IAutomationDoc> got;
    ASSERT_EQ(S_OK, transport->GetDocument(&got));
    EXPECT_EQ(doc.Get(), got.Get());
    // A live COM object of the wrong kind. QueryInterface has the same vtable slot in COM
    // interfaces, so the object can be asked for the renderer and decline.
    EXPECT_EQ(E_INVALIDARG, transport->SetDocument(reinterpret_cast<IAutomationDoc*>(static_cast<IParamConnection*>(sink))))
        << "a document must answer for its renderer";
}

// The first window covers preroll and one buffer: 1000 + 200 + 100 = 1300 ms. Later windows are
// one buffer long, here 1300 to 1400.
TEST_F(AutomationTransport, PrerollSendsOneWindowAndPumpingSendsTheNext) {
    ASSERT_EQ(S_OK, transport->Preroll(1000 * kMs, 200 * kMs, 100 * kMs));
    auto w = sink->Windows();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(1000 * kMs, w[0].start);
    EXPECT_EQ(1300 * kMs, w[0].end);
    ASSERT_EQ(S_OK, transport->Start());
    // The host's clock reaches the window: the worker sends the following buffer.
    ts.nowMs = 1200;
    ts.pumpTime = 1300 * kMs;
    ASSERT_EQ(S_OK, transport->PumpData());
    ASSERT_TRUE(WaitWindows(2));
    w = sink->Windows();
    EXPECT_EQ(1300 * kMs, w[1].start) << "the next window starts where the last ended";
    EXPECT_EQ(100 * kMs, w[1].end - w[1].start);
    ASSERT_EQ(S_OK, transport->Stop());
    int count = -1;
    // Nothing was recorded: S_FALSE, but the count is still written, replacing the -1.
    EXPECT_EQ(S_FALSE, transport->GetRecordedCount(&count));
    EXPECT_EQ(0, count);
    ComPtr<IAutomationDoc> got;
    EXPECT_EQ(S_FALSE, transport->GetDocument(&got)) << "stopping detaches the document";
}

// The part up to the loop end, 700 to 1000 ms, goes first. A full 200 + 100 = 300 ms from the
// loop's start follows, placed on the clock at 1000 to 1300.
TEST_F(AutomationTransport, PrerollAcrossTheLoopEndWrapsAfterThePartBeforeIt) {
    doc->SetLoopProperties(TRUE, 0, kSecond);
    ASSERT_EQ(S_OK, transport->Preroll(700 * kMs, 200 * kMs, 100 * kMs));
    const auto w = sink->Windows();
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(700 * kMs, w[0].start);
    EXPECT_EQ(kSecond, w[0].end);
    EXPECT_EQ(kSecond, w[1].start) << "the loop's start follows on the clock";
    EXPECT_EQ(kSecond + 300 * kMs, w[1].end);
}

// The loop's 100 ms is less than half of the 400 ms preroll, so the single window covers just the
// loop, 0 to 100 ms.
TEST_F(AutomationTransport, LoopShorterThanHalfThePrerollIsHeldAsOneWindow) {
    doc->SetLoopProperties(TRUE, 0, 100 * kMs);
    ASSERT_EQ(S_OK, transport->Preroll(0, 400 * kMs, 100 * kMs));
    ASSERT_EQ(1u, sink->Windows().size());
    EXPECT_EQ(100 * kMs, sink->Windows()[0].end);
    ASSERT_EQ(S_OK, transport->Start());
    // Far past the window's end, where a normal run would send the next buffer.
    ts.nowMs = 5000;
    ts.pumpTime = 5000 * kMs;
    EXPECT_EQ(S_OK, transport->PumpData());
    // A worker woken by the pump runs until its step is done and then sleeps again: asleep now,
    // it sent whatever the pump asked for.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return talvotest::ThreadAsleep(worker); }));
    EXPECT_EQ(1u, sink->Windows().size());
}

// The transport goes only once its worker has ended: nothing of it is left running after.
TEST_F(AutomationTransport, ReleaseWhileRunningWaitsForTheWorker) {
    // Taken with the fixture's transport alive, so only the second one changes the count.
    const LONG before = ModuleLockCount();
    ComPtr<IAutomationTransport> second;
    ASSERT_EQ(S_OK, CAutomationTransport::Create(nullptr, IID_IAutomationTransport, reinterpret_cast<void**>(&second)));
    EXPECT_GT(ModuleLockCount(), before);
    ASSERT_EQ(S_OK, second->SetDocument(doc.Get()));
    ASSERT_EQ(S_OK, second->Preroll(0, 200 * kMs, 100 * kMs));
    ASSERT_EQ(S_OK, second->Start());
    for (int i = 0; i < 20; ++i) {
        ts.nowMs += 100;
        ts.pumpTime = ts.pumpTime.load() + 100 * kMs;
        second->PumpData();
    }
    // Drops the last reference without Stop. The count is compared directly after, with no
    // waiting, so the release itself must last until the worker has ended.
    second = nullptr;
    EXPECT_EQ(before, ModuleLockCount()) << "the worker and its state are gone";
    // The second transport was not stopped, so the test closes the renderer's pass itself.
    renderer->End();
}

}  // namespace
}  // namespace fwauto::test
