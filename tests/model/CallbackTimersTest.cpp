/*
 * Checks the table of one-shot timers that call back when polled. A virtual clock stands still
 * until a test moves it, so due times are exact and nothing fires between polls. The recording
 * callback writes each firing to a shared log and counts its references, which shows both the
 * order of firing and whether the table lets go of callbacks. The last test goes through the time
 * server to the process-wide table instead of the fixture's own.
 */
#include "model/CallbackTimers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/TimeInterfaces.h"
#include "model/TimeServer.h"
#include "platform/win/Time.h"
#include "tests/support/VirtualClock.h"

namespace {

// Records each firing as "name:cookie@tick".
class RecordingCallback : public ITimerCallback {
public:
    RecordingCallback(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only counts and never deletes, since the callbacks are members of the fixture; the count
    // starts at 1 for that owner.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP TimeExpired(void* cookie) override {
        // The tick logged is that of the poll, not the due time, so a late poll shows in the log.
        m_log->push_back(m_name + ":" + std::to_string(reinterpret_cast<intptr_t>(cookie)) + "@" +
                         std::to_string(GetTickCount()));
        if (onFire) onFire();
        return S_OK;
    }
    ULONG refs = 1;
    std::function<void()> onFire;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

void* Cookie(intptr_t n) { return reinterpret_cast<void*>(n); }

class CallbackTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000);
    }
    // The clock setting is shared by the process, so it is put back for the tests that follow.
    void TearDown() override { TalvoClockUseVirtual(false); }
    // Moves the clock to t and polls.
    void At(DWORD t) {
        TalvoClockSet(t);
        timers.Poll();
    }

    std::vector<std::string> log;
    RecordingCallback a{"a", &log}, b{"b", &log};
    // Declared last and so destroyed first: a table fires what is pending when it goes, and needs
    // the callbacks and the log still alive.
    CCallbackTimers timers;
};

TEST_F(CallbackTimersTest, FireAtTheirTimesInOrder) {
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 100), S_OK);  // 1100
    ASSERT_EQ(timers.SetTimer(&b, Cookie(1), 50), S_OK);   // 1050
    ASSERT_EQ(timers.SetTimer(&b, Cookie(2), 100), S_OK);  // 1100, set after a's
    ASSERT_EQ(timers.SetTimer(&a, Cookie(3), 0), S_OK);    // due now
    // The fixture's own reference plus one for each of a's two pending timers.
    EXPECT_EQ(a.refs, 3u);
    EXPECT_EQ(timers.GetCount(), 4);
    At(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3@1000"}));
    At(1049);
    EXPECT_EQ(log.size(), 1u);
    At(1050);
    At(1099);
    At(1250);  // late polls fire what is due, earliest first; equal times in the order set
    EXPECT_EQ(log, (std::vector<std::string>{"a:3@1000", "b:1@1050", "a:1@1250", "b:2@1250"}));
    EXPECT_EQ(timers.GetCount(), 0);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

TEST_F(CallbackTimersTest, OnePendingTimerPerCallbackAndCookie) {
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 100), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 300), S_OK);  // replaces, later
    ASSERT_EQ(timers.SetTimer(&a, Cookie(2), 200), S_OK);
    EXPECT_EQ(timers.GetCount(), 2);
    // Replacing a timer does not leave the old reference behind: one of the fixture's and two
    // pending make 3.
    EXPECT_EQ(a.refs, 3u);
    // The replaced timer would have been due at 1100, so an empty log shows that it is gone.
    At(1150);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(timers.SetTimer(&a, Cookie(2), 50), S_OK);  // replaces, earlier
    At(1200);
    At(1300);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2@1200", "a:1@1300"}));

    // A negative delay only cancels.
    ASSERT_EQ(timers.SetTimer(&b, Cookie(5), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&b, Cookie(5), -1), S_OK);
    ASSERT_EQ(timers.SetTimer(&b, Cookie(6), -1), S_OK);  // nothing to cancel
    EXPECT_EQ(timers.GetCount(), 0);
    // Cancelling releases the callback without firing it.
    EXPECT_EQ(b.refs, 1u);
    At(5000);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(timers.SetTimer(nullptr, Cookie(1), 10), E_POINTER);
}

TEST_F(CallbackTimersTest, TickCountWrap) {
    TalvoClockSet(0xFFFFFFF0ull);
    // The due tick wraps to 0x10, which as a plain number is below the present 0xFFFFFFF0.
    // Comparing the two directly would make the timer look overdue and fire it at the next poll.
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 0x20), S_OK);  // due 0x10 after the wrap
    ASSERT_EQ(timers.SetTimer(&b, Cookie(1), 0x08), S_OK);  // due 0xFFFFFFF8
    At(0xFFFFFFF8u);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1@4294967288"}));
    // At takes a 32-bit tick, so the clock is set directly to carry it past the wrap.
    TalvoClockSet(0x100000008ull);  // tick count 8
    timers.Poll();
    EXPECT_EQ(log.size(), 1u);
    TalvoClockSet(0x100000010ull);
    timers.Poll();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back(), "a:1@16");
}

TEST_F(CallbackTimersTest, CallbacksMaySetTimersAgain) {
    int fired = 0;
    a.onFire = [&] {
        // The same callback and cookie are set again while their timer is firing. The new delay
        // counts from that moment, so the firings come 10 ticks apart, and the third sets none.
        if (++fired < 3) timers.SetTimer(&a, Cookie(1), 10);
    };
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 10), S_OK);
    for (DWORD t = 1000; t <= 1100; t += 5) At(t);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1@1010", "a:1@1020", "a:1@1030"}));
    EXPECT_EQ(a.refs, 1u);
}

TEST_F(CallbackTimersTest, DestroyingTheTableFiresWhatIsPending) {
    {
        CCallbackTimers local;
        ASSERT_EQ(local.SetTimer(&a, Cookie(1), 10000), S_OK);
        ASSERT_EQ(local.SetTimer(&b, Cookie(2), 5000), S_OK);
        EXPECT_TRUE(log.empty());
    }
    // The clock has not moved, so both are logged at 1000, but still in the order of their due
    // times, 6000 before 11000.
    EXPECT_EQ(log, (std::vector<std::string>{"b:2@1000", "a:1@1000"}));
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

// The time server's SetTimer goes to the process-wide table, which the main loop polls.
TEST_F(CallbackTimersTest, TimeServerUsesTheProcessTable) {
    CTimeServer* server = CreateTimeServer();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->SetTimer(&a, Cookie(9), 40), S_OK);
    EXPECT_EQ(server->SetTimer(nullptr, Cookie(9), 40), E_POINTER);
    TalvoClockSet(1039);
    PollCallbackTimers();
    EXPECT_TRUE(log.empty());
    TalvoClockSet(1040);
    // The timer fires here, which leaves the process-wide table no pointer to a callback that ends
    // with the fixture.
    PollCallbackTimers();
    EXPECT_EQ(log, (std::vector<std::string>{"a:9@1040"}));
    server->Release();
}

}  // namespace
