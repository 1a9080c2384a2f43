// Threads notifying, advising and unadvising one group and searching its collection at once must
// all finish (no lock-order deadlock) and leave every member with the value the group stored last.
#include <thread>

#include "tests/automation/GroupFixture.h"

namespace fwauto::test {
namespace {

using Concurrency = GroupFixture;

TEST_F(Concurrency, NotifyAdviseUnadviseAndSearchesTogether) {
    auto g = NewGroup();
    auto* a = Conn(TrackParam(1, 0));
    auto* b = Conn(TrackParam(1, 0, CONNTYPE_WIDGET));
    auto* watcher = Conn(TrackParam(1, 0, CONNTYPE_MIDI_REMOTE));
    for (auto* m : {a, b, watcher}) ASSERT_TRUE(SUCCEEDED(g->Advise(m)));
    // Made up front: the threads only advise and unadvise them.
    std::vector<FakeConnection*> visitors, lonely;
    for (int i = 0; i < 4; ++i) visitors.push_back(Conn(TrackParam(1, 0, CONNTYPE_SECONDARY)));
    for (int i = 0; i < 4; ++i) lonely.push_back(Conn(TrackParam(7, i)));
    constexpr int kRounds = 300;

    auto notifier = [&](FakeConnection* source, double base) {
        for (int i = 0; i < kRounds; ++i) g->Notify(source, base + i / 1000.0, FALSE);
    };
    std::thread t1(notifier, a, 0.0), t2(notifier, b, 0.5);
    std::thread t3([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto* v = visitors[i % visitors.size()];
            g->Advise(v);
            g->UnadviseEx(v, (i & 1) ? UNADVISE_KEEP_ATTRIBUTES : UNADVISE_DEFAULT);
            // A group of its own whose last member leaves twice: kept, then let go.
            ComPtr<IParamConnectionGroup> h;
            groups->Create(nullptr, nullptr, &h);
            GUID id;
            h->GetID(&id);
            auto* l = lonely[i % lonely.size()];
            h->Advise(l);
            h->UnadviseEx(l, UNADVISE_KEEP_GROUP);
            h = nullptr;
            ComPtr<IParamConnectionGroup> kept;
            if (groups->Find(&id, &kept) == S_OK) {
                kept->Advise(l);
                kept->Unadvise(l);
            }
        }
    });
    std::thread t4([&] {
        GUID any = GUID_NULL;
        for (int i = 0; i < kRounds; ++i) {
            ComPtr<IEnumParamConnectionGroups> e;
            ULONG n = 0;
            groups->Enum(&e);
            groups->FindByAttribute(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, nullptr, &e, &n);
            groups->FindConnectionsByAttribute(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter,
                                               nullptr, nullptr, &n);
            groups->SetNow(i, i + 1);
            groups->EnumOffsetable(nullptr);
        }
    });
    for (auto* t : {&t1, &t2, &t3, &t4}) t->join();

    double last = -1;
    ASSERT_EQ(S_OK, g->GetValue(&last));
    EXPECT_EQ(last, watcher->Notified().back());
    EXPECT_GE(watcher->notifyCount.load(), kRounds);
    ULONG left = 0;
    doc->groups->GetGroupCount(&left);
    EXPECT_EQ(1u, left);  // every kept group was let go again
}

}  // namespace
}  // namespace fwauto::test
