/*
 * Checks a single connection group through its COM interface, with fake members that log the calls
 * and values they receive. The Membership tests cover joining, moving, merging and searching; the
 * Values tests cover how a value is stored, passed on and read in the different modes. A typical
 * test makes a group, advises members, changes something, then compares the result code with what
 * the members heard and what the group stored. Advise itself already sends calls and the current
 * value to a member, so tests that count notifications first take a base count.
 */
#include <cmath>

#include "automation/ConnectionGroup.h"
#include "tests/automation/GroupFixture.h"

namespace fwauto::test {
namespace {

using Membership = GroupFixture;

// A member belongs to one group at a time: advising it to b takes it out of a without a separate
// Unadvise, so the counts go from 2 and 0 to 1 and 1.
TEST_F(Membership, AdviseJoinsOnceAndMovesAMemberBetweenGroups) {
    auto a = NewGroup(), b = NewGroup();
    auto* c1 = Conn(TrackParam(1, 0));
    auto* c2 = Conn(TrackParam(1, 1, CONNTYPE_WIDGET));
    ASSERT_EQ(S_OK, a->Advise(c1));
    ASSERT_EQ(S_OK, a->Advise(c2));
    EXPECT_EQ(S_OK, a->Advise(c1));  // already a member: nothing changes
    EXPECT_EQ(2u, Count(a.Get()));
    ASSERT_EQ(S_OK, b->Advise(c1));
    EXPECT_EQ(1u, Count(a.Get()));
    EXPECT_EQ(1u, Count(b.Get()));
    ComPtr<IParamConnectionGroup> now;
    // The member's own view must agree with the counts: it has to point to the new group, not the
    // one it left.
    c1->GetConnectionGroup(&now);
    EXPECT_EQ(b.Get(), now.Get());
    // The new member heard of its own advise and was brought up to date; the old group's members
    // heard of the leave.
    EXPECT_EQ((std::vector<std::string>{"OnAdvise", "OnEnableGroup(1)", "OnModeChange(0)", "OnUnadvise"}),
              c2->Calls());
}

// Each row spoils one otherwise valid set of attributes, so the refusal can only come from that
// row's change. A refused member must not be left in the group, hence the count of 0 at the end.
TEST_F(Membership, AdviseRefusesIncompleteAttributes) {
    struct Case {
        const char* what;
        void (*spoil)(Attributes&);
    } cases[] = {
        {"no type", [](Attributes& a) { a.type = GUID_NULL; }},
        {"no container id", [](Attributes& a) { a.container = GUID_NULL; }},
        {"no category", [](Attributes& a) { a.category = GUID_NULL; }},
        {"plug-in without class", [](Attributes& a) { a.category = CATEGORY_PLUGIN; }},
        {"no number and no container GUID",
         [](Attributes& a) {
             // Cleared together, because the row stands for a container that can be identified
             // neither by number nor by GUID.
             a.number = kAnyContainer;
             a.containerGuid = GUID_NULL;
         }},
    };
    auto g = NewGroup();
    for (const auto& c : cases) {
        Attributes a = TrackParam(2, 3);
        c.spoil(a);
        EXPECT_EQ(E_INVALIDARG, g->Advise(Conn(a))) << c.what;
    }
    EXPECT_EQ(0u, Count(g.Get()));
}

TEST_F(Membership, OneBoundEnvelopeAndAFailingMemberRollsBack) {
    auto g = NewGroup();
    ASSERT_EQ(S_OK, g->Advise(Conn(TrackParam(1, 0, CONNTYPE_ENVELOPE), true)));
    EXPECT_EQ(S_OK, g->HasEnvelope());
    // A group holds one bound envelope; a second gets E_UNEXPECTED and the first stays.
    EXPECT_EQ(E_UNEXPECTED, g->Advise(Conn(TrackParam(1, 0, CONNTYPE_ENVELOPE), true)));
    auto* refusing = Conn(TrackParam(1, 0));
    // The member itself turns the advise down. The group returns that error unchanged and undoes
    // the join on both sides: its count stays 1 and the member knows no group.
    refusing->adviseResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, g->Advise(refusing));
    EXPECT_EQ(1u, Count(g.Get()));
    ComPtr<IParamConnectionGroup> none;
    refusing->GetConnectionGroup(&none);
    EXPECT_FALSE(none);
    EXPECT_EQ(S_OK, g->HasEnvelope());
}

// The order is: a name set on the group, then a member's parameter name, then an empty string.
// GetName allocates its result even when empty, so the caller frees it after each call.
TEST_F(Membership, NameFallsBackToTheMembersParameterName) {
    auto g = NewGroup();
    LPWSTR name = nullptr;
    ASSERT_EQ(S_OK, g->GetName(&name));
    EXPECT_EQ(std::u16string(), std::u16string(name));
    CoTaskMemFree(name);
    Attributes widget = TrackParam(1, 0, CONNTYPE_WIDGET);
    widget.name = u"Knob";
    Attributes audio = TrackParam(1, 0);
    audio.name = u"Gain";
    // The widget joins first, so Gain is chosen below for the member's type and not for its place
    // in the group.
    ASSERT_EQ(S_OK, g->Advise(Conn(widget)));
    ASSERT_EQ(S_OK, g->Advise(Conn(audio)));
    ASSERT_EQ(S_OK, g->GetName(&name));
    // The audio parameter wins; no named-GUID server is registered here, so no container name.
    EXPECT_EQ(std::u16string(u"Gain"), std::u16string(name));
    CoTaskMemFree(name);
    ASSERT_EQ(S_OK, g->SetName(const_cast<LPWSTR>(u"Lead")));
    ASSERT_EQ(S_OK, g->GetName(&name));
    EXPECT_EQ(std::u16string(u"Lead"), std::u16string(name));
    CoTaskMemFree(name);
}

// Merging moves the members: a goes from 0 to 2 and b from 2 to 0. A group given itself is refused
// with E_INVALIDARG, a null one with E_POINTER.
TEST_F(Membership, MergeMovesEveryConnectionAndRefusesItself) {
    auto a = NewGroup(), b = NewGroup();
    ASSERT_EQ(S_OK, b->Advise(Conn(TrackParam(1, 0))));
    ASSERT_EQ(S_OK, b->Advise(Conn(TrackParam(1, 0, CONNTYPE_WIDGET))));
    EXPECT_EQ(E_INVALIDARG, a->MergeFrom(a.Get()));
    EXPECT_EQ(E_POINTER, a->MergeFrom(nullptr));
    ASSERT_EQ(S_OK, a->MergeFrom(b.Get()));
    EXPECT_EQ(2u, Count(a.Get()));
    EXPECT_EQ(0u, Count(b.Get()));
}

TEST_F(Membership, FindAttributesGivesRecordsOrOnlyTheCount) {
    auto g = NewGroup();
    GUID any = GUID_NULL;
    // Not zero, so the 0 checked below must have been written although nothing matched.
    ULONG n = 9;
    // Null GUIDs and the two kAny values match anything. With null in place of the records only
    // the count is given.
    EXPECT_EQ(S_FALSE, g->FindAttributes(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, nullptr, &n));
    EXPECT_EQ(0u, n);
    ASSERT_EQ(S_OK, g->Advise(Conn(TrackParam(4, 7))));
    ASSERT_EQ(S_OK, g->Advise(Conn(TrackParam(5, 8))));
    CONNECTION_ATTRIBUTES* records = nullptr;
    GUID track = CONTAINER_TRACK;
    // Container type and number narrow the search: of tracks 4 and 5 only the second matches, with
    // its parameter 8. The records come as one block that the caller frees.
    ASSERT_EQ(S_OK, g->FindAttributes(&any, &track, 5, &any, &any, &any, &any, kAnyParameter, &records, &n));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(5, records[0].nContainerNum);
    EXPECT_EQ(8u, records[0].dwParameterNum);
    EXPECT_TRUE(records[0].guidTypeID == CONNTYPE_AUDIO_PARAM);
    EXPECT_TRUE(records[0].guidCategoryID == CATEGORY_MIXER);
    CoTaskMemFree(records);
    ASSERT_EQ(S_OK, g->FindAttributes(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, nullptr, &n));
    EXPECT_EQ(2u, n);
}

using Values = GroupFixture;

TEST_F(Values, NotifyReachesEveryMemberButTheSourceAndRepeatsOnlyWhenForced) {
    auto g = NewGroup();
    auto* a = Conn(TrackParam(1, 0));
    auto* b = Conn(TrackParam(1, 0, CONNTYPE_WIDGET));
    auto* c = Conn(TrackParam(1, 0, CONNTYPE_MIDI_REMOTE));
    for (auto* m : {a, b, c}) ASSERT_TRUE(SUCCEEDED(g->Advise(m)));
    // The starting count depends on what joining sent, so the checks below are relative to it.
    const size_t base = a->Notified().size();  // each advise pushed the current value
    ASSERT_EQ(S_OK, g->Notify(b, 0.25, FALSE));
    ASSERT_EQ(S_OK, g->Notify(b, 0.25, FALSE));  // same value, not forced: nobody
    EXPECT_EQ(base + 1, a->Notified().size());
    EXPECT_EQ(0.25, a->Notified().back());
    EXPECT_EQ(0.25, c->Notified().back());
    const size_t fromB = b->Notified().size();
    // Forced, so the unchanged 0.25 goes out again: a has base + 2 notifications, while b, the
    // source, stays where it was.
    ASSERT_EQ(S_OK, g->Notify(b, 0.25, TRUE));
    EXPECT_EQ(base + 2, a->Notified().size());
    EXPECT_EQ(fromB, b->Notified().size());  // the source never hears itself
    // Without a source nobody is left out, so b hears this one too.
    ASSERT_EQ(S_OK, g->Notify(nullptr, 0.75, FALSE));
    EXPECT_EQ(0.75, b->Notified().back());
    double v = 0;
    ASSERT_EQ(S_OK, g->GetValue(&v));
    EXPECT_EQ(0.75, v);
}

TEST_F(Values, ADisabledGroupStoresButTellsNobody) {
    auto g = NewGroup();
    auto* a = Conn(TrackParam(1, 0));
    ASSERT_EQ(S_OK, g->Advise(a));
    ASSERT_EQ(S_OK, g->EnableGroup(FALSE));
    EXPECT_EQ(S_FALSE, g->IsGroupEnabled());
    EXPECT_EQ("OnEnableGroup(0)", a->Calls().back());
    const size_t before = a->Notified().size();
    // S_FALSE means stored but not passed on. Even the forced flag does not get past a disabled
    // group, yet GetValue then gives 0.4.
    EXPECT_EQ(S_FALSE, g->Notify(nullptr, 0.4, TRUE));
    EXPECT_EQ(S_FALSE, g->Reset(nullptr));
    EXPECT_EQ(before, a->Notified().size());
    double v = 0;
    ASSERT_EQ(S_OK, g->GetValue(&v));
    EXPECT_EQ(0.4, v);
    // Enabling again tells the members and sends the current value.
    ASSERT_EQ(S_OK, g->EnableGroup(TRUE));
    EXPECT_EQ("OnEnableGroup(1)", a->Calls().back());
    EXPECT_EQ(0.4, a->Notified().back());
}

// Entering and leaving offset mode tells the members and moves the collection's count from 0 to 1
// and back. In this mode a notification sets the offset value, which is also the current value.
TEST_F(Values, OffsetModeKeepsItsOwnValueAndCountsInTheCollection) {
    auto g = NewGroup();
    auto* a = Conn(TrackParam(1, 0));
    ASSERT_EQ(S_OK, g->Advise(a));
    // A value the group would not give: with S_FALSE the output must be left untouched.
    double v = -5;
    EXPECT_EQ(S_FALSE, g->GetOffsetValue(&v));
    EXPECT_EQ(-5, v);
    ASSERT_EQ(S_OK, g->SetNotifyMode(TRUE));
    EXPECT_EQ("OnModeChange(1)", a->Calls().back());
    ULONG count = 0;
    groups->GetOffsetModeCount(&count);
    EXPECT_EQ(1u, count);
    groups->SetDefaultOffsetMode(FALSE);
    int32_t def = 0;
    groups->GetDefaultOffsetMode(&def);
    EXPECT_EQ(TRUE, def);
    ASSERT_EQ(S_OK, g->Notify(nullptr, 0.6, FALSE));
    ASSERT_EQ(S_OK, g->GetOffsetValue(&v));
    EXPECT_EQ(0.6, v);
    ASSERT_EQ(S_OK, g->GetCurrentValue(&v));
    EXPECT_EQ(0.6, v);
    EXPECT_EQ(S_FALSE, g->SetInitialOffset(0.1));  // the first notification set it
    ASSERT_EQ(S_OK, g->SetNotifyMode(FALSE));
    ASSERT_EQ(S_OK, g->SetNotifyMode(FALSE));  // no change, still told
    EXPECT_EQ("OnModeChange(0)", a->Calls().back());
    groups->GetOffsetModeCount(&count);
    EXPECT_EQ(0u, count);
}

TEST_F(Values, InitialOffsetIsSetOnce) {
    auto g = NewGroup();
    EXPECT_EQ(E_INVALIDARG, g->SetInitialOffset(1.5));
    ASSERT_EQ(S_OK, g->SetInitialOffset(0.3));
    EXPECT_EQ(S_FALSE, g->SetInitialOffset(0.4));
    double v = 0;
    ASSERT_EQ(S_OK, g->GetOffsetValue(&v));
    EXPECT_EQ(0.3, v);
}

// The rows run in order on one group. The second sets the minimum to 1 while the maximum is still
// 0, so the two are not checked against each other. The last accepted row is 0.25, and the refused
// ones after it, NaN included, must not change it.
TEST_F(Values, MappedRangeAcceptsOnlyNormalizedValues) {
    auto g = NewGroup();
    const struct {
        double value;
        HRESULT expected;
    } cases[] = {{0.0, S_OK}, {1.0, S_OK}, {0.25, S_OK}, {1.5, E_INVALIDARG}, {-0.01, E_INVALIDARG},
                 {std::nan(""), E_INVALIDARG}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, g->SetMappedMin(c.value)) << c.value;
        EXPECT_EQ(c.expected, g->SetMappedMax(c.value)) << c.value;
    }
    double lo = 0, hi = 0;
    g->GetMappedMin(&lo);
    g->GetMappedMax(&hi);
    EXPECT_EQ(0.25, lo);
    EXPECT_EQ(0.25, hi);
}

