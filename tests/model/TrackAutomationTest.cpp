/*
 * Exercises a track's automation with GoogleTest: remembered parameter values, lookup of
 * connection groups, and the creation, upgrade and teardown of audio and MIDI connections. The
 * base fixture here wires fakes into projectServices first: the track gets its document from the
 * engine object, reaches the fake document's groups through a spy that logs searches, and asks two
 * relays for new connections and group upgrades. A relay answers E_NOTIMPL until a test points it
 * at a fake, and it must be detached before that fake is destroyed. Reference counts are checked
 * along the way, so who releases what matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "audio/fx/ConnectionGroupUpgrade.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "platform/com/ClassRegistry.h"
#include "model/engine/TrackMidiOutConnection.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/MixerFixture.h"
#include "tests/model/PersistBytes.h"
#include "tests/model/RegisteredServer.h"
#include "tests/model/TrackFixture.h"

namespace {

using QuietOwner = QuietEnvelopeOwner;

struct AutomationEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    // The pointer is read on every call, so a test can null the document midway, as the group
    // lookup test does to get E_FAIL.
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

// The document's group collection as the track sees it: forwards to the fake document and
// records each search.
struct SearchSpy final : UnusedGroups {
    FakeDoc* doc = nullptr;
    int searches = 0;
    // These hold the arguments of the latest search alone; the next lookup overwrites them, so
    // check them before making another.
    GUID lastContainer = GUID_NULL;
    LONG lastContainerNumber = 0;
    DWORD lastNumber = 0;
    GUID lastParamType = GUID_NULL;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // The spy answers for the group collection itself, which is what puts it in the path of
        // each search; requests for other interfaces go straight to the fake document.
        if (riid != IID_IParamConnectionGroups) return doc->QueryInterface(riid, out);
        *out = this;
        return S_OK;
    }
    // Fixed counts, because the spy is a member of the fixture and lives by scope: Release must
    // not delete it, and the returned numbers say nothing about outstanding references.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(FindByAttribute)(GUID* a, GUID* container, LONG number, GUID* b, GUID* c,
                               GUID* d, GUID* type, DWORD n, LPWSTR name, IEnumParamConnectionGroups** out,
                               ULONG* count) override {
        // Counted before forwarding, so a search that finds nothing counts as well. That is how
        // the tests tell a cached answer from a repeated lookup. Both container and type are
        // dereferenced, so a caller must pass them.
        ++searches;
        lastContainer = *container;
        lastContainerNumber = number;
        lastNumber = n;
        lastParamType = *type;
        return doc->FindByAttribute(a, container, number, b, c, d, type, n, name, out, count);
    }
    STDMETHOD(FindConnectionsByAttribute)(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                          GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Create)(GUID* id, LPWSTR name, IParamConnectionGroup** out) override { return doc->Create(id, name, out); }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override { return doc->EnumOffsetable(out); }
    STDMETHOD(GetOffsetModeCount)(ULONG* n) override { return doc->GetOffsetModeCount(n); }
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override { return doc->GetDefaultOffsetMode(mode); }
};

// The project's automation link, pointed at a test's fake; without one it makes nothing.
struct RelayAutomation final : ITrackAutomationLink {
    ITrackAutomationLink* to = nullptr;
    HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG container, const GUID* type,
                                       LPCWSTR typeName, DWORD number, IUnknown* doc, IParamConnection** out) override {
        // The target is looked up on each call, so a test can attach or detach its maker long
        // after the project was set up. Without one, the out pointer is cleared along with the
        // error, so the caller is not left with a stale connection.
        if (to) return to->CreateTrackParamConnection(name, neutral, container, type, typeName, number, doc, out);
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateMidiOutConnection(CSeq* project, const GUID& id, CTrackMidiOutConnection** out) override {
        if (to) return to->CreateMidiOutConnection(project, id, out);
        *out = nullptr;
        return E_NOTIMPL;
    }
};

// The project's group upgrade, pointed at a test's fake; without one old groups stay as they are.
struct RelayUpgrade final : IConnectionGroupUpgrade {
    IConnectionGroupUpgrade* to = nullptr;
    HRESULT UpgradeConnectionGroup(IParamConnectionGroup* group, CONNECTION_ATTRIBUTES* a, LONG parameter,
                                   LONG container, LONG category) override {
        // The target's result passes through unchanged, so a caller can tell a failed upgrade (the
        // fake's own code) from having no upgrade step at all (E_NOTIMPL).
        return to ? to->UpgradeConnectionGroup(group, a, parameter, container, category) : E_NOTIMPL;
    }
};

class TrackAutomation : public TrackFixture {
protected:
    void SetUp() override {
        // The wiring is done before TrackFixture::SetUp so that it is in place for whatever the
        // base creates. The engine is given the spy rather than the document; otherwise lookups
        // would bypass the counters.
        spy.doc = &doc;
        engine.doc = &spy;
        projectServices.engineObjects = &engine;
        projectServices.trackAutomation = &automationRelay;
        projectServices.connectionGroupUpgrade = &upgradeRelay;
        TrackFixture::SetUp();
    }
    // A group holding n placeholder members (never called).
    FakeGroup* Group(int members) {
        // The null members exist for their count, which decides between a shared group and a
        // single one. Code that walks the members of such a group would hit null pointers.
        auto* g = new FakeGroup;
        owned.emplace_back(g);
        for (int i = 0; i < members; ++i) g->members.push_back(nullptr);
        return g;
    }
    CParamConnectionEnvelope* Connection(const GUID& type) {
        // Returns a connection whose creator reference belongs to the test, which has to release
        // it. The parameter attributes are set between Lock(TRUE) and Lock(FALSE), and the number
        // is the wildcard, so connections made here differ by type and not by number.
        CParamConnectionEnvelope* c = nullptr;
        EXPECT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
        GUID t = type;
        c->Lock(TRUE);
        c->SetParameterAttributes(&t, kAnyParamNumber);
        c->Lock(FALSE);
        return c;
    }

    FakeDoc doc;
    SearchSpy spy;
    AutomationEngine engine;
    RelayAutomation automationRelay;
    RelayUpgrade upgradeRelay;
    QuietOwner owner;
    // Deletes the groups when the fixture is destroyed, whatever their reference count. A count
    // that is off therefore does not show up as a crash or a leak, and the tests compare refs with
    // 1, the count of a group nobody else holds.
    std::vector<std::unique_ptr<FakeGroup>> owned;
};

// The starting values are ones no test stores, so a field that still holds -9 or 99 after a lookup
// shows that the track wrote nothing there.
struct Remembered {
    double value = -9, offset = -9;
    DWORD flag = 99;
};

Remembered Get(CTrack* t, const GUID& type, DWORD number) {
    Remembered r;
    // The result code is dropped on purpose of the caller's simplicity: a miss is recognised by
    // the untouched defaults, for example value == -9.
    t->GetRememberedValue(&type, number, &r.value, &r.offset, &r.flag);
    return r;
}

}  // namespace

// "Any number" covers the type both ways; a numbered entry replaces a wildcard of its type and
// a wildcard replaces every entry of its type; other types are untouched.
TEST_F(TrackAutomation, RememberedValuesByTypeAndNumber) {
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, kAnyParamNumber, 0.4, 0.6, 1));
    EXPECT_EQ(0.4, Get(track, PARAM_TYPE_PAN, 5).value);  // the wildcard answers any number
    EXPECT_EQ(-9, Get(track, PARAM_TYPE_VOLUME, kAnyParamNumber).value);  // nothing written

    // Pan now holds the wildcard 0.4. Storing number 7 drops that wildcard, and storing 5 next
    // leaves 7 alone, so the type ends up with two numbered entries, 5 and 7, and nothing for 6.
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, 7, 0.7, 0.0, 2));
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, 5, 0.5, 0.1, 3));
    EXPECT_EQ(-9, Get(track, PARAM_TYPE_PAN, 6).value);        // the wildcard went with the first numbered entry
    // Number 5 was stored after 7 and still answers the wildcard query, so "first" here does not
    // mean first stored.
    EXPECT_EQ(0.5, Get(track, PARAM_TYPE_PAN, kAnyParamNumber).value);  // first entry of the type
    const Remembered seven = Get(track, PARAM_TYPE_PAN, 7);
    EXPECT_EQ(0.7, seven.value);
    EXPECT_EQ(0.0, seven.offset);
    EXPECT_EQ(2u, seven.flag);

    // The volume entry is a control: the pan wildcard that follows has to wipe pan 5 and pan 7,
    // which then both read 0.2, while volume 3 keeps its 0.9.
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_VOLUME, 3, 0.9, 0.9, 1));
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, kAnyParamNumber, 0.2, 0.3, 1));
    EXPECT_EQ(0.2, Get(track, PARAM_TYPE_PAN, 7).value);
    EXPECT_EQ(0.2, Get(track, PARAM_TYPE_PAN, 5).value);
    EXPECT_EQ(0.9, Get(track, PARAM_TYPE_VOLUME, 3).value);

    // A type without a GUID is an ordinary key.
    EXPECT_EQ(S_OK, track->SetRememberedValue(&GUID_NULL, kAnyParamNumber, 0.1, 0.1, 1));
    EXPECT_EQ(0.1, Get(track, GUID_NULL, 4).value);
    EXPECT_EQ(0.2, Get(track, PARAM_TYPE_PAN, 5).value);
}

// In the track container with the track's id: a group with more than one connection wins, else
// the last one; the answer is cached by the caller's pointer.
TEST_F(TrackAutomation, FindParamGroupPrefersSharedGroups) {
    // The shared group sits in the middle, so neither "take the first" nor "take the last" would
    // pick it by accident.
    FakeGroup* a = Group(1);
    FakeGroup* shared = Group(2);
    FakeGroup* c = Group(1);
    doc.existing = {a, shared, c};
    IParamConnectionGroup* found = nullptr;
    EXPECT_EQ(S_OK, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(shared, found);
    EXPECT_EQ(CONTAINER_TRACK, spy.lastContainer);
    EXPECT_EQ(track->GetId(), spy.lastContainerNumber);
    EXPECT_EQ(7u, spy.lastNumber);
    // Each group starts at one reference. The passed-over groups are back at 1, so the search let
    // go of them, and the chosen one is at 2 because the answer carries a reference for the
    // caller.
    EXPECT_EQ(1u, a->refs);
    EXPECT_EQ(2u, shared->refs);
    EXPECT_EQ(1u, c->refs);
    // found still points at the shared group from the first call. A non-null pointer counts as the
    // cached answer, which is why the number of searches stays at 1.
    EXPECT_EQ(S_OK, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(1, spy.searches);
    found->Release();

    doc.existing = {a, c};
    // The pointer has to be null again before the next lookup; with the old value in place the
    // track would take it as cached and never see the changed document.
    found = nullptr;
    EXPECT_EQ(S_OK, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    // Both remaining groups have a single connection, so the last one wins and the earlier
    // candidate is released again.
    EXPECT_EQ(c, found);
    EXPECT_EQ(1u, a->refs);
    found->Release();

    doc.existing.clear();
    found = nullptr;
    EXPECT_EQ(S_FALSE, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(nullptr, found);

    engine.doc = nullptr;
    EXPECT_EQ(E_FAIL, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    // The document is still null here, yet the result is E_POINTER and not E_FAIL, so the null out
    // pointer is rejected before the document is needed.
    EXPECT_EQ(E_POINTER, track->FindParamGroup(nullptr, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
}

// The search uses the wildcard number, so groups of any number are told. A notification goes to
// the group and not to its members: b has three members and a has one, yet both logs hold the same
// single entry, and the references taken during the walk are returned.
TEST_F(TrackAutomation, NotifyReachesEveryGroupOfTheType) {
    FakeGroup* a = Group(1);
    FakeGroup* b = Group(3);
    doc.existing = {a, b};
    EXPECT_EQ(S_OK, track->NotifyParamGroups(&PARAM_TYPE_MUTE, 1.0));
    EXPECT_EQ(PARAM_TYPE_MUTE, spy.lastParamType);
    EXPECT_EQ(kAnyParamNumber, spy.lastNumber);
    ASSERT_EQ(1u, a->log.size());
    EXPECT_EQ("Notify 1.000000", a->log[0]);
    EXPECT_EQ(a->log, b->log);
    EXPECT_EQ(1u, a->refs);
    EXPECT_EQ(1u, b->refs);
}

// Looked up once; each answer carries its own reference; the track lets go of its cache.
TEST_F(TrackAutomation, OffsetGroupsAreCached) {
    FakeGroup* g = Group(1);
    doc.existing = {g};
    IParamConnectionGroup* first = track->GetKeyOffsetGroup();
    IParamConnectionGroup* again = track->GetKeyOffsetGroup();
    EXPECT_EQ(g, first);
    EXPECT_EQ(g, again);
    EXPECT_EQ(PARAM_TYPE_KEY_OFFSET, spy.lastParamType);
    EXPECT_EQ(1, spy.searches);
    // Four references: the group's own, one held by the track's cache, and one for each of the two
    // answers. The two Release calls leave two, and detaching the track drops the cached one,
    // giving the 1 checked at the end.
    EXPECT_EQ(4u, g->refs);
    first->Release();
    again->Release();

    doc.existing.clear();
    EXPECT_EQ(nullptr, track->GetVelocityOffsetGroup());
    EXPECT_EQ(PARAM_TYPE_VEL_OFFSET, spy.lastParamType);
    EXPECT_EQ(nullptr, track->GetVelocityOffsetGroup());  // nothing found is looked up again
    // One search for the key offset group, which was then cached, plus two for the velocity offset
    // group, since an empty result is not cached: 1 + 2 = 3.
    EXPECT_EQ(3, spy.searches);

    CTrack::Detach(track);
    track = nullptr;
    EXPECT_EQ(1u, g->refs);
}

// Tearing the audio connections down remembers each group's value and offset under {type, any}
// with flag 1, and the connections leave their groups.
TEST_F(TrackAutomation, ReleaseRemembersGroupValues) {
    CParamConnectionEnvelope* volume = Connection(PARAM_TYPE_VOLUME);
    CParamConnectionEnvelope* pan = Connection(PARAM_TYPE_PAN);
    FakeGroup* vg = Group(0);
    FakeGroup* pg = Group(0);
    vg->offset = 0.6;  // the pan group has no offset: its connection's neutral value stands in
    pan->SetNeutralValue(0.5);
    // Both connections join their groups before the track adopts them, since the track finds its
    // volume and pan groups through the connections.
    ASSERT_EQ(S_OK, vg->Advise(volume));
    ASSERT_EQ(S_OK, pg->Advise(pan));
    track->AdoptAudioConnections(volume, pan, nullptr);
    EXPECT_TRUE(track->AreConnectionsCreated());
    EXPECT_EQ(vg, track->GetAudioVolumeGroup());
    EXPECT_EQ(pg, track->GetAudioPanGroup());

    // The values are stored during teardown, so they can be read back only after this call. Volume
    // takes 0.6 from its group; pan's group has no offset, so the connection's neutral 0.5 is
    // stored. Neither test group is given a value, and both report 0.25.
    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    EXPECT_FALSE(track->AreConnectionsCreated());
    EXPECT_TRUE(vg->members.empty());
    EXPECT_TRUE(pg->members.empty());
    EXPECT_EQ(nullptr, track->GetAudioVolumeGroup());
    const Remembered v = Get(track, PARAM_TYPE_VOLUME, kAnyParamNumber);
    EXPECT_EQ(0.25, v.value);
    EXPECT_EQ(0.6, v.offset);
    EXPECT_EQ(1u, v.flag);
    const Remembered p = Get(track, PARAM_TYPE_PAN, kAnyParamNumber);
    EXPECT_EQ(0.25, p.value);
    EXPECT_EQ(0.5, p.offset);
    EXPECT_EQ(1u, vg->refs);
    // These give back the references obtained when the connections were made; tearing down the
    // track's side does not use them up.
    volume->Release();
    pan->Release();
}

// The accepted GUIDs are written out in full, so a change to the lookup's own table shows up here
// and is not followed silently.
TEST(AutomationIds, NodeStreamTypes) {
    const GUID yes = {0x54f3b435, 0xdde1, 0x40a7, {0xa2, 0x60, 0xcb, 0x91, 0xf1, 0xde, 0xc5, 0x6f}};
    const GUID yesToo = {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    EXPECT_TRUE(IsNodeStreamParamType(yes));
    EXPECT_TRUE(IsNodeStreamParamType(yesToo));
    EXPECT_FALSE(IsNodeStreamParamType(PARAM_TYPE_VOLUME));
    EXPECT_FALSE(IsNodeStreamParamType(PARAM_TYPE_OFFSETABLE_3));  // offsetable, but a MIDI number
    EXPECT_FALSE(IsNodeStreamParamType(GUID_NULL));
}

namespace {

// A holder whose first list has controller connections by number and that owns a mute connection.
class ListHolder : public FakeHolder {
public:
    using FakeHolder::FakeHolder;
    // Plain pointers without references: whoever fills the map keeps the connections alive for as
    // long as the holder can be asked for them.
    std::map<DWORD, IParamConnection*> controllers;
    IParamConnection* mute = nullptr;
    HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) override {
        *out = nullptr;
        // Only list 0 and the controller type have entries. A miss is S_FALSE with a null out
        // pointer and not an error, while a hit is returned with a reference that the caller
        // releases.
        if (list != 0 || *type != PARAM_TYPE_CONTROLLER) return S_FALSE;
        auto it = controllers.find(number);
        if (it == controllers.end()) return S_FALSE;
        *out = it->second;
        (*out)->AddRef();
        return S_OK;
    }
    // Unlike FindConnection, this lends the pointer without adding a reference.
    IParamConnection* GetTrackMuteConnection() override { return mute; }
};

struct ListHolderLink : FakeTrackLink {
    ListHolder* holder = nullptr;
    // Remembers the latest holder without owning it. If a second track asked for a holder, the
    // pointer would move on to that one, so the tests rely on a single track having one.
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return holder = new ListHolder(&alive); }
};

class TrackParamGroups : public TrackAutomation {
protected:
    void SetUp() override {
        // The link has to be registered before the base sets up the project, and the track can be
        // made only afterwards, as it needs seq. Creating the system track is what makes the link
        // fill in holder, which the two assertions confirm.
        projectServices.trackLink = &listLink;
        TrackAutomation::SetUp();
        midi = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);  // the one track with a holder before it goes live
        ASSERT_NE(midi, nullptr);
        ASSERT_NE(listLink.holder, nullptr);
    }
    void TearDown() override {
        // Releases the creator references before the track and project are torn down; the groups
        // themselves go later, with the fixture's members.
        for (auto* c : made) c->Release();
        TrackAutomation::TearDown();
    }
    // A controller connection in a group of its own.
    FakeGroup* Controller(DWORD number) {
        CParamConnectionEnvelope* c = Connection(PARAM_TYPE_CONTROLLER);
        made.push_back(c);
        FakeGroup* g = Group(0);
        g->Advise(c);
        // The number is just the key in the holder's map. The connection itself carries the
        // wildcard number, so a track that compared the connection's own attributes would not find
        // controller 7 this way.
        listLink.holder->controllers[number] = c;
        return g;
    }
    ListHolderLink listLink;
    CTrack* midi = nullptr;
    std::vector<CParamConnectionEnvelope*> made;
};

}  // namespace

// A track that is not audio answers volume, pan and sends through its controller connections 7, 10, 91 and
// 93, mute through the holder's own connection; what it lacks is E_FAIL, unknown kinds E_NOTIMPL.
TEST_F(TrackParamGroups, KindsOfAMidiTrack) {
    FakeGroup* volume = Controller(7);
    FakeGroup* reverb = Controller(91);
    struct Case {
        LONG kind, sub;
        HRESULT hr;
        FakeGroup* group;
    } cases[] = {
        {0, 0, S_OK, volume}, {1, 0, E_FAIL, nullptr}, {21, 1, S_OK, reverb}, {21, 0, E_FAIL, nullptr},
        {21, 2, E_FAIL, nullptr}, {2, 0, E_FAIL, nullptr}, {3, 0, E_NOTIMPL, nullptr},
    };
    for (const Case& c : cases) {
        IParamConnectionGroup* g = nullptr;
        // Taken just before the call because joining a group may already have changed its count;
        // what matters is the difference of one.
        const ULONG before = c.group ? c.group->refs : 0;
        EXPECT_EQ(c.hr, midi->GetParamGroup(c.kind, c.sub, &g)) << c.kind << "/" << c.sub;
        EXPECT_EQ(static_cast<IParamConnectionGroup*>(c.group), g) << c.kind << "/" << c.sub;
        if (g) {
            EXPECT_EQ(before + 1, c.group->refs);  // the answer carries its own reference
            g->Release();
        }
    }
    CParamConnectionEnvelope* mute = Connection(PARAM_TYPE_MUTE);
    made.push_back(mute);
    FakeGroup* muteGroup = Group(0);
    muteGroup->Advise(mute);
    listLink.holder->mute = mute;
    EXPECT_EQ(muteGroup, midi->GetMuteGroup());

    EXPECT_EQ(S_OK, midi->EnableMidiParamGroup(7));
    EXPECT_EQ("Enable", volume->log.back());
    EXPECT_EQ(S_OK, midi->IsMidiParamGroupEnabled(7));
    // Controller 10 has no connection, so enabling it does nothing and reports S_FALSE, and asking
    // for its group gives null.
    EXPECT_EQ(S_FALSE, midi->EnableMidiParamGroup(10));
    EXPECT_EQ(nullptr, midi->GetMidiParamGroup(10));
    // The connections leave their groups while both sides still exist: TearDown releases the
    // connections, and the groups are deleted after that. GetConnectionGroup adds a reference, so
    // it is given back once the connection has left.
    for (auto& [n, c] : listLink.holder->controllers) {
        IParamConnectionGroup* g = nullptr;
        if (c->GetConnectionGroup(&g) == S_OK) {
            g->Unadvise(c);
            g->Release();
        }
    }
    muteGroup->Unadvise(mute);
}

// An audio track answers with its own connections and has no sends.
TEST_F(TrackAutomation, KindsOfAnAudioTrack) {
    // An output of -1 is what makes this an audio track; without it the kinds would be answered
    // through a holder's controllers.
    track->GetStrip().SetOutputRaw(-1);
    ASSERT_TRUE(track->IsAudioTrack());
    CParamConnectionEnvelope* volume = Connection(PARAM_TYPE_VOLUME);
    FakeGroup* vg = Group(0);
    vg->Advise(volume);
    track->AdoptAudioConnections(volume, nullptr, nullptr);
    IParamConnectionGroup* g = nullptr;
    EXPECT_EQ(S_OK, track->GetParamGroup(0, 0, &g));
    EXPECT_EQ(vg, g);
    g->Release();
    // Kind 21 with sub 1 is the send that a MIDI track finds at controller 91. Kind 2 fails too,
    // because no mute connection was adopted.
    EXPECT_EQ(E_FAIL, track->GetParamGroup(21, 1, &g));
    EXPECT_EQ(E_FAIL, track->GetParamGroup(2, 0, &g));
    EXPECT_EQ(S_OK, track->ReleaseConnections(TRUE));  // no gang to leave
    EXPECT_TRUE(vg->members.empty());
    volume->Release();
}

namespace {

// Makes track audio connections as the remote-control side does.
struct ConnectionMaker final : ITrackAutomationLink {
    // Must be set before the first connection is made, as it is passed on to each new one.
    QuietOwner* owner = nullptr;
    int made = 0;
    std::vector<std::u16string> typeNames;
    HRESULT CreateMidiOutConnection(CSeq*, const GUID&, CTrackMidiOutConnection** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG containerNumber, const GUID* type,
                                       LPCWSTR typeName, DWORD number, IUnknown* doc, IParamConnection** out) override {
        EXPECT_EQ(std::u16string(u"_ctrack_connection_"), std::u16string(name));
        // Recorded before the connection is created, so a failed creation still leaves its type
        // name here, whereas made counts successes alone.
        typeNames.push_back(typeName);
        CParamConnectionEnvelope* c = nullptr;
        const HRESULT hr = CreateEnvelopeConnection(&c, doc, owner, nullptr);
        if (FAILED(hr)) return hr;
        // Local copies, because the setters take pointers to non-const GUIDs. All attributes are
        // written inside one Lock pair, before the caller sees the connection.
        GUID connType = CONN_TYPE_TRACK_AUDIO, container = CONTAINER_TRACK, t = *type;
        c->Lock(TRUE);
        c->SetConnectionType(&connType);
        c->SetContainerAttributes(&container, containerNumber, nullptr);
        c->SetParameterAttributes(&t, number);
        c->SetNeutralValue(neutral);
        c->Lock(FALSE);
        ++made;
        *out = c;
        return S_OK;
    }
};

}  // namespace

// Made once; torn down and made again, the new groups take the old groups' offsets.
TEST_F(TrackAutomation, AudioConnectionsComeBackWithTheirOffsets) {
    ConnectionMaker maker;
    maker.owner = &owner;
    // No maker is attached yet, so the relay's E_NOTIMPL comes back through the track.
    EXPECT_EQ(E_NOTIMPL, track->CreateAudioConnections());
    automationRelay.to = &maker;
    // While the project is loading, the track declines with S_FALSE and never reaches the maker,
    // hence a count of 0.
    seq->SetBeingLoaded(TRUE);
    EXPECT_EQ(S_FALSE, track->CreateAudioConnections());
    EXPECT_EQ(0, maker.made);
    seq->SetBeingLoaded(FALSE);

    EXPECT_EQ(S_OK, track->CreateAudioConnections());
    EXPECT_EQ(3, maker.made);
    // The connections already exist, so this call reports S_FALSE and makes nothing.
    EXPECT_EQ(S_FALSE, track->CreateAudioConnections());
    EXPECT_EQ(3, maker.made);
    ASSERT_EQ(3u, doc.created.size());
    EXPECT_DOUBLE_EQ(0.7952755905511811, doc.created[0]->offset);  // volume
    EXPECT_DOUBLE_EQ(0.5, doc.created[1]->offset);                 // pan

    // The offsets are changed on the groups themselves, as a user's edit would be. Teardown
    // remembers 0.9 and 0.1, and the next creation applies them in place of the defaults 0.795...
    // and 0.5 seen above.
    doc.created[0]->offset = 0.9;
    doc.created[1]->offset = 0.1;
    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    EXPECT_EQ(nullptr, track->GetAudioVolumeGroup());
    EXPECT_EQ(S_OK, track->CreateAudioConnections());
    // The document keeps the groups of the first round at indexes 0 to 2, so the second round is
    // at 3 to 5, with volume at 3 and pan at 4.
    ASSERT_EQ(6u, doc.created.size());
    EXPECT_EQ(0.9, doc.created[3]->offset);
    EXPECT_EQ(0.1, doc.created[4]->offset);
    EXPECT_EQ(doc.created[3], track->GetAudioVolumeGroup());
    EXPECT_EQ(nullptr, track->GetMuteGroup());  // not an audio track: the holder's mute connection

    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    // The maker is a local of this test while the relay belongs to the fixture and outlives it, so
    // the pointer is cleared before the maker goes out of scope.
    automationRelay.to = nullptr;
}

namespace {

// The effects code's upgrade step: records each group with the record and switches it got.
struct RecordingUpgrade final : IConnectionGroupUpgrade {
    // The attributes are copied, since the caller's record need not outlive the call. The switches
    // are kept in argument order: parameter, container, category.
    struct Call {
        IParamConnectionGroup* group;
        CONNECTION_ATTRIBUTES attributes;
        std::vector<LONG> switches;
    };
    std::vector<Call> calls;
    HRESULT result = S_OK;
    HRESULT UpgradeConnectionGroup(IParamConnectionGroup* group, CONNECTION_ATTRIBUTES* a, LONG parameter,
                                   LONG container, LONG category) override {
        if (!group) return E_INVALIDARG;
        // The call is recorded before the result is returned, so an upgrade told to fail is
        // counted too. A null group is refused and leaves no record.
        calls.push_back({group, *a, {parameter, container, category}});
        return result;
    }
};

class LegacyGroups : public TrackAutomation {
protected:
    void SetUp() override {
        TrackAutomation::SetUp();
        maker.owner = &owner;
        automationRelay.to = &maker;
        upgradeRelay.to = &upgrade;
    }
    void TearDown() override {
        // Detached before the base teardown: maker and upgrade are members of this derived fixture
        // and are destroyed before the relays that point at them.
        upgradeRelay.to = nullptr;
        automationRelay.to = nullptr;
        TrackAutomation::TearDown();
    }
    // The groups made from index first on took the upgrade with the parameter attributes of
    // volume, pan and mute (number "any") and nothing else of the record.
    void ExpectUpgraded(size_t first) {
        // Exactly three calls are expected, so calls must have been cleared since the last round.
        // The pairing is by position: call i belongs to the group at first + i.
        ASSERT_EQ(3u, upgrade.calls.size());
        const GUID* types[] = {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE};
        for (size_t i = 0; i < 3; ++i) {
            const RecordingUpgrade::Call& c = upgrade.calls[i];
            EXPECT_EQ(static_cast<IParamConnectionGroup*>(doc.created[first + i]), c.group);
            EXPECT_EQ(*types[i], c.attributes.guidParameterType);
            EXPECT_EQ(kAnyParamNumber, c.attributes.dwParameterNum);
            EXPECT_EQ(kNoContainerHandle, c.attributes.nContainerNum);
            for (const GUID* g : {&c.attributes.guidTypeID, &c.attributes.guidContainerID, &c.attributes.guidContainerGUID,
                                  &c.attributes.guidCategoryID, &c.attributes.guidCategoryClsid})
                EXPECT_EQ(GUID_NULL, *g);
            // Parameter on, container and category off: the switches match the record, in which
            // the type and number are the only fields filled in.
            EXPECT_EQ((std::vector<LONG>{1, 0, 0}), c.switches);
        }
    }
    ConnectionMaker maker;
    RecordingUpgrade upgrade;
};

}  // namespace

// Builds 10.0 to 10.4 kept the groups of an audio track's volume, pan and mute in an older form:
// as the connections are made, each group takes its connection's parameter attributes again.
TEST_F(LegacyGroups, GroupsOfBuilds10_0To10_4AreUpgradedAsTheConnectionsAreMade) {
    // The rows bracket the range: 10.0 and 10.4 are inside, 10.5 is just outside, and a lower
    // major, a higher major and an empty version get no upgrade.
    const struct {
        const char16_t* version;
        bool upgraded;
    } rows[] = {{u"10.0.0.100", true}, {u"10.4.2.9", true},  {u"10.5.0.269", false},
                {u"9.1.0.50", false},  {u"11.0.0.0", false}, {u"", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(CStringA(r.version).GetString());
        seq->SetSavedByVersion(r.version);
        upgrade.calls.clear();
        // The document keeps adding groups across the rows, so the index where this row's groups
        // begin is taken before the connections are made.
        const size_t first = doc.created.size();
        ASSERT_EQ(S_OK, track->CreateAudioConnections());
        if (r.upgraded) ExpectUpgraded(first);
        else EXPECT_TRUE(upgrade.calls.empty());
        // Without this teardown the next row would find existing connections, and
        // CreateAudioConnections would answer S_FALSE, not S_OK.
        track->ReleaseConnections(FALSE);
    }

    // A failing upgrade ends the chain: pan and mute join no group. Without the effects code the
    // old groups cannot be upgraded at all.
    seq->SetSavedByVersion(u"10.2.0.147");
    upgrade.calls.clear();
    upgrade.result = E_FAIL;
    // The failure comes with the volume group: one upgrade call and one new group, so the count
    // rises by 1 and not by 3, and the upgrade's E_FAIL is what the track returns.
    const size_t before = doc.created.size();
    EXPECT_EQ(E_FAIL, track->CreateAudioConnections());
    EXPECT_EQ(1u, upgrade.calls.size());
    EXPECT_EQ(before + 1, doc.created.size());
    track->ReleaseConnections(FALSE);
    upgradeRelay.to = nullptr;
    // The project still claims version 10.2, so an upgrade is needed, and the detached relay's
    // E_NOTIMPL becomes the result.
    EXPECT_EQ(E_NOTIMPL, track->CreateAudioConnections());
    track->ReleaseConnections(FALSE);
}

// An audio track read from a 10.x file has its groups upgraded once the loader makes its
// connections after the read, not while it reads.
TEST_F(LegacyGroups, AnAudioTrackOfABuild10FileIsUpgradedAfterTheLoad) {
    seq->SetLive(TRUE);
    // Set before either track is created and kept on through the read, so no connections, and
    // hence no upgrades, are made until the load is declared finished.
    seq->SetBeingLoaded(TRUE);
    CTrack* source = CTrack::Create(seq, 4, -1, 0);
    ASSERT_NE(nullptr, source);
    const persistbytes::Bytes bytes = persistbytes::Saved(*source);
    seq->SetSavedByVersion(u"10.3.0.120");
    // Created with 0 where the source track has -1, so being an audio track after the read comes
    // from the loaded bytes. The version is not in those bytes; it is set on the project.
    CTrack* loaded = CTrack::Create(seq, 5, 0, 0);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(S_OK, persistbytes::LoadFrom(*loaded, bytes));
    EXPECT_TRUE(loaded->IsAudioTrack());
    EXPECT_TRUE(upgrade.calls.empty());

    seq->SetBeingLoaded(FALSE);
    const size_t first = doc.created.size();
    // This is the step that makes the connections once loading has ended, and the three upgrades
    // happen within it.
    EXPECT_EQ(S_OK, loaded->SyncConnections());
    ExpectUpgraded(first);
    seq->SetLive(FALSE);
    loaded->SyncConnections();
}

namespace {

// A MIDI parameter connection that records its settings; its group is the one the document has
// for its parameter, or a group of its own.
struct FakeMidiConnection final : CTrackMidiOutConnection {
// Stands in for the interface methods that these tests do not need; each one it declares answers
// E_NOTIMPL. It is undefined again below the class's interface part.
#define UNUSED_CALL(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }
    ULONG refs = 1;
    GUID type = GUID_NULL, connType = GUID_NULL, container = GUID_NULL, category = GUID_NULL;
    DWORD number = 0;
    LONG containerNumber = 0;
    LONG kind = -1;
    // -1 means the setter was never called. The setters take a WORD, so a real setting is never
    // negative.
    LONG controller = -1, first = -1, second = -1, channel = -1;
    // Starts as TRUE so that a test can see the track clear it.
    BOOL pending = TRUE, locked = FALSE;
    int binds = 0;
    IParamConnectionGroup* group = nullptr;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --refs;
        // The object deletes itself, so it has to come from new, and a plain pointer to it is
        // valid only while someone holds a reference.
        if (n == 0) delete this;
        return n;
    }
    UNUSED_CALL(GetID, GUID*)
    UNUSED_CALL(SetID, GUID*)
    UNUSED_CALL(GetName, LPWSTR*)
    UNUSED_CALL(SetName, LPWSTR)
    UNUSED_CALL(GetConnectionType, GUID*)
    STDMETHOD(SetConnectionType)(GUID* t) override { return locked ? (connType = *t, S_OK) : E_UNEXPECTED; }
    UNUSED_CALL(GetContainerAttributes, GUID*, LONG*, GUID*)
    UNUSED_CALL(GetContainerAttributesWithHandle, GUID*, LONG*, LONG*, GUID*)
    STDMETHOD(SetContainerAttributes)(GUID* c, LONG n, GUID*) override {
        container = *c;
        containerNumber = n;
        return S_OK;
    }
    UNUSED_CALL(GetCategoryAttributes, GUID*, GUID*)
    STDMETHOD(SetCategoryAttributes)(GUID* c, GUID*) override {
        category = *c;
        return S_OK;
    }
    STDMETHOD(GetParameterAttributes)(GUID* t, DWORD* n) override {
        *t = type;
        *n = number;
        return S_OK;
    }
    UNUSED_CALL(GetParameterName, LPWSTR*)
    STDMETHOD(SetParameterAttributes)(GUID* t, DWORD n) override {
        type = *t;
        number = n;
        return S_OK;
    }
    UNUSED_CALL(SetParameterName, LPWSTR)
    STDMETHOD(Lock)(BOOL on) override {
        locked = on;
        return S_OK;
    }
    STDMETHOD(BindToConnectionGroup)() override {
        ++binds;
        return S_OK;
    }
    UNUSED_CALL(GetNeutralValue, double*)
    UNUSED_CALL(SetNeutralValue, double)
    UNUSED_CALL(SetInitialOffset, double)
    UNUSED_CALL(GetCurrentValue, double*)
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup** g) override {
        *g = group;
        // The group is returned with a reference for the caller; without a group the answer is
        // S_FALSE and a null pointer.
        if (group) group->AddRef();
        return group ? S_OK : S_FALSE;
    }
    UNUSED_CALL(SetConnectionGroup, IParamConnectionGroup*)
    UNUSED_CALL(GetParamInfo, _MP_PARAMINFO*)
    UNUSED_CALL(OnAdvise, IParamConnection*)
    UNUSED_CALL(OnUnadvise, IParamConnection*)
    UNUSED_CALL(OnNotify, double)
    UNUSED_CALL(OnReset)
    UNUSED_CALL(OnAddEnvelope, DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG)
    UNUSED_CALL(OnFlushEnvelope, LONGLONG, LONGLONG)
    UNUSED_CALL(OnInitRecord)
    UNUSED_CALL(OnEndRecord)
    UNUSED_CALL(OnPunchIn, LONGLONG, PUNCH_TYPE)
    UNUSED_CALL(OnPunchOut, LONGLONG, PUNCH_TYPE)
    UNUSED_CALL(OnModeChange, LONG)
    UNUSED_CALL(OnEnableGroup, BOOL)
    UNUSED_CALL(OnEnableRecord, BOOL)
    UNUSED_CALL(OnGangAdvise, IParamConnectionGroup*, IParamGang*)
    UNUSED_CALL(OnGangUnadvise, IParamConnectionGroup*, IParamGang*)
    UNUSED_CALL(IsEqualDoc, IUnknown*)
    UNUSED_CALL(IsOffsetable)
#undef UNUSED_CALL
    HRESULT SetMessageKind(LONG k) override { return kind = k, S_OK; }
    HRESULT SetControllerNumber(WORD n) override { return controller = n, S_OK; }
    HRESULT SetFirstParamNumber(WORD n) override { return first = n, S_OK; }
    HRESULT SetSecondParamNumber(WORD n) override { return second = n, S_OK; }
    HRESULT SetChannel(WORD c) override { return channel = c, S_OK; }
    void SetPendingRemoval(BOOL on) override { pending = on; }
    BOOL IsPendingRemoval() override { return pending; }
};

// A holder with its two lists, matching by the connections' parameter attributes.
class MidiListHolder : public FakeHolder {
public:
    using FakeHolder::FakeHolder;
    // The lists own one reference per entry, which is given back here for the connections not
    // removed earlier.
    ~MidiListHolder() override {
        for (auto& l : lists)
            for (IParamConnection* c : l) c->Release();
    }
    std::vector<IParamConnection*> lists[2];
    std::vector<DWORD> played;
    HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) override {
        *out = nullptr;
        for (IParamConnection* c : lists[list]) {
            GUID t;
            DWORD n = 0;
            c->GetParameterAttributes(&t, &n);
            // Both type and number have to match exactly; the wildcard number gets no special
            // treatment. The number includes the channel, so controller 10 on channel 0 and on
            // channel 1 are different entries.
            if (t == *type && n == number) {
                (*out = c)->AddRef();
                return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT AddConnection(CTrackMidiOutConnection* c) override {
        // The list takes its own reference, separate from the one the creator received. New
        // connections go to list 0; list 1 is filled directly by a test.
        c->AddRef();
        lists[0].push_back(c);
        return S_OK;
    }
    HRESULT RemoveConnection(LONG list, IParamConnection* c) override {
        auto& l = lists[list];
        auto it = std::find(l.begin(), l.end(), c);
        if (it == l.end()) return E_INVALIDARG;
        // The entry is erased first because the Release after it may delete the connection.
        l.erase(it);
        c->Release();
        return S_OK;
    }
    LONG PlayConnectionEvents(DWORD a, DWORD, DWORD, DWORD, DWORD e) override {
        // Keeps the first argument and returns the last, so a test can check both ends of the call
        // with one set of numbers.
        played.push_back(a);
        return static_cast<LONG>(e);
    }
};

struct MidiHolderLink : FakeTrackLink {
    MidiListHolder* holder = nullptr;
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return holder = new MidiListHolder(&alive); }
};

struct MidiConnectionMaker final : ITrackAutomationLink {
    // Pointers for inspection that hold no references: the one created with each connection goes
    // to the caller through out.
    std::vector<FakeMidiConnection*> made;
    RelayGroup* group = nullptr;  // given to each new connection
    HRESULT CreateTrackParamConnection(LPCWSTR, double, LONG, const GUID*, LPCWSTR, DWORD, IUnknown*,
                                       IParamConnection**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateMidiOutConnection(CSeq*, const GUID&, CTrackMidiOutConnection** out) override {
        auto* c = new FakeMidiConnection;
        c->group = group;
        made.push_back(c);
        *out = c;
        return S_OK;
    }
};

class MidiConnections : public TrackAutomation {
protected:
    void SetUp() override {
        // The holder link is registered ahead of the base setup, while the maker is attached after
        // it, because connections are made only when a test asks for them.
        projectServices.trackLink = &holderLink;
        TrackAutomation::SetUp();
        automationRelay.to = &maker;
        maker.group = &group;
        // The holder comes with the system track here; the connections are a MIDI track's, so
        // the test track plays through the same holder once it is taken over.
        midi = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);
        ASSERT_NE(holderLink.holder, nullptr);
        midi->SetSystemTrack(FALSE);
    }
    void TearDown() override {
        automationRelay.to = nullptr;
        TrackAutomation::TearDown();
    }
    MidiHolderLink holderLink;
    MidiConnectionMaker maker;
    RelayGroup group;
    CTrack* midi = nullptr;
};

}  // namespace

// The connection takes the track's container, category and MIDI settings by type; a second add
// only binds it again.
TEST_F(MidiConnections, AddSetsTheMessageByType) {
    // The number packs two things: the top byte is the channel and the low part is the controller.
    // 0x02000007 is thus controller 7 on channel 2, as checked below.
    ASSERT_EQ(S_OK, midi->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 0x02000007));
    ASSERT_EQ(1u, maker.made.size());
    FakeMidiConnection* c = maker.made[0];
    EXPECT_EQ(CONN_TYPE_TRACK_MIDI, c->connType);
    EXPECT_EQ(CONTAINER_TRACK, c->container);
    EXPECT_EQ(midi->GetId(), c->containerNumber);
    EXPECT_EQ(CATEGORY_TRACK, c->category);
    EXPECT_FALSE(c->locked);
    EXPECT_EQ(0, c->kind);
    EXPECT_EQ(7, c->controller);
    EXPECT_EQ(2, c->channel);
    EXPECT_FALSE(c->pending);
    EXPECT_EQ(1, c->binds);

    // Marked for removal by hand to show that a repeated add takes the mark off. It finds the
    // existing connection, so made stays at 1 while binds goes to 2.
    c->pending = TRUE;
    EXPECT_EQ(S_OK, midi->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 0x02000007));
    EXPECT_EQ(1u, maker.made.size());
    EXPECT_FALSE(c->pending);
    EXPECT_EQ(2, c->binds);

    struct Case {
        const GUID* type;
        DWORD number;
        LONG kind, controller, first, second, channel;
    } cases[] = {
        {&PARAM_TYPE_MIDI_1, 0x0F000123, 1, -1, 0x123, -1, 15},
        {&PARAM_TYPE_MIDI_2, 0x00000042, 2, -1, -1, 0x42, 0},
        {&PARAM_TYPE_MIDI_6, 0x03000000, 6, -1, -1, -1, 3},
        {&PARAM_TYPE_MIDI_9, 0x01000000, 9, -1, -1, -1, 1},
        {&PARAM_TYPE_KEY_OFFSET, 0x00000000, -1, -1, -1, -1, 0},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(S_OK, midi->AddMidiParamConnection(k.type, k.number));
        FakeMidiConnection* m = maker.made.back();
        EXPECT_EQ(k.kind, m->kind);
        EXPECT_EQ(k.controller, m->controller);
        EXPECT_EQ(k.first, m->first);
        EXPECT_EQ(k.second, m->second);
        EXPECT_EQ(k.channel, m->channel);
    }
    for (const GUID* t : {&PARAM_TYPE_MUTE, &PARAM_TYPE_NO_MIDI, &PARAM_TYPE_VEL_OFFSET})
        EXPECT_EQ(S_FALSE, midi->AddMidiParamConnection(t, 1));
    // One connection from the controller at the start and five from the table; the refused types
    // have added nothing.
    EXPECT_EQ(6u, maker.made.size());
    midi->GetStrip().SetOutputRaw(-1);  // an audio track has none
    EXPECT_EQ(S_FALSE, midi->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 11));
}

// Volume, pan and the two sends on channel 0 stay; on another channel they go, from both lists.
TEST_F(MidiConnections, RemoveKeepsTheFourControllers) {
    ASSERT_EQ(S_OK, midi->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 10));
    ASSERT_EQ(S_OK, midi->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 0x0100000A));
    // The number 10 is pan on channel 0, so it stays. 0x0100000A is the same controller on channel
    // 1 and is removed, so the decision looks at the whole number and not just its low part.
    EXPECT_EQ(S_FALSE, midi->RemoveMidiParamConnection(&PARAM_TYPE_CONTROLLER, 10));
    EXPECT_EQ(2u, holderLink.holder->lists[0].size());
    EXPECT_EQ(S_OK, midi->RemoveMidiParamConnection(&PARAM_TYPE_CONTROLLER, 0x0100000A));
    EXPECT_EQ(1u, holderLink.holder->lists[0].size());
    // A single entry: the removed connection left its group, and the one that was kept did not.
    EXPECT_EQ(group.log, (std::vector<std::string>{"Unadvise"}));

    auto* second = new FakeMidiConnection;
    GUID t = PARAM_TYPE_MIDI_1;
    second->SetParameterAttributes(&t, 5);
    // Placed in the list without an extra reference: the one from new passes to the list, and the
    // removal below gives it back.
    holderLink.holder->lists[1].push_back(second);
    EXPECT_EQ(S_OK, midi->RemoveMidiParamConnection(&PARAM_TYPE_MIDI_1, 5));
    EXPECT_TRUE(holderLink.holder->lists[1].empty());
    EXPECT_EQ(S_FALSE, midi->RemoveMidiParamConnection(&PARAM_TYPE_NO_MIDI, 5));
}

TEST_F(MidiConnections, EventsGoToTheHolder) {
    // The holder returns its last argument, so the 9 shows that its result comes back through the
    // track, and the recorded 4 shows that the first argument arrived.
    EXPECT_EQ(9, midi->EmitConnectionEvents(4, 0, 0, 0, 9));
    EXPECT_EQ(holderLink.holder->played, std::vector<DWORD>{4});
    EXPECT_EQ(1, track->EmitHolderEvents(1, 2, 3, 4, 5));  // no holder
}

// The audio connections carry their types' names from the server's registry of named GUIDs; a
// type it does not know (or no registry) gives no name and leaves the text as it was.
TEST_F(TrackAutomation, ConnectionsAreNamedByType) {
    CString name(u"kept");
    // This has to run before RegisteredServer is constructed, as that object is what brings the
    // registry into being.
    EXPECT_TRUE(FAILED(LookupGuidName(&PARAM_TYPE_VOLUME, &name)));  // no registry
    EXPECT_EQ(name, CString(u"kept"));

    RegisteredServer server;
    ASSERT_EQ(S_OK, server.registered);
    EXPECT_EQ(S_OK, LookupGuidName(&PARAM_TYPE_VOLUME, &name));
    EXPECT_EQ(name, CString(u"Volume"));
    const GUID unknown = {0x6C1F2E44, 0x0B5D, 0x4A7E, {0x91, 0x3C, 0x2D, 0x55, 0x08, 0x7A, 0x14, 0xE9}};
    EXPECT_EQ(E_FAIL, LookupGuidName(&unknown, &name));
    // The text still holds the result of the earlier successful lookup, so a failed one neither
    // clears nor changes it.
    EXPECT_EQ(name, CString(u"Volume"));

    ConnectionMaker maker;
    maker.owner = &owner;
    automationRelay.to = &maker;
    EXPECT_EQ(S_OK, track->CreateAudioConnections());
    EXPECT_EQ(maker.typeNames, (std::vector<std::u16string>{u"Volume", u"Pan", u"Mute"}));
    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    // The maker is a local, so the relay lets go of it before the test returns.
    automationRelay.to = nullptr;
    // Every lookup let its registry go: only the server's cached collection is left.
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}
