// Moving automation groups between containers, on a real automation document with the model's
// own envelope connections in its groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/AutomationDoc.h"
#include "automation/DocClose.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/EnvelopeParamConnection.h"
#include "model/GroupSearch.h"
#include "platform/com/ComPtr.h"
#include "tests/automation/AutomationFakes.h"

namespace {

using fwauto::CAutomationDoc;
using fwauto::IAutomationDocClose;
using fwauto::IID_IAutomationDocClose;

// The connections' owner: what the group tells them is not looked at here.
struct QuietOwner final : CPCEDescendent {
    STDMETHOD(OnAdvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnNotify)(double) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(GetValueAt)(LONGLONG*, double* v) override {
        *v = 0.0;
        return S_OK;
    }
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    STDMETHOD(GetEnvelope)(LONGLONG, LONGLONG, DWORD* count, _MP_ENVELOPE_SEGMENT**, DWORD) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
};

const GUID& kVolume = PARAM_TYPE_VOLUME;
const GUID& kSendLevel = kSendParamTypes[0];
const GUID& kSendPan = kSendParamTypes[1];

struct Doc {
    fwauto::test::FakeTimeServer time;
    QuietOwner owner;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    std::vector<CParamConnectionEnvelope*> connections;
    CParamConnectionEnvelope* holding = nullptr;

    Doc() {
        EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)));
        doc->SetTimeServer(&time);
        doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
        holding = Connection();
    }
    ~Doc() {
        for (CParamConnectionEnvelope* c : connections) {
            ComPtr<IParamConnectionGroup> g;
            if (c->GetConnectionGroup(&g) == S_OK && g) g->Unadvise(c);
            c->Release();
        }
        groups = nullptr;
        ComPtr<IAutomationDocClose> close;
        if (SUCCEEDED(doc->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close)))) close->Close();
    }
    CParamConnectionEnvelope* Connection() {
        CParamConnectionEnvelope* c = nullptr;
        EXPECT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Get(), &owner, nullptr));
        connections.push_back(c);
        return c;
    }
    // A connection of the track container and parameter, in a group of its own.
    ComPtr<IParamConnectionGroup> Group(LONG number, const GUID& type, DWORD param, CParamConnectionEnvelope** made = nullptr) {
        CParamConnectionEnvelope* c = Connection();
        GUID conn = CONN_TYPE_TRACK_AUDIO, container = CATID_Track, p = type, category = CATEGORY_TRACK, clsid = GUID_NULL;
        EXPECT_EQ(S_OK, c->Lock(TRUE));
        EXPECT_EQ(S_OK, c->SetConnectionType(&conn));
        EXPECT_EQ(S_OK, c->SetContainerAttributes(&container, number, nullptr));
        EXPECT_EQ(S_OK, c->SetCategoryAttributes(&category, &clsid));
        EXPECT_EQ(S_OK, c->SetParameterAttributes(&p, param));
        EXPECT_EQ(S_OK, c->Lock(FALSE));
        ComPtr<IParamConnectionGroup> g;
        EXPECT_EQ(S_OK, groups->Create(nullptr, nullptr, &g));
        EXPECT_EQ(S_OK, g->Advise(c));
        if (made) *made = c;
        return g;
    }
    // A group that keeps its attributes but has no connection (as a file leaves it before the
    // engine's connections come).
    ComPtr<IParamConnectionGroup> Bare(LONG number, const GUID& type, DWORD param) {
        CParamConnectionEnvelope* c = nullptr;
        ComPtr<IParamConnectionGroup> g = Group(number, type, param, &c);
        EXPECT_EQ(S_OK, g->UnadviseEx(c, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP | UNADVISE_KEEP_ATTRIBUTES)));
        return g;
    }
    // The groups at a container and parameter, in no order.
    std::vector<IParamConnectionGroup*> At(const GUID& category, LONG number, const GUID& type = GUID_NULL,
                                           DWORD param = kAnyParamNumber) {
        std::vector<IParamConnectionGroup*> out;
        ComPtr<IEnumParamConnectionGroups> e;
        ULONG count = 0;
        if (FAILED(FindGroupsByAttribute(groups.Get(), &GUID_NULL, &category, number, &GUID_NULL, &GUID_NULL, &GUID_NULL,
                                         &type, param, nullptr, &e, &count)) || !e)
            return out;
        IParamConnectionGroup* g = nullptr;
        while (e->Next(1, &g, nullptr) == S_OK) {
            out.push_back(g);
            g->Release();  // the document keeps it
        }
        return out;
    }
};

ULONG Members(IParamConnectionGroup* g) {
    ULONG n = 99;
    g->GetConnectionCount(&n);
    return n;
}

LONG ContainerOf(IParamConnection* c) {
    GUID category = GUID_NULL, id = GUID_NULL;
    int number = 0;
    c->GetContainerAttributes(&category, &number, &id);
    return number;
}

}  // namespace

