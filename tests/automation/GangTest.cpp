// Gangs inside a real document: value mapping between members, membership rules and the quick
// gang the program engages over a selection of groups.
#include "tests/automation/DocFixture.h"

namespace fwauto::test {
namespace {

using Gangs = DocFixture;

// Absolute mode keeps the distance between members, so each one's range ends where another would
// pass 0 or 1. With a at 0.2 and b at 0.5 the distance is 0.3: a can rise only to 0.7, where b
// reaches 1.0, and b can fall only to 0.3, where a reaches 0.0. The gang is left in its initial
// mode, which the membership test below reads back as absolute.
TEST_F(Gangs, AbsoluteMembersMoveByTheSameAmount) {
    FakeConnection *first = nullptr, *second = nullptr;
    auto a = Group(0.2, TrackParam(1, 0), &first);
    auto b = Group(0.5, TrackParam(2, 0), &second);
    auto gang = Gang();
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    EXPECT_DOUBLE_EQ(0.0, Min(a.Get()));
    EXPECT_DOUBLE_EQ(0.7, Max(a.Get()));
    EXPECT_DOUBLE_EQ(0.3, Min(b.Get()));
    EXPECT_DOUBLE_EQ(1.0, Max(b.Get()));
    // Counted after both have joined, so anything second was told before then does not matter; the
    // one move must add exactly one notification.
    const size_t before = second->Notified().size();
    ASSERT_EQ(S_OK, a->Notify(first, 0.4, FALSE));
    const auto told = second->Notified();
    ASSERT_EQ(before + 1, told.size());
    // The move from 0.2 to 0.4 is +0.2, which takes b from 0.5 to 0.7. The tolerance allows for
    // rounding in the sums.
    EXPECT_NEAR(0.7, told.back(), 1e-12);
}

// Relative mode keeps the quotient instead of the distance. b stands at 0.4 against a's 0.8, a
// ratio of 0.5, so a has the whole range while b tops out at 1.0 * 0.5 = 0.5, and both can reach
// 0.
TEST_F(Gangs, RelativeMembersKeepTheirRatioToTheMaster) {
    FakeConnection *master = nullptr, *other = nullptr;
    auto a = Group(0.8, TrackParam(1, 0), &master);
    auto b = Group(0.4, TrackParam(2, 0), &other);
    auto gang = Gang();
    ASSERT_EQ(S_OK, gang->SetMappingMode(GANG_MAPPINGMODE_RELATIVE));
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    EXPECT_DOUBLE_EQ(0.0, Min(a.Get()));
    EXPECT_DOUBLE_EQ(1.0, Max(a.Get()));
    EXPECT_DOUBLE_EQ(0.0, Min(b.Get()));
    EXPECT_DOUBLE_EQ(0.5, Max(b.Get()));
    ASSERT_EQ(S_OK, a->Notify(master, 0.5, FALSE));
    ASSERT_FALSE(other->Notified().empty());
    // Half of the master's new 0.5. Only the last value is looked at, so earlier notifications do
    // not matter.
    EXPECT_NEAR(0.25, other->Notified().back(), 1e-12);
}

TEST_F(Gangs, MembershipRulesAndRefusals) {
    auto a = Group(0.2, TrackParam(1, 0));
    auto gang = Gang(u"Faders");
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    EXPECT_EQ(S_OK, gang->Advise(a.Get()));  // already a member: nothing changes
    // Attach refuses a group that is already a member, where Advise accepts the repeat.
    EXPECT_EQ(E_INVALIDARG, gang->Attach(a.Get()));
    // A member leaves its gang for another.
    auto other = Gang();
    ASSERT_EQ(S_OK, other->Advise(a.Get()));
    GUID otherId;
    other->GetID(&otherId);
    EXPECT_EQ(otherId, GangIdOf(a.Get()));
    // Joining the other gang ended this membership, so the first gang no longer knows the group
    // and refuses to remove it.
    EXPECT_EQ(E_INVALIDARG, gang->Unadvise(a.Get()));

    EXPECT_EQ(E_INVALIDARG, gang->SetMappingMode(static_cast<GANG_MAPPINGMODE>(3)));
    // Preset to a mode the gang does not have, so the getter must really write. Absolute coming
    // back shows that the refused value 3 changed nothing.
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_CUSTOM;
    gang->GetMappingMode(&mode);
    EXPECT_EQ(GANG_MAPPINGMODE_ABSOLUTE, mode);

    // Both outputs start as junk: a failing GetData must still clear the pointer and the size, so
    // a caller that misses the error does not read through them.
    void* data = reinterpret_cast<void*>(1);
    ULONG size = 7;
    EXPECT_EQ(E_UNEXPECTED, gang->GetData(&data, &size));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);

