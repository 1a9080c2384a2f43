/*
 * Drives a document's collection of connection groups through its COM interface and checks what
 * stays listed, what searches find and what outlives a deletion. The tests take the document and
 * helpers from GroupFixture, make groups, advise connections to them, and compare the answers of
 * Find, Enum and FindByAttribute. The last test goes below that interface, puts entries straight
 * into the attribute index and holds each search against a linear scan. Results are compared as
 * sets, so the order of listing plays no part here.
 */
#include <algorithm>
#include <random>
#include <set>

#include "automation/ConnectionGroup.h"
#include "tests/automation/GroupFixture.h"

namespace fwauto::test {
namespace {

using Collection = GroupFixture;

// Each reference handed out by Next is released at once, so the set holds bare addresses for
// comparison, and something else must keep the groups alive. A null enumerator gives an empty set.
// A group listed twice shows up once, which is why a search's own count has to be checked
// separately.
std::set<IParamConnectionGroup*> Drain(IEnumParamConnectionGroups* e) {
    std::set<IParamConnectionGroup*> out;
    IParamConnectionGroup* g = nullptr;
    while (e && e->Next(1, &g, nullptr) == S_OK) {
        out.insert(g);
        g->Release();
    }
    return out;
}

TEST_F(Collection, CreateFindDeleteAndTheLastRelease) {
    GUID id = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ComPtr<IParamConnectionGroup> g, twin, found;
    ASSERT_EQ(S_OK, groups->Create(&id, nullptr, &g));
    EXPECT_EQ(E_INVALIDARG, groups->Create(&id, nullptr, &twin));
    ASSERT_EQ(S_OK, groups->Find(&id, &found));
    EXPECT_EQ(g.Get(), found.Get());
    // From here on g is the test's only reference to the first group.
    found = nullptr;
    // A null id, or GUID_NULL, makes a fresh one each time.
    auto a = NewGroup(), b = NewGroup();
    GUID ia, ib;
    // The ids are copied out now because ia is still searched for after a has been released.
    a->GetID(&ia);
    b->GetID(&ib);
    EXPECT_NE(ia, ib);
    // The lambda returns the enumerator by value, and that temporary lives until the whole
    // expression is done, so the bare pointer stays valid throughout Drain. The three are the
    // group with the fixed id, a and b.
    EXPECT_EQ(3u, Drain([&] {
                  ComPtr<IEnumParamConnectionGroups> e;
                  groups->Enum(&e);
                  return e;
              }().Get()).size());
    // Deleted but referenced: still working, no longer listed.
    ASSERT_EQ(S_OK, groups->Delete(g.Get()));
    EXPECT_EQ(E_FAIL, groups->Delete(g.Get()));
    EXPECT_EQ(S_FALSE, groups->Find(&id, &found));
    EXPECT_EQ(S_OK, g->Notify(nullptr, 0.5, FALSE));
    // The last release of a listed group unlists it.
    a = nullptr;
    EXPECT_EQ(S_FALSE, groups->Find(&ia, &found));
    EXPECT_EQ(S_OK, groups->Find(&ib, &found));
}

// Each row lets the only member leave with other options, then looks at two separate results:
// whether the group is still listed once the test holds no reference, and whether the search still
// finds the attributes of the member that left.
TEST_F(Collection, UnadviseOptionsDecideWhatStays) {
    GUID any = GUID_NULL, track = CONTAINER_TRACK;
    // The enumerator is released when the lambda returns. That matters because an enumerator keeps
    // its groups alive, and one that lingered would make a group seem to stay.
    auto findTrack = [&](int n) {
        ComPtr<IEnumParamConnectionGroups> e;
        ULONG count = 0;
        groups->FindByAttribute(&any, &track, n, &any, &any, &any, &any, kAnyParameter, nullptr, &e, &count);
        return count;
    };
    struct Case {
        UNADVISE_OPTIONS options;
        bool groupStays, attributesStay;
    } cases[] = {{UNADVISE_DEFAULT, false, false},
                 {UNADVISE_KEEP_GROUP, true, false},
                 {UNADVISE_KEEP_ATTRIBUTES, false, true},
                 {UNADVISE_OPTIONS(UNADVISE_KEEP_GROUP | UNADVISE_KEEP_ATTRIBUTES), true, true}};
    // The cases run on tracks 11, 12, 13 and 14, so attributes kept by one case are never counted
    // in the next.
    int track_number = 10;
    for (const auto& c : cases) {
        auto* conn = Conn(TrackParam(++track_number, 0));
        GUID id;
        {
            // The inner scope ends the test's own reference, so the Find after it depends on the
            // unadvise option alone.
            auto g = NewGroup();
            g->GetID(&id);
            ASSERT_EQ(S_OK, g->Advise(conn));
            ASSERT_EQ(S_OK, g->UnadviseEx(conn, c.options));
            if (c.attributesStay) EXPECT_EQ(1u, findTrack(track_number));
            else EXPECT_EQ(0u, findTrack(track_number));
        }
        ComPtr<IParamConnectionGroup> found;
        EXPECT_EQ(c.groupStays ? S_OK : S_FALSE, groups->Find(&id, &found)) << c.options;
        if (found) {
            // The keep-alive hold ends with the next member that leaves without the option.
            auto* next = Conn(TrackParam(99, 0));
            ASSERT_EQ(S_OK, found->Advise(next));
            ASSERT_EQ(S_OK, found->Unadvise(next));
            // Must come before the Find, as this reference would itself keep the group listed.
            found = nullptr;
            EXPECT_EQ(S_FALSE, groups->Find(&id, &found));
        }
    }
}

// Group a gets two entries on track 1 that differ in connection type and name, b gets two on track
// 2 of which one is of the unlisted type, and the third group gets none.
TEST_F(Collection, AttributeSearchesFindEachGroupOnceAndIgnoreNames) {
    auto a = NewGroup(), b = NewGroup(), empty = NewGroup();
    Attributes x = TrackParam(1, 0), y = TrackParam(1, 0, CONNTYPE_WIDGET);
    y.name = u"Other name";
    ASSERT_EQ(S_OK, a->Advise(Conn(x)));
    ASSERT_EQ(S_OK, a->Advise(Conn(y)));
    ASSERT_EQ(S_OK, b->Advise(Conn(TrackParam(2, 5))));
    ASSERT_EQ(S_OK, b->Advise(Conn(TrackParam(2, 5, CONNTYPE_UNLISTED))));
    GUID any = GUID_NULL, track = CONTAINER_TRACK, bus = CONTAINER_BUS;
    ComPtr<IEnumParamConnectionGroups> e;
    ULONG n = 0;
    // Both members of a match this search of wildcards, yet a counts once: the count is of groups,
    // not of entries.
    ASSERT_EQ(S_OK, groups->FindByAttribute(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, nullptr,
                                            &e, &n));
    EXPECT_EQ(2u, n);  // the group without entries is not found
    EXPECT_EQ((std::set<IParamConnectionGroup*>{a.Get(), b.Get()}), Drain(e.Get()));
    // The name matches neither member of a, and a is found all the same.
    ASSERT_EQ(S_OK, groups->FindByAttribute(&any, &track, 1, &any, &any, &any, &any, 0,
                                            const_cast<LPWSTR>(u"No such name"), &e, &n));
    EXPECT_EQ((std::set<IParamConnectionGroup*>{a.Get()}), Drain(e.Get()));
    // A search without a hit answers S_FALSE, clears the enumerator left from the search before
    // and writes a count of 0.
    EXPECT_EQ(S_FALSE, groups->FindByAttribute(&any, &bus, 1, &any, &any, &any, &any, kAnyParameter, nullptr, &e, &n));
    EXPECT_FALSE(e);
    EXPECT_EQ(0u, n);
    // Connections: unlisted ones are left out; a count alone is enough.
    ComPtr<IEnumParamConnections> ce;
    // Both members of b fit these attributes, but only the listed one is counted, hence 1.
    ASSERT_EQ(S_OK, groups->FindConnectionsByAttribute(&any, &track, 2, &any, &any, &any, &any, kAnyParameter,
                                                       nullptr, nullptr, &n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(S_FALSE, groups->FindConnectionsByAttribute(&any, &bus, 2, &any, &any, &any, &any, kAnyParameter,
                                                          nullptr, nullptr, &n));
    EXPECT_EQ(0u, n);
    // With neither an enumerator nor a count to fill, there is nowhere to put an answer.
    EXPECT_EQ(E_POINTER, groups->FindConnectionsByAttribute(&any, &bus, 2, &any, &any, &any, &any, kAnyParameter,
                                                            nullptr, nullptr, nullptr));
}

TEST_F(Collection, SwitchesCountsAndRefusals) {
    // The return value carries the state, S_OK for on and S_FALSE for off, so the out pointer may
    // be null. A fresh document starts with it on.
    EXPECT_EQ(S_OK, groups->GetTimeoutPunchEnable(nullptr));
    groups->SetTimeoutPunchEnable(FALSE);
    // Starts at 1 so that the 0 below proves the call wrote it.
    int32_t on = 1;
    EXPECT_EQ(S_FALSE, groups->GetTimeoutPunchEnable(&on));
    EXPECT_EQ(0, on);
    ComPtr<IEnumParamConnectionGroups> e;
    // Unlike the attribute searches, this call hands out an enumerator even when it has nothing to
    // list.
    EXPECT_EQ(S_FALSE, groups->EnumRecordEnabled(&e));
    ASSERT_TRUE(e);
    EXPECT_TRUE(Drain(e.Get()).empty());
    EXPECT_EQ(E_FAIL, groups->Snapshot(SNAPSHOT_TYPE(2)));
    EXPECT_EQ(E_NOTIMPL, groups->PunchIn(0, PUNCH_NOW));
    EXPECT_EQ(E_NOTIMPL, groups->PunchOut(0, PUNCH_NOW));
    auto g = NewGroup();
    auto* offsetable = Conn(TrackParam(1, 0));
    offsetable->offsetable = true;
    // With a null pointer the call is a plain question: S_FALSE while no group has an offsetable
    // member, S_OK once g has one.
    EXPECT_EQ(S_FALSE, groups->EnumOffsetable(nullptr));
    ASSERT_EQ(S_OK, g->Advise(offsetable));
    EXPECT_EQ(S_OK, groups->EnumOffsetable(nullptr));
    ASSERT_EQ(S_OK, groups->EnumOffsetable(&e));
    EXPECT_EQ((std::set<IParamConnectionGroup*>{g.Get()}), Drain(e.Get()));
}

TEST_F(Collection, EnumeratorsAreSnapshots) {
    auto g = NewGroup();
    ComPtr<IEnumParamConnectionGroups> e;
    ASSERT_EQ(S_OK, groups->Enum(&e));
    GUID id;
    g->GetID(&id);
    ASSERT_EQ(S_OK, groups->Delete(g.Get()));  // gone from the collection, alive in the snapshot
    // Deleted and released, the group now lives only through the reference the enumerator holds.
    // Without one, Next would hand out a dead pointer.
    g = nullptr;
    ComPtr<IParamConnectionGroup> found;
    EXPECT_EQ(S_FALSE, groups->Find(&id, &found));
    IParamConnectionGroup* held = nullptr;
    ASSERT_EQ(S_OK, e->Next(1, &held, nullptr));
    GUID heldId;
    held->GetID(&heldId);
    EXPECT_EQ(id, heldId);
    held->Release();
}

// The index keeps fully specified keys strictly ordered and wildcard entries apart: every pattern
// finds exactly what a linear scan over the same entries finds.
TEST_F(Collection, IndexFindsWhatALinearScanFinds) {
    // The fixed seed repeats the same sequence of numbers in each run, so a query number in a
    // failure message can be traced again.
    std::mt19937 rng(20261217);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    // Slot 0 of each table is the wildcard GUID_NULL, so 1 + pick(n) draws one of the concrete
    // values behind it.
    const GUID containers[] = {GUID_NULL, CONTAINER_TRACK, CONTAINER_BUS, CONTAINER_CLIP};
    const GUID categories[] = {GUID_NULL, CATEGORY_MIXER, CATEGORY_PLUGIN};
    const GUID ids[] = {GUID_NULL, {1, 0, 0, {1}}, {2, 0, 0, {2}}};
    auto wild = [&](int odds) { return pick(odds) == 0; };
    // Holds the same entry and group as the index, for the scan to read. The group pointer owns
    // nothing; the references are in made.
    struct Record {
        CConnectionAttributes entry;
        CConnectionGroup* group;
    };
    std::vector<Record> records;
    std::vector<ComPtr<CConnectionGroup>> made;
    for (int i = 0; i < 10000; ++i) {
        CConnectionGroup* g = nullptr;
        ASSERT_EQ(S_OK, doc->groups->CreateGroup(nullptr, nullptr, &g));
        // Attach takes over the reference that CreateGroup returned without adding a second one.
        made.emplace_back().Attach(g);
        // Each varied field is a wildcard one time in twelve. The concrete values give only 3 * 20
        // * 2 * 2 * 5 * 8 = 9600 keys for 10000 entries, so different groups come to share a key.
        const CConnectionAttributes e(
            CONNTYPE_AUDIO_PARAM, containers[wild(12) ? 0 : 1 + pick(3)], wild(12) ? kAnyContainer : pick(20),
            ids[wild(12) ? 0 : 1 + pick(2)], categories[wild(12) ? 0 : 1 + pick(2)], GUID_NULL,
            wild(12) ? GUID_NULL : IndexToGuid(static_cast<uint16_t>(38 + pick(5))),
            wild(12) ? kAnyParameter : static_cast<DWORD>(pick(8)), nullptr, 0);
        ASSERT_EQ(S_OK, doc->groups->AddToIndex(e, g));
        records.push_back({e, g});
    }
    GUID any = GUID_NULL;
    auto searchesMatchTheScan = [&](int queries) {
        for (int q = 0; q < queries; ++q) {
            GUID type = wild(2) ? GUID_NULL : CONNTYPE_AUDIO_PARAM;
            GUID container = containers[pick(4)];
            int number = wild(3) ? kAnyContainer : pick(20);
            GUID cguid = ids[pick(3)];
            GUID category = categories[pick(3)];
            GUID ptype = wild(3) ? GUID_NULL : IndexToGuid(static_cast<uint16_t>(38 + pick(5)));
            DWORD pnum = wild(3) ? kAnyParameter : static_cast<DWORD>(pick(8));
            // The scan drops the number when the container is GUID_NULL, while FindByAttribute
            // gets it as drawn. A query for number 7 in any container must therefore find what a
            // query for any number finds.
            const CConnectionAttributes query(type, container,
                                              (number == kAnyContainer || container == GUID_NULL) ? kAnyContainer : number,
                                              cguid, category, any, ptype, pnum, nullptr, 0);
            std::set<IParamConnectionGroup*> expected;
            for (const auto& r : records)
                if (r.entry.Matches(query)) expected.insert(r.group);
            ComPtr<IEnumParamConnectionGroups> e;
            ULONG n = 0;
            const HRESULT hr =
                groups->FindByAttribute(&type, &container, number, &cguid, &category, &any, &ptype, pnum, nullptr, &e, &n);
            ASSERT_EQ(expected.empty() ? S_FALSE : S_OK, hr) << "query " << q;
            // Each group has one entry here, so hits and groups are equal in number. The check
            // also catches a group listed twice, which the set below would hide.
            ASSERT_EQ(expected.size(), n) << "query " << q;
            ASSERT_EQ(expected, Drain(e.Get())) << "query " << q;
        }
    };
    searchesMatchTheScan(300);
    // Half of the entries taken out in no particular order: searches see only the rest.
    std::shuffle(records.begin(), records.end(), rng);
    // Entry and group are passed together because groups can share a key; the key alone would not
    // tell which one to take out.
    for (size_t i = records.size() / 2; i < records.size(); ++i)
        ASSERT_EQ(S_OK, doc->groups->RemoveFromIndex(records[i].entry, records[i].group));
    records.resize(records.size() / 2);
    searchesMatchTheScan(300);
    // The remaining entries must each still be found under their own key after the removals around
    // them.
    for (const auto& r : records) ASSERT_EQ(S_OK, doc->groups->RemoveFromIndex(r.entry, r.group));
    CConnectionAttributes nothing;
    EXPECT_EQ(E_FAIL, doc->groups->RemoveFromIndex(nothing, records[0].group));
}

}  // namespace
}  // namespace fwauto::test
