#include <gtest/gtest.h>

#include <map>
#include <string>
#include <memory>
#include <vector>

#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/TrackFixture.h"

namespace {

struct QuietOwner final : CPCEDescendent {
    STDMETHOD(OnAdvise)(IParamConnectionGroup*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnectionGroup*) override { return S_OK; }
    STDMETHOD(OnNotify)(double) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(GetValueAt)(LONGLONG*, double*) override { return S_OK; }
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    STDMETHOD(GetEnvelope)(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, DWORD) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, DWORD) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, DWORD) override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IUnknown*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IUnknown*) override { return S_OK; }
};

struct AutomationEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

// The document's group collection as the track sees it: forwards to the fake document and
// records each search.
struct SearchSpy final : IParamConnectionGroups {
    FakeDoc* doc = nullptr;
    int searches = 0;
    GUID lastContainer = GUID_NULL;
    LONG lastContainerNumber = 0;
    DWORD lastNumber = 0;
    GUID lastParamType = GUID_NULL;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid != IID_IParamConnectionGroups) return doc->QueryInterface(riid, out);
        *out = this;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(FindByAttribute)(const GUID* a, const GUID* container, LONG number, const GUID* b, const GUID* c,
                               const GUID* d, const GUID* type, DWORD n, LPCWSTR name, IEnumParamConnectionGroups** out,
                               ULONG* count) override {
        ++searches;
        lastContainer = *container;
        lastContainerNumber = number;
        lastNumber = n;
        lastParamType = *type;
        return doc->FindByAttribute(a, container, number, b, c, d, type, n, name, out, count);
    }
    STDMETHOD(FindConnectionsByAttribute)(const GUID*, const GUID*, LONG, const GUID*, const GUID*, const GUID*,
                                          const GUID*, DWORD, LPCWSTR, IEnumParamConnections**, ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Create)(GUID* id, LPWSTR name, IParamConnectionGroup** out) override { return doc->Create(id, name, out); }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) override { return doc->EnumOffsetable(out); }
    STDMETHOD(GetOffsetModeCount)(DWORD* n) override { return doc->GetOffsetModeCount(n); }
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override { return doc->GetDefaultOffsetMode(mode); }
};

class TrackAutomation : public TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        spy.doc = &doc;
        engine.doc = &spy;
        SetProjectEngineObjects(&engine);
    }
    void TearDown() override {
        SetProjectEngineObjects(nullptr);
        TrackFixture::TearDown();
    }
    // A group holding n placeholder members (never called).
    FakeGroup* Group(int members) {
        auto* g = new FakeGroup;
        owned.emplace_back(g);
        for (int i = 0; i < members; ++i) g->members.push_back(nullptr);
        return g;
    }
    CParamConnectionEnvelope* Connection(const GUID& type) {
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
    QuietOwner owner;
    std::vector<std::unique_ptr<FakeGroup>> owned;
};

struct Remembered {
    double value = -9, offset = -9;
    DWORD flag = 99;
};

Remembered Get(CTrack* t, const GUID& type, DWORD number) {
    Remembered r;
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

    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, 7, 0.7, 0.0, 2));
    EXPECT_EQ(S_OK, track->SetRememberedValue(&PARAM_TYPE_PAN, 5, 0.5, 0.1, 3));
    EXPECT_EQ(-9, Get(track, PARAM_TYPE_PAN, 6).value);        // the wildcard went with the first numbered entry
    EXPECT_EQ(0.5, Get(track, PARAM_TYPE_PAN, kAnyParamNumber).value);  // first entry of the type
    const Remembered seven = Get(track, PARAM_TYPE_PAN, 7);
    EXPECT_EQ(0.7, seven.value);
    EXPECT_EQ(0.0, seven.offset);
    EXPECT_EQ(2u, seven.flag);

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
    EXPECT_EQ(1u, a->refs);
    EXPECT_EQ(2u, shared->refs);
    EXPECT_EQ(1u, c->refs);
    EXPECT_EQ(S_OK, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(1, spy.searches);
    found->Release();

    doc.existing = {a, c};
    found = nullptr;
    EXPECT_EQ(S_OK, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(c, found);
    EXPECT_EQ(1u, a->refs);
    found->Release();

    doc.existing.clear();
    found = nullptr;
    EXPECT_EQ(S_FALSE, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(nullptr, found);

    SetProjectEngineObjects(nullptr);
    EXPECT_EQ(E_FAIL, track->FindParamGroup(&found, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, track->FindParamGroup(nullptr, &PARAM_TYPE_CONTROLLER, 7, nullptr, nullptr));
}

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
    EXPECT_EQ(4u, g->refs);
    first->Release();
    again->Release();

    doc.existing.clear();
    EXPECT_EQ(nullptr, track->GetVelocityOffsetGroup());
    EXPECT_EQ(PARAM_TYPE_VEL_OFFSET, spy.lastParamType);
    EXPECT_EQ(nullptr, track->GetVelocityOffsetGroup());  // nothing found is looked up again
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
    ASSERT_EQ(S_OK, vg->Advise(volume));
    ASSERT_EQ(S_OK, pg->Advise(pan));
    track->AdoptAudioConnections(volume, pan, nullptr);
    EXPECT_TRUE(track->AreConnectionsCreated());
    EXPECT_EQ(vg, track->GetAudioVolumeGroup());
    EXPECT_EQ(pg, track->GetAudioPanGroup());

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
    volume->Release();
    pan->Release();
}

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
    std::map<DWORD, IParamConnection*> controllers;
    IParamConnection* mute = nullptr;
    HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) override {
        *out = nullptr;
        if (list != 0 || *type != PARAM_TYPE_CONTROLLER) return S_FALSE;
        auto it = controllers.find(number);
        if (it == controllers.end()) return S_FALSE;
        *out = it->second;
        (*out)->AddRef();
        return S_OK;
    }
    IParamConnection* GetTrackMuteConnection() override { return mute; }
};

