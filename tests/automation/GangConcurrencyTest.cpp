// A member notifying through its gang while another thread moves groups in and out of the gang
// and enumerates it, and a third saves the document: all finish, clean under ThreadSanitizer.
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

}  // namespace
}  // namespace fwauto::test
