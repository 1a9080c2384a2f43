// A member notifying through its gang while another thread moves groups in and out of the gang
// and enumerates it, and a third saves the document: all finish, clean under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/automation/DocFixture.h"

namespace fwauto::test {
namespace {

using GangConcurrency = DocFixture;

TEST_F(GangConcurrency, NotifyMembershipAndSavesTogether) {
    FakeConnection* source = nullptr;
    auto a = Group(0.2, TrackParam(1, 0), &source);
    auto b = Group(0.5, TrackParam(2, 0));
    std::vector<ComPtr<IParamConnectionGroup>> visitors;
    for (int i = 0; i < 4; ++i) visitors.push_back(Group(0.1 * i, TrackParam(3 + i, 0)));
    auto gang = Gang(u"Busy");
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    constexpr int kRounds = 200;

    std::thread notifier([&] {
        for (int i = 0; i < kRounds; ++i) a->Notify(source, (i % 100) / 100.0, FALSE);
    });
    std::thread mover([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto& v = visitors[i % visitors.size()];
            gang->Advise(v.Get());
            ComPtr<IEnumParamConnectionGroups> e;
            gang->EnumParamConnectionGroups(&e);
            gang->Unadvise(v.Get());
        }
    });
    std::thread saver([&] {
        for (int i = 0; i < kRounds / 10; ++i) Save(doc.Get());
    });
    notifier.join();
    mover.join();
    saver.join();
    ComPtr<IEnumParamConnectionGroups> members;
    ASSERT_EQ(S_OK, gang->EnumParamConnectionGroups(&members));
    IParamConnectionGroup* got[8] = {};
    ULONG n = 0;
    members->Next(8, got, &n);
    for (ULONG i = 0; i < n; ++i) got[i]->Release();
    EXPECT_EQ(2u, n);
}

// Two members of one gang, each moved on its own thread: every notification and punch of one reaches
// the other through the gang at the same time as the other's comes back. A group that called its
// gang while holding its own notify lock would have each thread wait for the other's lock.
TEST_F(GangConcurrency, TwoMembersNotifiedAtOnceOnTwoThreadsBothFinish) {
    FakeConnection* fromA = nullptr;
    FakeConnection* fromB = nullptr;
    auto a = Group(0.2, TrackParam(1, 0), &fromA);
    auto b = Group(0.5, TrackParam(2, 0), &fromB);
    auto gang = Gang(u"Pair");
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    constexpr int kRounds = 2000;

    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    auto mover = [&](IParamConnectionGroup* g, FakeConnection* source, double base) {
        for (int i = 0; i < kRounds; ++i) {
            g->Notify(source, base + (i % 50) / 200.0, FALSE);
            if (i % 10 == 0) {
                g->PunchIn(source, 0, PUNCH_NOW);
                g->PunchOut(source, 0, PUNCH_NOW);
            }
        }
        std::lock_guard<std::mutex> l(m);
        ++finished;
        cv.notify_all();
    };
    std::thread first(mover, a.Get(), fromA, 0.1);
    std::thread second(mover, b.Get(), fromB, 0.6);
    {
        std::unique_lock<std::mutex> l(m);
        if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return finished == 2; })) {
            // Deadlocked threads cannot be joined: end the program with the failure said.
            std::fprintf(stderr, "two ganged groups notified at once did not finish: deadlock\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    first.join();
    second.join();
    // The gang still holds both, and each got the other's values.
    EXPECT_GT(fromA->notifyCount, 0);
    EXPECT_GT(fromB->notifyCount, 0);
}

}  // namespace
}  // namespace fwauto::test
