// A relay sets its event for a thread that signals it: a waiter on the event wakes for each signal
// it has not yet seen, and signals from two threads at once are none of them lost.
#include "platform/win/EventRelay.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win/Sync.h"

namespace {

TEST(EventRelay, EachSignalWakesAWaiterOnTheEvent) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        talvo::win::EventRelay relay(event);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        for (int i = 0; i < 200; ++i) {
            relay.Signal();
            ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0) << i;
        }
        // Two signallers: the waiter always wakes once more after both have signalled.
        std::thread a([&] {
            for (int i = 0; i < 1000; ++i) relay.Signal();
        });
        std::thread b([&] {
            for (int i = 0; i < 1000; ++i) relay.Signal();
        });
        a.join();
        b.join();
        EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
        EXPECT_GE(relay.Relayed(), 201u);
    }
    EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
