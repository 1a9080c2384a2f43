/*
 * Checks the document's registry of connections: which calls it accepts in which state, what it
 * lists and finds, and in what order. A registered connection is either listed or locked;
 * UpdateLock takes it out of the listing, and Update reads its attributes again and puts it back.
 * The Registry fixture holds the interface and turns enumerators into vectors where order counts
 * and into sets where it does not. Fixed cases come first, then random operations compared with
 * records the tests keep themselves.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/automation/GroupFixture.h"

namespace fwauto::test {
namespace {

// An object that answers IUnknown but not IParamConnection.
struct Stranger final : FakeConnection {
    // Takes a fresh id because Add refuses a null id with the same error, which would hide the
    // reason tested here.
    Stranger() : FakeConnection(false) { CoCreateGuid(&id); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // The out pointer is cleared before the refusal, as COM asks of a failing QueryInterface.
        // Other interfaces are left to the base.
        if (riid == IID_IParamConnection) return (*ppv = nullptr), E_NOINTERFACE;
        return FakeConnection::QueryInterface(riid, ppv);
    }
};

struct Registry : GroupFixture {
    ComPtr<IParamConnections> reg = doc->Connections();
    // Runs before the members and the base part are destroyed, so the registry and the connections
    // are both still there. The result is ignored, since some connections were never registered or
    // are already removed, and Remove refuses those.
    ~Registry() override {
        for (auto* c : conns) reg->Remove(c);
    }
    // Keeps the order of the enumerator and any repeats. The pointers are released as they are
    // collected and so own nothing. A null enumerator, which a search without hits returns, gives
    // an empty list.
    template <class Enum, class Elem>
    static std::vector<Elem*> InOrder(Enum* e) {
        std::vector<Elem*> out;
        Elem* x = nullptr;
        while (e && e->Next(1, &x, nullptr) == S_OK) {
            out.push_back(x);
            x->Release();
        }
        return out;
    }
    template <class Enum, class Elem>
    static std::set<Elem*> Drain(Enum* e) {
        const std::vector<Elem*> listed = InOrder<Enum, Elem>(e);
        return std::set<Elem*>(listed.begin(), listed.end());
    }
    // Enum must answer S_OK even with nothing to list, unlike FindByAttribute, which answers
    // S_FALSE in that case.
    std::set<IParamConnection*> Listed() {
        ComPtr<IEnumParamConnections> e;
        EXPECT_EQ(S_OK, reg->Enum(&e));
        return Drain<IEnumParamConnections, IParamConnection>(e.Get());
    }
};

TEST_F(Registry, RefusalsOfAddRemoveAndTheUpdateLock) {
    auto* c = Conn(TrackParam(1, 0));
    ASSERT_EQ(S_OK, reg->Add(c));
    EXPECT_EQ(E_INVALIDARG, reg->Add(c));  // twice: the first registration stays
    unsigned int n = 0;
    reg->GetCount(&n);
    EXPECT_EQ(1u, n);
    auto* nullId = Conn(TrackParam(1, 1));
    nullId->id = GUID_NULL;
    EXPECT_EQ(E_INVALIDARG, reg->Add(nullId));
    Stranger stranger;
    EXPECT_EQ(E_INVALIDARG, reg->Add(&stranger));
    auto* unregistered = Conn(TrackParam(1, 2));
    EXPECT_EQ(E_INVALIDARG, reg->Remove(unregistered));
    // The two errors tell the cases apart: E_INVALIDARG for a connection that is not registered,
    // E_UNEXPECTED for a registered one in the wrong state.
    EXPECT_EQ(E_INVALIDARG, reg->UpdateLock(unregistered));
    EXPECT_EQ(E_UNEXPECTED, reg->Update(c));  // not locked
    ASSERT_EQ(S_OK, reg->UpdateLock(c));
    EXPECT_EQ(E_UNEXPECTED, reg->UpdateLock(c));
    EXPECT_TRUE(Listed().empty());  // hidden while locked, still found and counted
    IParamConnection* found = nullptr;
    ASSERT_EQ(S_OK, reg->Find(&c->id, &found));
    found->Release();
    // Changed between lock and update, while the connection is out of the listing; the Update that
    // follows reads the new value.
    c->attrs.number = 2;
    ASSERT_EQ(S_OK, reg->Update(c));
    EXPECT_EQ(1u, Listed().size());
    // A grouped connection cannot be locked or updated.
    auto g = NewGroup();
    // At this point c is registered and not locked, so the refusal of UpdateLock can only come
    // from its membership in the group.
    ASSERT_EQ(S_OK, g->Advise(c));
    EXPECT_EQ(E_UNEXPECTED, reg->UpdateLock(c));
    EXPECT_EQ(E_UNEXPECTED, reg->Update(c));
    // A failing read on Add leaves nothing registered.
    auto* failing = Conn(TrackParam(1, 3));
    // Makes the fake's attribute read fail with this code, which Add has to pass on unchanged.
    failing->attributeResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, reg->Add(failing));
    EXPECT_EQ(S_FALSE, reg->Find(&failing->id, &found));
}

// An update whose attribute read fails keeps the connection registered and locked (out of the
// listing); the registry stays whole and a later update lists it again.
TEST_F(Registry, AFailingReadOnUpdateKeepsTheConnectionLocked) {
    auto* c = Conn(TrackParam(1, 0));
    auto* other = Conn(TrackParam(2, 0));
    // The second connection is never locked and shows that the failure of one leaves the listing
    // of another alone.
    for (auto* x : {c, other}) ASSERT_EQ(S_OK, reg->Add(x));
    ASSERT_EQ(S_OK, reg->UpdateLock(c));
    c->attributeResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, reg->Update(c));
    EXPECT_EQ((std::set<IParamConnection*>{other}), Listed());
    EXPECT_EQ(E_UNEXPECTED, reg->UpdateLock(c));  // still locked
    IParamConnection* found = nullptr;
    ASSERT_EQ(S_OK, reg->Find(&c->id, &found));
    found->Release();
    // No second UpdateLock is needed before the retry, because the failed update left the first
    // lock in place.
    c->attributeResult = S_OK;
    c->attrs.number = 3;
    ASSERT_EQ(S_OK, reg->Update(c));
    EXPECT_EQ((std::set<IParamConnection*>{c, other}), Listed());
    GUID any = GUID_NULL, track = CONTAINER_TRACK;
    ComPtr<IEnumParamConnections> e;
    ULONG n = 0;
    // Finding c on track 3 shows that the search uses the attributes read by the last Update, not
    // the track 1 read by Add.
    ASSERT_EQ(S_OK, reg->FindByAttribute(&any, &track, 3, &any, &any, &any, &any, kAnyParameter, nullptr, &e, &n));
    EXPECT_EQ((std::set<IParamConnection*>{c}), (Drain<IEnumParamConnections, IParamConnection>(e.Get())));
}

// Being an envelope and being listed are independent. The hidden connection is an envelope too,
// yet its unlisted type keeps it out of both enumerations, while the count and Find still include
// it: three counted, two listed.
TEST_F(Registry, EnvelopesAndUnlistedConnections) {
    auto* env = Conn(TrackParam(1, 0, CONNTYPE_ENVELOPE), true);
    auto* plain = Conn(TrackParam(1, 0));
    auto* hidden = Conn(TrackParam(1, 0, CONNTYPE_UNLISTED), true);
    for (auto* c : {env, plain, hidden}) ASSERT_EQ(S_OK, reg->Add(c));
    ComPtr<IParamConnectionEnvelopes> envelopes;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnectionEnvelopes, reinterpret_cast<void**>(&envelopes)));
    ComPtr<IEnumParamConnectionEnvelopes> e;
    ASSERT_EQ(S_OK, envelopes->Enum(&e));
    EXPECT_EQ((std::set<IParamConnectionEnvelope*>{env}),
              (Drain<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>(e.Get())));
    EXPECT_EQ((std::set<IParamConnection*>{env, plain}), Listed());
    unsigned int n = 0;
    reg->GetCount(&n);
    EXPECT_EQ(3u, n);
    IParamConnection* found = nullptr;
    ASSERT_EQ(S_OK, reg->Find(&hidden->id, &found));
    found->Release();
}

TEST_F(Registry, SearchWildcardsTable) {
    // The variable names give track and parameter, so t3p1 is parameter 1 on track 3.
    auto* t3p1 = Conn(TrackParam(3, 1));
    auto* t4p1 = Conn(TrackParam(4, 1));
    Attributes anyTrack = TrackParam(0, 2);
    anyTrack.number = kAnyContainer;  // matches every searched number
    auto* everyTrack = Conn(anyTrack);
    Attributes foreign = TrackParam(5, 1);
    foreign.paramType = {0xABCDEF, 1, 2, {3}};  // not a known GUID: a wildcard
    auto* unknownType = Conn(foreign);
    for (auto* c : {t3p1, t4p1, everyTrack, unknownType}) ASSERT_EQ(S_OK, reg->Add(c));
    GUID any = GUID_NULL, track = CONTAINER_TRACK, bus = CONTAINER_BUS, vol = IndexToGuid(40),
         other = IndexToGuid(41);
    // Wildcards work from both sides. "track 3" finds t3p1 and also everyTrack, whose own number
    // is open. Adding parameter 1 drops everyTrack, whose parameter is 2. Type 41 finds only
    // unknownType, because its unknown type counts as open while the others have a known one.
    const struct {
        const char* what;
        GUID* container;
        int number;
        GUID* paramType;
        DWORD paramNumber;
        std::set<IParamConnection*> expected;
    } cases[] = {
        {"everything", &any, kAnyContainer, &any, kAnyParameter, {t3p1, t4p1, everyTrack, unknownType}},
        {"track 3", &track, 3, &any, kAnyParameter, {t3p1, everyTrack}},
        {"track 3 parameter 1", &track, 3, &vol, 1, {t3p1}},
        {"any track number, parameter 1", &track, kAnyContainer, &any, 1, {t3p1, t4p1, unknownType}},
        {"another parameter type", &any, kAnyContainer, &other, kAnyParameter, {unknownType}},
        {"a bus", &bus, 3, &any, kAnyParameter, {}},
    };
    for (const auto& c : cases) {
        ComPtr<IEnumParamConnections> e;
        // Starts at 99 so that the 0 expected from a search without hits proves the count was
        // written.
        ULONG n = 99;
        const HRESULT hr = reg->FindByAttribute(&any, c.container, c.number, &any, &any, &any, c.paramType,
                                                c.paramNumber, nullptr, &e, &n);
        EXPECT_EQ(c.expected.empty() ? S_FALSE : S_OK, hr) << c.what;
        EXPECT_EQ(c.expected.size(), n) << c.what;
        // The enumerator is null exactly when nothing was found.
        EXPECT_EQ(c.expected.empty(), !e) << c.what;
        EXPECT_EQ(c.expected, (Drain<IEnumParamConnections, IParamConnection>(e.Get()))) << c.what;
    }
}

// Searches list connections in the byte order of their ids, whatever order they came and went
// in: bursts of registrations and removals far longer than a handful, single ones in between,
// ids registered again after their removal, and searches at any point.
TEST_F(Registry, SearchesListInIdOrderThroughBurstsOfRegistrationsAndRemovals) {
    std::mt19937 rng(7);
    std::vector<FakeConnection*> pool;
    // The connections alternate between tracks 1 and 2, so the search for track 2 has to pick its
    // hits from between others and still keep the order.
    for (int i = 0; i < 400; ++i) pool.push_back(Conn(TrackParam(1 + i % 2, static_cast<DWORD>(i))));
    std::vector<bool> registered(pool.size(), false);
    // Compares the bytes as they lie in memory, not the numeric fields. On a little-endian machine
    // a first field of 0x100 is stored as 00 01 00 00 and sorts before 1, stored as 01 00 00 00.
    auto byIdBytes = [](const FakeConnection* a, const FakeConnection* b) {
        return std::memcmp(&a->id, &b->id, sizeof(GUID)) < 0;
    };
    auto ordered = [](IEnumParamConnections* e) { return InOrder<IEnumParamConnections, IParamConnection>(e); };
    // Works out the expected lists from the registered flags alone. An ASSERT that fails in here
    // leaves only this lambda, not the test.
    auto check = [&](int round) {
        std::vector<FakeConnection*> live, onTrack2;
        for (size_t i = 0; i < pool.size(); ++i)
            if (registered[i]) live.push_back(pool[i]);
        std::sort(live.begin(), live.end(), byIdBytes);
        // Filtering the sorted list keeps its order, so the hits on track 2 need no sort of their
        // own.
        for (auto* c : live)
            if (c->attrs.number == 2) onTrack2.push_back(c);
        ComPtr<IEnumParamConnections> all;
        ASSERT_EQ(S_OK, reg->Enum(&all));
        ASSERT_EQ(std::vector<IParamConnection*>(live.begin(), live.end()), ordered(all.Get())) << round;
        GUID any = GUID_NULL, track = CONTAINER_TRACK;
        ComPtr<IEnumParamConnections> found;
        reg->FindByAttribute(&any, &track, 2, &any, &any, &any, &any, kAnyParameter, nullptr, &found, nullptr);
        ASSERT_EQ(std::vector<IParamConnection*>(onTrack2.begin(), onTrack2.end()), ordered(found.Get())) << round;
        unsigned int n = 0;
        reg->GetCount(&n);
        ASSERT_EQ(live.size(), n) << round;
    };
    for (int round = 0; round < 60; ++round) {
        const bool adding = rng() % 2 == 0;
        // A third of the rounds, on average, make a single attempt; the others make between 0 and
        // 149, all of them adding or all removing.
        const int burst = rng() % 3 == 0 ? 1 : static_cast<int>(rng() % 150);
        for (int k = 0; k < burst; ++k) {
            const size_t i = rng() % pool.size();
            // A connection already in the wanted state is passed over, since Add or Remove would
            // refuse it.
            if (registered[i] == adding) continue;
            ASSERT_EQ(S_OK, adding ? reg->Add(pool[i]) : reg->Remove(pool[i])) << round;
            registered[i] = adding;
        }
        // About a third of the rounds go unchecked, so changes of several rounds can pile up
        // before the next search has to put them in order.
        if (rng() % 3 != 0) check(round);
    }
    check(60);
}

// Random operations against a plain model of what the registry should hold.
TEST_F(Registry, AgreesWithAModelUnderRandomOperations) {
    std::mt19937 rng(31);
    std::vector<FakeConnection*> pool;
    // With only 12 connections for 2000 steps, each is picked about 166 times and passes through
    // its states again and again, refused calls included.
    for (int i = 0; i < 12; ++i) pool.push_back(Conn(TrackParam(i % 3, static_cast<DWORD>(i))));
    struct State {
        bool registered = false, locked = false;
    };
    std::map<FakeConnection*, State> model;
    for (int step = 0; step < 2000; ++step) {
        auto* c = pool[rng() % pool.size()];
        // A connection picked for the first time gets a default state here, neither registered nor
        // locked, which is how it really starts.
        State& s = model[c];
        switch (rng() % 5) {
            case 0:
                ASSERT_EQ(s.registered ? E_INVALIDARG : S_OK, reg->Add(c)) << step;
                // A refused Add must leave the state alone; in particular it does not lift a lock.
                if (!s.registered) s = {true, false};
                break;
            case 1:
                ASSERT_EQ(s.registered ? S_OK : E_INVALIDARG, reg->Remove(c)) << step;
                // Removal works on a locked connection too and drops the lock with it, so the same
                // connection added again starts unlocked.
                s = {};
                break;
            case 2: {
                // Registration is tested before the lock: an unregistered connection gives
                // E_INVALIDARG whatever its lock state.
                const HRESULT want = !s.registered ? E_INVALIDARG : s.locked ? E_UNEXPECTED : S_OK;
                ASSERT_EQ(want, reg->UpdateLock(c)) << step;
                if (want == S_OK) s.locked = true;
                break;
            }
            case 3: {
                const HRESULT want = !s.registered ? E_INVALIDARG : !s.locked ? E_UNEXPECTED : S_OK;
                ASSERT_EQ(want, reg->Update(c)) << step;
                if (want == S_OK) s.locked = false;
                break;
            }
            default: {
                std::set<IParamConnection*> expected;
                unsigned int registered = 0;
                for (const auto& [conn, st] : model) {
                    // Locked connections are counted but not listed. Those never picked are
                    // missing from the model and were never registered, so leaving them out
                    // changes nothing.
                    registered += st.registered;
                    if (st.registered && !st.locked) expected.insert(conn);
                }
                ASSERT_EQ(expected, Listed()) << step;
                unsigned int n = 0;
                reg->GetCount(&n);
                ASSERT_EQ(registered, n) << step;
            }
        }
    }
}

}  // namespace
}  // namespace fwauto::test