TEST_F(Values, ResetTellsEveryoneButTheSource) {
    auto g = NewGroup();
    auto* a = Conn(TrackParam(1, 0));
    auto* b = Conn(TrackParam(1, 0, CONNTYPE_WIDGET));
    ASSERT_EQ(S_OK, g->Advise(a));
    ASSERT_EQ(S_OK, g->Advise(b));
    // The argument names the source of the reset, which is skipped just as the source of a
    // notification is.
    ASSERT_EQ(S_OK, g->Reset(a));
    EXPECT_EQ("OnReset", b->Calls().back());
    EXPECT_NE("OnReset", a->Calls().back());
}

// With no notification yet, the value comes from a member's neutral value. The widget's 0.2 serves
// while it is alone; the audio parameter's 0.8 goes before it although it joined later. If no
// member has one, the result is S_FALSE.
TEST_F(Values, LiveModeWithoutNotificationGivesTheBestNeutralValue) {
    doc->mode = AUTOMATION_MODE_LIVE;
    auto g = NewGroup();
    auto* widget = Conn(TrackParam(1, 0, CONNTYPE_WIDGET));
    widget->neutral = 0.2;
    ASSERT_EQ(S_OK, g->Advise(widget));
    double v = 0;
    ASSERT_EQ(S_OK, g->GetValueAt(0, &v));
    EXPECT_EQ(0.2, v);
    auto* audio = Conn(TrackParam(1, 0));
    audio->neutral = 0.8;
    ASSERT_EQ(S_OK, g->Advise(audio));
    ASSERT_EQ(S_OK, g->GetValueAt(0, &v));
    EXPECT_EQ(0.8, v);
    audio->neutralResult = S_FALSE;
    widget->neutralResult = S_FALSE;
    EXPECT_EQ(S_FALSE, g->GetValueAt(0, &v));
}

