// A real automation document whose groups hold the model's own envelope connections.
#pragma once

#include <vector>

#include "automation/AutomationDoc.h"
#include "automation/DocClose.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/EnvelopeParamConnection.h"
#include "model/GroupSearch.h"
#include "platform/com/ComPtr.h"
#include "tests/automation/AutomationFakes.h"

namespace reparenttest {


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
    // A count of 0 with S_OK reports an envelope without segments; the segment pointer is left
    // untouched, so only the count may be relied on.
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

// These are references, not copies, so &kVolume is the address of the model's own constant and can
// stand in a table of GUID pointers.
inline const GUID& kVolume = PARAM_TYPE_VOLUME;
inline const GUID& kSendLevel = kSendParamTypes[0];
inline const GUID& kSendPan = kSendParamTypes[1];

// Members are destroyed in reverse order, so time and owner, declared before doc, outlive the
// fixture's references to the document and its groups.
struct Doc {
    fwauto::test::FakeTimeServer time;
    QuietOwner owner;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    // Holds one reference to each connection made by Connection(), released in the destructor.
    // Pointers handed out to tests are borrowed and end with the Doc.
    std::vector<CParamConnectionEnvelope*> connections;
    // Belongs to no group between moves; a reparent uses it to carry groups that have no
    // connection. It is also in connections, so it needs no release of its own.
    CParamConnectionEnvelope* holding = nullptr;

    Doc() {
        EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)));
        doc->SetTimeServer(&time);
        doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
        // Must come after doc is created, because Connection() passes the document on.
        holding = Connection();
    }
    // Connections leave their groups first, then the groups interface is dropped, and only then is
    // the document closed. The doc member still holds its reference during Close and lets go after
    // this body.
    ~Doc() {
        for (CParamConnectionEnvelope* c : connections) {
            ComPtr<IParamConnectionGroup> g;
            // A connection without a group, such as holding or one detached by Bare, answers
            // S_FALSE and is only released.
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
        return GroupIn(CATID_Track, number, type, param, made);
    }
    // The same under another container category.
    ComPtr<IParamConnectionGroup> GroupIn(const GUID& containerCategory, LONG number, const GUID& type, DWORD param,
                                          CParamConnectionEnvelope** made = nullptr) {
        CParamConnectionEnvelope* c = Connection();
        GUID conn = CONN_TYPE_TRACK_AUDIO, container = containerCategory, p = type, category = CATEGORY_TRACK,
             clsid = GUID_NULL;
        // All attributes are set between Lock(TRUE) and Lock(FALSE), and before Advise, since the
        // new group takes its address from this connection.
        EXPECT_EQ(S_OK, c->Lock(TRUE));
        EXPECT_EQ(S_OK, c->SetConnectionType(&conn));
        EXPECT_EQ(S_OK, c->SetContainerAttributes(&container, number, nullptr));
        EXPECT_EQ(S_OK, c->SetCategoryAttributes(&category, &clsid));
        EXPECT_EQ(S_OK, c->SetParameterAttributes(&p, param));
        EXPECT_EQ(S_OK, c->Lock(FALSE));
        ComPtr<IParamConnectionGroup> g;
        // Each call creates a new group, even for an address already in use, so two calls with
        // equal arguments do not share one.
        EXPECT_EQ(S_OK, groups->Create(nullptr, nullptr, &g));
        EXPECT_EQ(S_OK, g->Advise(c));
        // The pointer is borrowed: connections keeps the reference.
        if (made) *made = c;
        return g;
    }
    // A group that keeps its attributes but has no connection (as a file leaves it before the
    // engine's connections come).
    ComPtr<IParamConnectionGroup> Bare(LONG number, const GUID& type, DWORD param) {
        CParamConnectionEnvelope* c = nullptr;
        ComPtr<IParamConnectionGroup> g = Group(number, type, param, &c);
        // Keeping the group and its attributes lets At still find it by container and parameter
        // although Members gives 0. The detached connection stays in connections until teardown.
        EXPECT_EQ(S_OK, g->UnadviseEx(c, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP | UNADVISE_KEEP_ATTRIBUTES)));
        return g;
    }
    // The groups at a container and parameter, in no order.
    std::vector<IParamConnectionGroup*> At(const GUID& category, LONG number, const GUID& type = GUID_NULL,
                                           DWORD param = kAnyParamNumber) {
        // GUID_NULL and kAnyParamNumber act as wildcards: At(CATID_Track, 3) finds every group of
        // container 3, while At(CATID_Track, 17, kSendLevel, 41) finds only that send. A failed
        // search also gives an empty list.
        std::vector<IParamConnectionGroup*> out;
        ComPtr<IEnumParamConnectionGroups> e;
        ULONG count = 0;
        if (FAILED(FindGroupsByAttribute(groups.Get(), &GUID_NULL, &category, number, &GUID_NULL, &GUID_NULL, &GUID_NULL,
                                         &type, param, nullptr, &e, &count)) || !e)
            return out;
        IParamConnectionGroup* g = nullptr;
        while (e->Next(1, &g, nullptr) == S_OK) {
            // The stored pointers own nothing; they serve for comparison with a test's own group
            // pointers while the document lives.
            out.push_back(g);
            g->Release();  // the document keeps it
        }
        return out;
    }
};

inline ULONG Members(IParamConnectionGroup* g) {
    // The start value 99 matches no count the tests expect, so a call that leaves it unset shows
    // up as a mismatch.
    ULONG n = 99;
    g->GetConnectionCount(&n);
    return n;
}

inline LONG ContainerOf(IParamConnection* c) {
    GUID category = GUID_NULL, id = GUID_NULL;
    int number = 0;
    // The category and id are fetched only because the call returns all three; a move to another
    // category with the same number is not visible in the result.
    c->GetContainerAttributes(&category, &number, &id);
    return number;
}

}  // namespace reparenttest