    GUID id;
    gang->GetID(&id);
    ComPtr<IParamGang> dup;
    // An id already in use cannot be given to a second gang.
    EXPECT_EQ(E_INVALIDARG, gangs->Create(&id, nullptr, &dup));
    GUID unknown = {0x1234, 1, 2, {3}};
    ComPtr<IParamGang> found;
    // Not finding a gang is S_FALSE, which SUCCEEDED also accepts; callers have to compare with
    // S_OK or test the pointer.
    EXPECT_EQ(S_FALSE, gangs->Find(&unknown, &found));
    unsigned int count = 0;
    gangs->GetCount(&count);
    // gang and other; the refused Create left nothing in the list.
    EXPECT_EQ(2u, count);
    LPWSTR name = nullptr;
    ASSERT_EQ(S_OK, gang->GetName(&name));
    EXPECT_EQ(std::u16string(u"Faders"), name);
    // GetName hands out a copy that the caller frees.
    CoTaskMemFree(name);
}

// The quick gang is an ordinary gang that the document has been told to use as such. The base
// fixture is constructed before this member's initializer runs, so the document is there for
// Gang() to use, and SetUp registers the gang before each test body.
struct QuickGang : DocFixture {
    ComPtr<IParamGang> quick = Gang();
    void SetUp() override { ASSERT_EQ(S_OK, doc->OnQuickGangCreated(quick.Get())); }
};

TEST_F(QuickGang, DisengageGivesEachGroupItsGangBack) {
    // With nothing engaged, disengaging is a harmless S_FALSE, not an error.
    EXPECT_EQ(S_FALSE, doc->QuickGangDisengage());
    EXPECT_EQ(S_FALSE, doc->IsQuickGanged());
    auto inA = Group(0.2, TrackParam(1, 0));
    auto alone = Group(0.6, TrackParam(2, 0));
    auto gangA = Gang(u"A");
    ASSERT_EQ(S_OK, gangA->Advise(inA.Get()));
    // The selection is passed as group ids, and it mixes a group that has a gang with one that has
    // none, so both ways back are covered.
    GUID ids[] = {IdOf(inA.Get()), IdOf(alone.Get())};
    ASSERT_EQ(S_OK, doc->QuickGangEngage(ids, 2));
    EXPECT_EQ(S_OK, doc->IsQuickGanged());
    GUID quickId;
    quick->GetID(&quickId);
    EXPECT_EQ(quickId, GangIdOf(inA.Get()));
    EXPECT_EQ(quickId, GangIdOf(alone.Get()));
    ASSERT_EQ(S_OK, doc->QuickGangDisengage());
    GUID aId;
    gangA->GetID(&aId);
    EXPECT_EQ(aId, GangIdOf(inA.Get()));
    // A group that had no gang goes back to none, shown as GUID_NULL.
    EXPECT_EQ(GUID_NULL, GangIdOf(alone.Get()));
    EXPECT_EQ(S_FALSE, doc->IsQuickGanged());
}

TEST_F(QuickGang, ASecondEngagementFirstUndoesTheOneBefore) {
    auto inA = Group(0.2, TrackParam(1, 0));
    auto other = Group(0.6, TrackParam(2, 0));
    auto gangA = Gang(u"A");
    ASSERT_EQ(S_OK, gangA->Advise(inA.Get()));
    GUID first[] = {IdOf(inA.Get())};
    ASSERT_EQ(S_OK, doc->QuickGangEngage(first, 1));
    GUID second[] = {IdOf(other.Get())};
    // No disengage comes in between: engaging has to restore the first selection itself before it
    // records the second, or inA's previous gang would be forgotten.
    ASSERT_EQ(S_OK, doc->QuickGangEngage(second, 1));
    GUID aId;
    gangA->GetID(&aId);
    EXPECT_EQ(aId, GangIdOf(inA.Get()));  // not lost to the quick gang
    ASSERT_EQ(S_OK, doc->QuickGangDisengage());
    // This disengage concerns only the second selection; inA stays where the second engagement had
    // put it back.
    EXPECT_EQ(aId, GangIdOf(inA.Get()));
    EXPECT_EQ(GUID_NULL, GangIdOf(other.Get()));
}

TEST_F(QuickGang, ASaveWhileEngagedWritesThePreviousGangsAndNoQuickGang) {
    auto inA = Group(0.2, TrackParam(1, 0));
    auto other = Group(0.6, TrackParam(2, 0));
    auto gangA = Gang(u"A");
    ASSERT_EQ(S_OK, gangA->Advise(inA.Get()));
    GUID ids[] = {IdOf(inA.Get()), IdOf(other.Get())};
    ASSERT_EQ(S_OK, doc->QuickGangEngage(ids, 2));
    // The save has to write the memberships from before the engagement, yet leave the live
    // document engaged, as the checks that follow require.
    const Bytes saved = Save(doc.Get());
    // Still engaged, and the quick gang is listed again.
    EXPECT_EQ(S_OK, doc->IsQuickGanged());
    GUID quickId;
    quick->GetID(&quickId);
    ComPtr<IParamGang> back;
    EXPECT_EQ(S_OK, gangs->Find(&quickId, &back));
    EXPECT_EQ(quickId, GangIdOf(inA.Get()));

    auto reopened = NewDoc();
    ASSERT_EQ(S_OK, Load(reopened.Get(), saved));
    auto reGangs = GangsOf(reopened.Get());
    unsigned int count = 0;
    reGangs->GetCount(&count);
    // Only gang A was written; the live document holds the quick gang as well.
    EXPECT_EQ(1u, count);
    ComPtr<IParamGang> none;
    EXPECT_EQ(S_FALSE, reGangs->Find(&quickId, &none));
    ComPtr<IParamConnectionGroup> reA, reOther;
    // Groups keep their ids through save and load, so the ids of the live groups find their
    // counterparts in the reopened document.
    GUID aGroup = IdOf(inA.Get()), otherGroup = IdOf(other.Get());
    ASSERT_EQ(S_OK, GroupsOf(reopened.Get())->Find(&aGroup, &reA));
    ASSERT_EQ(S_OK, GroupsOf(reopened.Get())->Find(&otherGroup, &reOther));
    GUID aId;
    gangA->GetID(&aId);
    EXPECT_EQ(aId, GangIdOf(reA.Get()));
    EXPECT_EQ(GUID_NULL, GangIdOf(reOther.Get()));
}

}  // namespace
}  // namespace fwauto::test