struct ListHolderLink : FakeTrackLink {
    ListHolder* holder = nullptr;
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return holder = new ListHolder(&alive); }
};

class TrackParamGroups : public TrackAutomation {
protected:
    void SetUp() override {
        TrackAutomation::SetUp();
        SetTrackLink(&listLink);
        midi = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);  // the one track with a holder before it goes live
        ASSERT_NE(midi, nullptr);
        ASSERT_NE(listLink.holder, nullptr);
    }
    void TearDown() override {
        for (auto* c : made) c->Release();
        TrackAutomation::TearDown();
    }
    // A controller connection in a group of its own.
    FakeGroup* Controller(DWORD number) {
        CParamConnectionEnvelope* c = Connection(PARAM_TYPE_CONTROLLER);
        made.push_back(c);
        FakeGroup* g = Group(0);
        g->Advise(c);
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
    EXPECT_EQ(S_FALSE, midi->EnableMidiParamGroup(10));
    EXPECT_EQ(nullptr, midi->GetMidiParamGroup(10));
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
    EXPECT_EQ(E_FAIL, track->GetParamGroup(21, 1, &g));
    EXPECT_EQ(E_FAIL, track->GetParamGroup(2, 0, &g));
    EXPECT_EQ(S_OK, track->ReleaseConnections(TRUE));  // no gang to leave
    EXPECT_TRUE(vg->members.empty());
    volume->Release();
}

namespace {

// Makes track audio connections as the remote-control side does.
struct ConnectionMaker final : ITrackAutomationLink {
    QuietOwner* owner = nullptr;
    BOOL loading = FALSE;
    int made = 0;
    HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG containerNumber, const GUID* type,
                                       DWORD number, IUnknown* doc, IParamConnection** out) override {
        EXPECT_EQ(std::u16string(u"_ctrack_connection_"), std::u16string(name));
        CParamConnectionEnvelope* c = nullptr;
        const HRESULT hr = CreateEnvelopeConnection(&c, doc, owner, nullptr);
        if (FAILED(hr)) return hr;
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
    BOOL IsProjectBeingLoaded(CSeq*) override { return loading; }
};

}  // namespace

// Made once; torn down and made again, the new groups take the old groups' offsets.
TEST_F(TrackAutomation, AudioConnectionsComeBackWithTheirOffsets) {
    ConnectionMaker maker;
    maker.owner = &owner;
    EXPECT_EQ(E_NOTIMPL, track->CreateAudioConnections());
    SetTrackAutomationLink(&maker);
    maker.loading = TRUE;
    EXPECT_EQ(S_FALSE, track->CreateAudioConnections());
    EXPECT_EQ(0, maker.made);
    maker.loading = FALSE;

    EXPECT_EQ(S_OK, track->CreateAudioConnections());
    EXPECT_EQ(3, maker.made);
    EXPECT_EQ(S_FALSE, track->CreateAudioConnections());
    EXPECT_EQ(3, maker.made);
    ASSERT_EQ(3u, doc.created.size());
    EXPECT_DOUBLE_EQ(0.7952755905511811, doc.created[0]->offset);  // volume
    EXPECT_DOUBLE_EQ(0.5, doc.created[1]->offset);                 // pan

    doc.created[0]->offset = 0.9;
    doc.created[1]->offset = 0.1;
    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    EXPECT_EQ(nullptr, track->GetAudioVolumeGroup());
    EXPECT_EQ(S_OK, track->CreateAudioConnections());
    ASSERT_EQ(6u, doc.created.size());
    EXPECT_EQ(0.9, doc.created[3]->offset);
    EXPECT_EQ(0.1, doc.created[4]->offset);
    EXPECT_EQ(doc.created[3], track->GetAudioVolumeGroup());
    EXPECT_EQ(nullptr, track->GetMuteGroup());  // not an audio track: the holder's mute connection

    EXPECT_EQ(S_OK, track->ReleaseConnections(FALSE));
    SetTrackAutomationLink(nullptr);
}
