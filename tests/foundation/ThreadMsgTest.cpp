#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/ThreadMsg.h"
#include "platform/user/Message.h"
#include "platform/win/Thread.h"

namespace {

class Handler : public CThreadMsg {
public:
    explicit Handler(LPCWSTR name = nullptr) : CThreadMsg(name) {}
    void OnMessage(WPARAM wParam, LPARAM lParam) override { received.push_back({wParam, lParam}); }
    std::vector<std::pair<WPARAM, LPARAM>> received;
};

void DrainQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

TEST(ThreadMsg, UnregisteredPostsNothing) {
    DrainQueue();
    Handler h;
    EXPECT_FALSE(h.Post(1, 2));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    msg = MSG{};
    msg.message = RegisterWindowMessageW(u"Talvo.Test.NobodyHasThis");
    EXPECT_FALSE(CThreadMsg::Dispatch(&msg));
}

TEST(ThreadMsg, ArrivesOnTheRegisteringThread) {
    std::promise<Handler*> ready;
    std::promise<void> posted;
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    DWORD workerId = 0;
    std::thread worker([&] {
        Handler h(u"Talvo.Test.ThreadMsg");
        workerId = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ready.set_value(&h);
        posted.get_future().wait();
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            EXPECT_TRUE(CThreadMsg::Dispatch(&msg));
        }
        seen = h.received;
    });
    Handler* h = ready.get_future().get();
    EXPECT_EQ(h->GetThreadId(), workerId);
    EXPECT_TRUE(h->Post(5, 6));
    EXPECT_TRUE(h->Post(7, 8));
    posted.set_value();
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{5, 6}, {7, 8}}));
}

TEST(ThreadMsg, FirstHolderKeepsTheMessage) {
    DrainQueue();
    auto first = std::make_unique<Handler>(u"Talvo.Test.Shared");
    auto second = std::make_unique<Handler>(u"Talvo.Test.Shared");
    ASSERT_EQ(first->GetMessage(), second->GetMessage());
    MSG msg;
    ASSERT_TRUE(second->Post(1, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(CThreadMsg::Dispatch(&msg));
    EXPECT_EQ(first->received.size(), 1u);
    EXPECT_TRUE(second->received.empty());

    // Destroying the object that does not hold the message leaves the holder in place.
    second.reset();
    ASSERT_TRUE(first->Post(2, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(CThreadMsg::Dispatch(&msg));
    EXPECT_EQ(first->received.size(), 2u);

    UINT number = first->GetMessage();
    first.reset();
    msg = MSG{};
    msg.message = number;
    EXPECT_FALSE(CThreadMsg::Dispatch(&msg));
}