// The envelope point at 150 lies between the old position 100 and the new one 200, so its value
// 0.9 is sent to the knob.
TEST_F(Values, SetNowSendsTheEnvelopeValueCrossedOnTheWay) {
    auto g = NewGroup();
    auto* env = Conn(TrackParam(1, 0, CONNTYPE_ENVELOPE), true);
    auto* knob = Conn(TrackParam(1, 0, CONNTYPE_WIDGET));
    ASSERT_EQ(S_OK, g->Advise(env));
    ASSERT_EQ(S_OK, g->Advise(knob));
    env->envelopeResult = S_OK;
    env->envelopeValue = 0.9;
    env->envelopeTime = 150;  // a point between the two positions
    ASSERT_EQ(S_OK, g->SetNow(100, 200));
    EXPECT_EQ(0.9, knob->Notified().back());
    // The collection leaves every group alone in live mode.
    doc->mode = AUTOMATION_MODE_LIVE;
    // Different from the value sent last, so a notification could not be held back as a mere
    // repeat; the unchanged count is due to live mode.
    env->envelopeValue = 0.1;
    const size_t before = knob->Notified().size();
    ASSERT_EQ(S_OK, groups->SetNow(200, 300));
    EXPECT_EQ(before, knob->Notified().size());
}

// The document is made without a time server. A group can still be created there, but Notify gives
// E_UNEXPECTED.
TEST_F(Values, NotificationWithoutTimeServerIsRefused) {
    FakeDoc* bare = FakeDoc::Create(nullptr);
    {
        // The inner block ends first, so the group and the collection pointer are released before
        // the document's own reference is given up.
        auto gs = bare->Groups();
        ComPtr<IParamConnectionGroup> g;
        ASSERT_EQ(S_OK, gs->Create(nullptr, nullptr, &g));
        EXPECT_EQ(E_UNEXPECTED, g->Notify(nullptr, 0.5, FALSE));
    }
    bare->Release();
}

}  // namespace
}  // namespace fwauto::test