// Track positions become track ids in one pass: track A at position 0 has id 1, track B at
// position 1 has id 0, and the track at position 3 has id 17 with two sends whose output streams
// are 40 and 41. Moving one track at a time would carry B's groups into A's container and then
// both on to 1.
TEST(AutomationReparent, PositionsBecomeIdsWithoutTwoTracksMeeting) {
    Doc d;
    CParamConnectionEnvelope *a = nullptr, *b = nullptr, *vol17 = nullptr, *send17 = nullptr;
    ComPtr<IParamConnectionGroup> groupA = d.Group(0, kVolume, 0, &a);
    ComPtr<IParamConnectionGroup> groupB = d.Group(1, kVolume, 0, &b);
    ComPtr<IParamConnectionGroup> volume = d.Group(3, kVolume, 0, &vol17);
    ComPtr<IParamConnectionGroup> send = d.Group(3, kSendLevel, 1, &send17);
    ComPtr<IParamConnectionGroup> sendPan = d.Bare(3, kSendPan, 0);
    ComPtr<IParamConnectionGroup> bareB = d.Bare(1, kSendLevel, 0);
    ComPtr<IParamConnectionGroup> other = d.Group(5, kVolume, 0);  // no track moves from 5

    const ParamRenumbering sends = {{kSendLevel, {{0, 40}, {1, 41}}}, {kSendPan, {{0, 40}, {1, 41}}}};
    const std::vector<ContainerMove> moves = {
        {CATID_Track, 3, CATID_Track, 17, &sends},
        {CATID_Track, 1, CATID_Track, 0, nullptr},
        {CATID_Track, 0, CATID_Track, 1, nullptr},
        {CATID_Track, 2, CATID_Track, 2, nullptr},
    };
    std::vector<HRESULT> results;
    ASSERT_EQ(S_OK, ReparentContainers(d.doc.Get(), d.holding, moves, &results));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK, S_FALSE}), results);

    // A's and B's groups crossed over and stayed apart.
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{groupA.Get()}, d.At(CATID_Track, 1, kVolume));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{groupB.Get()}, d.At(CATID_Track, 0, kVolume));
    EXPECT_EQ(1, ContainerOf(a));
    EXPECT_EQ(0, ContainerOf(b));
    EXPECT_EQ(1u, Members(groupA.Get()));
    EXPECT_EQ(1u, Members(groupB.Get()));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{bareB.Get()}, d.At(CATID_Track, 0, kSendLevel, 0));

    // The track at position 3 is now track 17; its second send is numbered by its stream.
    EXPECT_TRUE(d.At(CATID_Track, 3).empty());
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{volume.Get()}, d.At(CATID_Track, 17, kVolume, 0));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{send.Get()}, d.At(CATID_Track, 17, kSendLevel, 41));
    EXPECT_TRUE(d.At(CATID_Track, 17, kSendLevel, 1).empty());
    GUID type = GUID_NULL;
    DWORD number = 0;
    send17->GetParameterAttributes(&type, &number);
    EXPECT_EQ(41u, number);
    EXPECT_EQ(17, ContainerOf(vol17));
    // The group without a connection moved through the holding connection, which left it again.
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{sendPan.Get()}, d.At(CATID_Track, 17, kSendPan, 40));
    EXPECT_EQ(0u, Members(sendPan.Get()));
    EXPECT_EQ(0u, Members(bareB.Get()));
    ComPtr<IParamConnectionGroup> holdingGroup;
    EXPECT_EQ(S_FALSE, d.holding->GetConnectionGroup(&holdingGroup));

    EXPECT_EQ(std::vector<IParamConnectionGroup*>{other.Get()}, d.At(CATID_Track, 5, kVolume));
}

TEST(AutomationReparent, OneContainerAtATime) {
    Doc d;
    ComPtr<IParamConnectionGroup> g = d.Group(2, kVolume, 0);
    const GUID& track = CATID_Track;
    EXPECT_EQ(E_INVALIDARG, ReparentConnections(nullptr, d.holding, track, 2, track, 9, nullptr));
    EXPECT_EQ(E_INVALIDARG, ReparentConnections(d.doc.Get(), nullptr, track, 2, track, 9, nullptr));
    EXPECT_EQ(E_INVALIDARG, ReparentContainers(d.doc.Get(), nullptr, {}, nullptr));
    // The same container: nothing to do.
    EXPECT_EQ(S_FALSE, ReparentConnections(d.doc.Get(), d.holding, track, 2, track, 2, nullptr));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{g.Get()}, d.At(track, 2));
    // A container with no groups leaves everything as it was.
    EXPECT_EQ(S_OK, ReparentConnections(d.doc.Get(), d.holding, track, 7, track, 8, nullptr));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{g.Get()}, d.At(track, 2));
    // Into another category (legacy aux to bus).
    ComPtr<IParamConnectionGroup> aux;
    {
        CParamConnectionEnvelope* c = d.Connection();
        GUID conn = CONN_TYPE_TRACK_AUDIO, container = CATID_LegacyAux, p = kVolume, category = CATEGORY_TRACK;
        GUID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, c->Lock(TRUE));
        c->SetConnectionType(&conn);
        c->SetContainerAttributes(&container, 1, nullptr);
        c->SetCategoryAttributes(&category, &clsid);
        c->SetParameterAttributes(&p, kAnyParamNumber);
        ASSERT_EQ(S_OK, c->Lock(FALSE));
        ASSERT_EQ(S_OK, d.groups->Create(nullptr, nullptr, &aux));
        ASSERT_EQ(S_OK, aux->Advise(c));
    }
    EXPECT_EQ(S_OK, ReparentConnections(d.doc.Get(), d.holding, CATID_LegacyAux, 1, CATID_Bus, 12, nullptr));
    EXPECT_TRUE(d.At(CATID_LegacyAux, 1).empty());
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{aux.Get()}, d.At(CATID_Bus, 12));
}
