// Widget notifications carried over to the user-interface thread: values set from another thread
// reach the widget only on the UI thread and end on the last one, nothing stays pending, and a
// widget that went away before delivery (or another widget at its address) hears nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "app/views/strips/controls/DeferredNotify.h"
#include "platform/user/Message.h"
#include "platform/win/Thread.h"

namespace {

struct Widget : IDeferredNotifyWidget {
    std::atomic<int> requested{-1};
    int shown = -1;
    int calls = 0;
    bool offThread = false;
    DWORD uiThread = GetCurrentThreadId();
    HRESULT OnDeferredNotify() override {
        ++calls;
        if (GetCurrentThreadId() != uiThread) offThread = true;
        shown = requested.load();
        return S_OK;
    }
};

// The UI thread's loop until the condition holds (or a deadline fails the test).
template <class Done>
bool Pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MSG msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
        std::this_thread::yield();
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
    return true;
}

TEST(DeferredNotify, ValuesFromAnotherThreadReachTheWidgetOnTheUiThreadAndEndOnTheLast) {
    CDeferredNotify& notify = DeferredNotify();
    ASSERT_TRUE(notify.IsDeliveryThread());
    Widget w;
    EXPECT_EQ(notify.Notify(&w), S_FALSE) << "not registered";
    EXPECT_EQ(w.calls, 0);
    ASSERT_TRUE(notify.Register(&w));
    w.requested = 7;
    EXPECT_EQ(notify.Notify(&w), S_OK);
    EXPECT_EQ(w.shown, 7) << "on the UI thread the widget hears it at once";
    std::atomic<bool> finished{false};
    std::thread engine([&] {
        for (int i = 0; i < 10000; ++i) {
            w.requested = i;
            EXPECT_EQ(notify.Notify(&w), S_OK);
        }
        finished = true;
    });
    ASSERT_TRUE(Pump([&] { return finished.load() && notify.GetPendingCount() == 0; }));
    engine.join();
    EXPECT_EQ(w.shown, 9999);
    EXPECT_FALSE(w.offThread);
    EXPECT_GT(w.calls, 1);
    EXPECT_EQ(notify.GetPendingCount(), 0);
    EXPECT_TRUE(notify.Unregister(&w));
}

TEST(DeferredNotify, AWidgetGoneBeforeDeliveryHearsNothingNorDoesANewOneAtItsAddress) {
    CDeferredNotify& notify = DeferredNotify();
    alignas(Widget) unsigned char place[sizeof(Widget)];
    auto* first = new (place) Widget;
    ASSERT_TRUE(notify.Register(first));
    std::thread engine([&] {
        for (int i = 0; i < 100; ++i) EXPECT_EQ(notify.Notify(first), S_OK);
    });
    engine.join();
    ASSERT_EQ(notify.GetPendingCount(), 1) << "the notifications coalesce into one on its way";
    notify.Unregister(first);
    first->~Widget();
    // A new widget at the same address, registered anew: the posts were for the one before.
    auto* second = new (place) Widget;
    ASSERT_TRUE(notify.Register(second));
    ASSERT_TRUE(Pump([&] { return notify.GetPendingCount() == 0; }));
    EXPECT_EQ(second->calls, 0);
    notify.Unregister(second);
    second->~Widget();
}

// An envelope at 1 kHz moving 300 widgets while the UI thread is busy elsewhere for a second:
// every notification is taken, at most one per widget waits, and once the UI thread runs each
// widget shows its last value. A notification stored while its widget reads is not lost.
TEST(DeferredNotify, ABusyUiThreadCoalescesAFastEnvelopeAndEveryWidgetEndsOnItsLastValue) {
    CDeferredNotify& notify = DeferredNotify();
    std::vector<Widget> widgets(300);
    for (Widget& w : widgets) ASSERT_TRUE(notify.Register(&w));
    std::thread engine([&] {
        for (int tick = 0; tick < 1000; ++tick)
            for (size_t i = 0; i < widgets.size(); ++i) {
                widgets[i].requested = tick + int(i);
                EXPECT_EQ(notify.Notify(&widgets[i]), S_OK) << "tick " << tick;
            }
    });
    engine.join();
    EXPECT_EQ(notify.GetPendingCount(), 300);
    ASSERT_TRUE(Pump([&] { return notify.GetPendingCount() == 0; }));
    for (size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(widgets[i].shown, 999 + int(i));
        EXPECT_EQ(widgets[i].calls, 1);
    }
    // Delivered, a widget is posted to again.
    widgets[0].requested = -5;
    std::thread again([&] { EXPECT_EQ(notify.Notify(&widgets[0]), S_OK); });
    again.join();
    ASSERT_TRUE(Pump([&] { return notify.GetPendingCount() == 0; }));
    EXPECT_EQ(widgets[0].shown, -5);
    for (Widget& w : widgets) notify.Unregister(&w);
}

}  // namespace
