/*
 * Exercises thread message queues: registered message numbers, filtered reads, the quit message,
 * posting between threads and the limit on posted messages. A thread gets its queue from its first
 * PeekMessageW, so the workers that are to receive messages peek first and only then hand out
 * their id through a promise. Results collected on a worker are read after its join, which is what
 * lets most of them be plain variables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/user/Message.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

TEST(Message, RegisteredNumbers) {
    UINT a = RegisterWindowMessageW(u"Talvo.Test.Alpha");
    UINT b = RegisterWindowMessageW(u"Talvo.Test.Beta");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    // Names match without regard to case, so another spelling returns the number already given
    // instead of registering a new one.
    EXPECT_EQ(RegisterWindowMessageW(u"talvo.test.ALPHA"), a);
    EXPECT_EQ(RegisterWindowMessageW(u"Talvo.Test.Alpha"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    // From another thread the same name still gives the same number.
    UINT fromThread = 0;
    std::thread([&] { fromThread = RegisterWindowMessageW(u"TALVO.TEST.BETA"); }).join();
    EXPECT_EQ(fromThread, b);
}

TEST(Message, PeekFiltersOrderAndQuit) {
    MSG msg;
    // Empties whatever earlier tests left on this thread, since the checks below depend on which
    // message comes first.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 11, 21));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 12, 22));

    // Not removed: seen again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 10u);
    EXPECT_EQ(msg.lParam, 20);

    // A range takes the first message inside it, leaving the others in order.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    // WM_USER + 1 and + 2 are still queued, but neither lies in the range, so the peek fails and
    // leaves them there.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    PostQuitMessage(3);
    // Thread messages only ((HWND)-1) and a range that excludes WM_QUIT: posted messages first.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), WM_USER, WM_USER + 5, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    // The quit request was made before this call, yet the message still in the queue is delivered
    // ahead of it.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // WM_QUIT comes whatever the filter, once.
    EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // Errors give -1, which is distinct from the 0 for WM_QUIT, so a loop that tests only for
    // nonzero would keep running on failure.
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    // No window layer: a window filter names no window.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

TEST(Message, DispatchWithoutWindowGoesNowhere) {
    MSG msg = {};
    msg.message = WM_USER;
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_FALSE(TranslateMessage(&msg));
    msg.message = WM_KEYDOWN;
    EXPECT_FALSE(TranslateMessage(&msg));
}

TEST(Message, PostedAcrossThreads) {
    const UINT kWork = RegisterWindowMessageW(u"Talvo.Test.Work");
    std::promise<DWORD> ready;
    std::vector<WPARAM> received;
    int exitCode = -1;
    std::thread worker([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        ready.set_value(GetCurrentThreadId());
        BOOL got;
        // Testing for more than 0 ends the loop on WM_QUIT and on an error alike.
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
            if (msg.message == kWork) received.push_back(msg.wParam);
            // The exit code travels from this message's wParam through PostQuitMessage into the
            // wParam of WM_QUIT: 7 is posted and 7 ends up in exitCode. It is queued behind the
            // 100 work messages, so they are all received first.
            if (msg.message == WM_USER + 99) PostQuitMessage(static_cast<int>(msg.wParam));
        }
        exitCode = static_cast<int>(msg.wParam);
    });
    DWORD id = ready.get_future().get();
    for (WPARAM i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessageW(id, kWork, i, 0));
    ASSERT_TRUE(PostThreadMessageW(id, WM_USER + 99, 7, 0));
    worker.join();
    ASSERT_EQ(received.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
    EXPECT_EQ(exitCode, 7);

    // The queue went with the thread.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(id, kWork, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Message, ThreadWithoutQueueCannotReceive) {
    std::promise<DWORD> started;
    std::promise<void> finish;
    // This thread calls no message function and so has no queue. The finish promise keeps it alive
    // during the post, so the error comes from the missing queue and not from an ended thread.
    std::thread idle([&] {
        started.set_value(GetCurrentThreadId());
        finish.get_future().wait();
    });
    DWORD id = started.get_future().get();
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    finish.set_value();
    idle.join();
}

TEST(Message, WaitMessageReturnsForNewInput) {
    std::promise<DWORD> ready;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ready.set_value(GetCurrentThreadId());
        // The post may land before this call or while it blocks; it has to return in both cases.
        WaitMessage();
        woke = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_USER + 5;
    });
    DWORD id = ready.get_future().get();
    ASSERT_TRUE(PostThreadMessageW(id, WM_USER + 5, 0, 0));
    waiter.join();
    EXPECT_TRUE(woke);
}

namespace {

// Takes what is posted for the calling thread, in order, without dispatching it.
std::vector<MSG> takeAll(UINT message) {
    // A message of 0 would turn the filter into 0 to 0, which means no filter, and take
    // everything.
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) out.push_back(msg);
    return out;
}

}  // namespace

// A full queue refuses more posted messages and keeps every one it holds.
TEST(Message, PostedQueueStopsAtTheLimitWithoutLosingMessages) {
    // A thread of its own, so nothing another test left queued counts.
    std::thread([] {
        const UINT kFill = WM_USER + 500;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        // The count doubles as each message's wParam, numbering them 0 to 9999. The ten spare
        // attempts let the loop end even if no limit is enforced.
        int posted = 0;
        while (posted < USER_POSTED_MESSAGE_LIMIT + 10 && PostMessageW(nullptr, kFill, posted, 0)) ++posted;
        EXPECT_EQ(posted, 10000);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
        struct Refused {
            const char* how;
            std::function<BOOL()> post;
        };
        const Refused refused[] = {
            {"PostMessage to the thread", [&] { return PostMessageW(nullptr, kFill, 99999, 0); }},
            {"PostThreadMessage", [&] { return PostThreadMessageW(GetCurrentThreadId(), kFill, 99999, 0); }},
        };
        for (const Refused& r : refused) {
            // Clears the error left by the previous refusal, so each route has to set it itself.
            SetLastError(0);
            EXPECT_FALSE(r.post()) << r.how;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA)) << r.how;
        }
        // Taking one makes room for one.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, kFill, kFill, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 0u);
        // Number 10000 fills the slot freed by number 0, so the queue now holds 1 to 10000. A
        // refused post carries 99999 and would show up in the check below.
        EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kFill, 10000, 0));
        EXPECT_FALSE(PostMessageW(nullptr, kFill, 99999, 0));
        std::vector<MSG> all = takeAll(kFill);
        ASSERT_EQ(all.size(), 10000u);
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].wParam, i + 1) << "message " << i;
        EXPECT_TRUE(PostMessageW(nullptr, kFill, 0, 0));
        EXPECT_EQ(takeAll(kFill).size(), 1u);
    }).join();
}

// Threads that post to a thread which does not read get exactly the limit in, and the reader
// later takes every one of them.
TEST(Message, PostersFromOtherThreadsShareTheLimit) {
    const UINT kFill = WM_USER + 501;
    std::promise<DWORD> ready;
    std::promise<void> drain;
    std::vector<MSG> received;
    std::thread reader([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ready.set_value(GetCurrentThreadId());
        drain.get_future().wait();
        received = takeAll(kFill);
    });
    DWORD id = ready.get_future().get();
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&, p] {
            // Four threads post 3000 each, 12000 in all, so 10000 get in and 2000 are refused
            // however the threads interleave.
            for (int i = 0; i < 3000; ++i) {
                if (PostThreadMessageW(id, kFill, static_cast<WPARAM>(p), i)) ++accepted;
                else if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA) ++refused;
            }
        });
    // The reader is released only after every poster has finished; draining earlier would free
    // slots and let more than 10000 in.
    for (auto& t : posters) t.join();
    drain.set_value();
    reader.join();
    EXPECT_EQ(accepted.load(), 10000);
    EXPECT_EQ(refused.load(), 2000);
    ASSERT_EQ(received.size(), 10000u);
    // Each poster's accepted messages arrive in the order it posted them.
    std::vector<LPARAM> last(4, -1);
    for (const MSG& m : received) {
        ASSERT_LT(m.wParam, 4u);
        // Refused posts may leave gaps in a poster's numbers, so the check asks only that they
        // rise. Starting from -1 lets the first number be 0.
        EXPECT_GT(m.lParam, last[m.wParam]);
        last[m.wParam] = m.lParam;
    }
}
