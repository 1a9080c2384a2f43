/*
 * Runs a real envelope connection against a fake document, fake groups and an owner that writes
 * down the callbacks it gets. A connection registers with the document when it is created, takes
 * its attributes between Lock(TRUE) and Lock(FALSE), and then joins a group that the document
 * finds or creates. From there notifications and envelope questions pass through the connection to
 * its owner. Reference counts and the document's list of registered connections show at the end of
 * a test that nothing is still held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/EnvelopeParamConnection.h"
#include "tests/model/FakeAutomation.h"

namespace {

// The owner behind a connection. It keeps the names of its callbacks in order of arrival, so a
// test can compare the whole sequence and not just the last call.
struct FakeOwner final : CPCEDescendent {
    std::vector<std::string> calls;
    HRESULT Note(const char* name) {
        calls.push_back(name);
        return S_OK;
    }
    STDMETHOD(OnAdvise)(IParamConnection* ) override { return Note("OnAdvise"); }
    STDMETHOD(OnUnadvise)(IParamConnection* ) override { return Note("OnUnadvise"); }
    STDMETHOD(OnNotify)(double) override { return Note("OnNotify"); }
    STDMETHOD(OnReset)() override { return Note("OnReset"); }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return Note("OnAddEnvelope"); }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return Note("OnFlushEnvelope"); }
    // The answer depends on the time passed in, 3000 giving 3.0, so a test sees that the argument
    // arrived and that the result came back.
    STDMETHOD(GetValueAt)(LONGLONG* t, double* v) override {
        *v = static_cast<double>(*t) / 1000.0;
        return Note("GetValueAt");
    }
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    // Answers one more than the kept count: 2 in gives 3 out, which shows that the last argument
    // is passed on. The segment pointer is left alone.
    STDMETHOD(GetEnvelope)(LONGLONG, LONGLONG, DWORD* count, _MP_ENVELOPE_SEGMENT**, DWORD kept) override {
        *count = kept + 1;
        return Note("GetEnvelope");
    }
    STDMETHOD(OnEnableGroup)(BOOL) override { return Note("OnEnableGroup"); }
    STDMETHOD(OnEnableRecord)(BOOL) override { return Note("OnEnableRecord"); }
    STDMETHOD(OnInitRecord)() override { return Note("OnInitRecord"); }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return Note("OnPunchIn"); }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return Note("OnPunchOut"); }
    STDMETHOD(OnEndRecord)() override { return Note("OnEndRecord"); }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return Note("OnGangAdvise"); }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return Note("OnGangUnadvise"); }
};

// An outer object for aggregation. It answers any interface request with itself and just counts
// references, so it outlives its last Release and the test can read the count.
struct Outer final : IUnknown {
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = this;
        ++refs;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

// Sets the attributes of a fresh connection between Lock (TRUE) and Lock (FALSE).
void SetAttributes(CParamConnectionEnvelope* c, const GUID& connType, const GUID& container, const GUID& paramType,
                   DWORD number) {
    // The setters take pointers to GUIDs that may be written, so they get local copies of the
    // const arguments.
    GUID t = connType, k = container, p = paramType;
    // Without the lock the setters refuse, as the first test shows with E_FAIL. A failed ASSERT
    // here leaves this helper but not the test that called it.
    ASSERT_EQ(S_OK, c->Lock(TRUE));
    ASSERT_EQ(S_OK, c->SetConnectionType(&t));
    ASSERT_EQ(S_OK, c->SetContainerAttributes(&k, 3, nullptr));
    ASSERT_EQ(S_OK, c->SetParameterAttributes(&p, number));
    ASSERT_EQ(S_OK, c->Lock(FALSE));
}

// Any GUID other than GUID_NULL serves; a track connection with a null container cannot join a
// group.
const GUID kContainer = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

}  // namespace

TEST(EnvelopeParamConnection, RegistersLocksAttributesAndLeavesTheDocumentOnRelease) {
    FakeDoc doc;
    FakeOwner owner;
    CParamConnectionEnvelope* c = nullptr;
    // A connection without an owner is refused. The single registration counted after the next
    // call shows that the refused one left nothing in the document.
    EXPECT_EQ(E_POINTER, CreateEnvelopeConnection(&c, doc.Unk(), nullptr, nullptr));
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
    ASSERT_EQ(1u, doc.registered.size());
    GUID id = GUID_NULL, type = GUID_NULL;
    c->GetID(&id);
    EXPECT_NE(GUID_NULL, id);
    c->GetConnectionType(&type);
    EXPECT_EQ(CONN_TYPE_LEGACY_TRACK, type);

    // The type cannot be changed while the connection is unlocked.
    GUID audio = CONN_TYPE_TRACK_AUDIO;
    EXPECT_EQ(E_FAIL, c->SetConnectionType(&audio));
    EXPECT_EQ(S_OK, c->Lock(TRUE));
    // The lock does not nest: a second Lock(TRUE) is refused while the first is held. Unlocking
    // twice, on the other hand, succeeds both times.
    EXPECT_EQ(E_ACCESSDENIED, c->Lock(TRUE));
    EXPECT_EQ(S_OK, c->Lock(FALSE));
    EXPECT_EQ(S_OK, c->Lock(FALSE));

    // Both ends of the range from 0 to 1 are accepted; 1.5 lies outside it.
    EXPECT_EQ(E_INVALIDARG, c->SetInitialOffset(1.5));
    EXPECT_EQ(S_OK, c->SetInitialOffset(1.0));
    EXPECT_EQ(S_OK, c->SetInitialOffset(0.0));

    // Starts as a non-null marker, so the null below shows that GetConnectionGroup clears its out
    // pointer when there is no group.
    IParamConnectionGroup* g = reinterpret_cast<IParamConnectionGroup*>(1);
    EXPECT_EQ(S_FALSE, c->GetConnectionGroup(&g));
    EXPECT_EQ(nullptr, g);
    double v = 0.0;
    EXPECT_EQ(S_OK, c->GetCurrentValue(&v));
    // Outside a group the connection reports 0.5; once it has joined one, the next test reads
    // 0.25.
    EXPECT_EQ(0.5, v);
    EXPECT_EQ(S_OK, c->IsEqualDoc(static_cast<IAutomationDoc*>(&doc)));
    Outer other;
    EXPECT_EQ(S_FALSE, c->IsEqualDoc(&other));

    // Only a connection with a real type may join.
    EXPECT_EQ(E_UNEXPECTED, c->BindToConnectionGroup());
    // Taken right before the release, so that the difference of 2 counts just what the release
    // gives back.
    const ULONG docRefs = doc.refs;
    c->Release();
    EXPECT_EQ(1, doc.removed);
    EXPECT_TRUE(doc.registered.empty());
    EXPECT_EQ(docRefs - 2, doc.refs);  // both collections let go
}

TEST(EnvelopeParamConnection, JoinsANewGroupAndLeavesIt) {
    FakeDoc doc;
    FakeOwner owner;
    CParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
    // The attributes have to be in place before the join, because the document searches for a
    // group by them.
    SetAttributes(c, CONN_TYPE_TRACK_AUDIO, kContainer, PARAM_TYPE_VOLUME, 0);
    ASSERT_EQ(S_OK, c->BindToConnectionGroup());
    ASSERT_EQ(1u, doc.created.size());
    FakeGroup* group = doc.created[0];
    EXPECT_EQ(PARAM_TYPE_VOLUME, doc.searchedParamType);
    // The order matters here: the group receives the value 0.5 first and the advise second.
    ASSERT_EQ(2u, group->log.size());
    EXPECT_EQ("Notify 0.500000", group->log[0]);
    EXPECT_EQ("Advise", group->log[1]);
    EXPECT_EQ(0.5, group->offset);  // volume is offsetable: the neutral value is the first offset
    EXPECT_EQ(1, group->notifyMode);
    EXPECT_EQ(std::vector<std::string>{"OnAdvise"}, owner.calls);

    IParamConnectionGroup* got = nullptr;
    EXPECT_EQ(S_OK, c->GetConnectionGroup(&got));
    EXPECT_EQ(group, got);
    // GetConnectionGroup added a reference. If it were kept, the group's count could not reach 0
    // after Unadvise below.
    got->Release();
    double v = 0.0;
    EXPECT_EQ(S_OK, c->GetCurrentValue(&v));
    EXPECT_EQ(0.25, v);
    EXPECT_EQ(E_UNEXPECTED, c->BindToConnectionGroup());  // already in a group

    ASSERT_EQ(S_OK, group->Unadvise(c));
    EXPECT_EQ(S_FALSE, c->GetConnectionGroup(&got));
    EXPECT_EQ(0u, group->refs);  // nothing of the connection holds it
    c->Release();
}

TEST(EnvelopeParamConnection, JoinsTheFoundGroupWithMembersAndChecksContainers) {
    FakeDoc doc;
    FakeOwner owner;
    FakeGroup empty, used;
    FakeOwner otherOwner;
    CParamConnectionEnvelope* member = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&member, doc.Unk(), &otherOwner, nullptr));
    // Put straight into the list, without Advise, so the group starts with one member and an empty
    // log.
    used.members.push_back(member);
    // The empty group comes first, so joining the second one is a choice by membership and not by
    // position.
    doc.existing = {&empty, &used};

    CParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
    // A MIDI controller lane (channel 1 in the top byte, controller 11) is not offsetable.
    SetAttributes(c, CONN_TYPE_TRACK_MIDI, kContainer, PARAM_TYPE_CONTROLLER, 0x0100000B);
    EXPECT_EQ(S_FALSE, c->IsOffsetable());
    ASSERT_EQ(S_OK, c->BindToConnectionGroup());
    EXPECT_TRUE(doc.created.empty());
    ASSERT_EQ(2u, used.members.size());
    EXPECT_EQ(c, used.members[1]);
    // The empty group was passed over without being advised: joining it only to leave again
    // would make its members react as if a parameter had left.
    EXPECT_TRUE(empty.log.empty());
    // The volume connection gave its group a first offset of 0.5; a connection that is not
    // offsetable leaves this value alone.
    EXPECT_EQ(-1.0, used.offset);
    used.Unadvise(c);
    c->Release();

    CParamConnectionEnvelope* d = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&d, doc.Unk(), &owner, nullptr));
    // Controller 10 on the same channel is offsetable, unlike controller 11. The null container is
    // what makes the join fail.
    SetAttributes(d, CONN_TYPE_TRACK_MIDI, GUID_NULL, PARAM_TYPE_CONTROLLER, 0x0100000A);
    EXPECT_EQ(S_OK, d->IsOffsetable());
    EXPECT_EQ(E_FAIL, d->BindToConnectionGroup());  // a track connection needs its container
    d->Release();
    // The list holds a bare pointer to member, so it is emptied before that connection goes away.
    used.members.clear();
    member->Release();
}

TEST(EnvelopeParamConnection, NotificationsAndEnvelopeQuestionsReachTheOwner) {
    FakeDoc doc;
    FakeOwner owner, second;
    CParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
    // Three interfaces of one object are fetched, and each holds a reference that has to be
    // released before the connection can leave the document.
    IParamConnectionEnvelope* env = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&env)));
    IParamConnection* primary = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&primary)));
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    void* none = nullptr;
    EXPECT_EQ(E_NOINTERFACE, c->QueryInterface(IID_IAutomationDoc, &none));

    // Record enabling and mode changes are answered by the connection itself: S_OK comes back, but
    // the owner hears nothing.
    EXPECT_EQ(S_OK, env->OnEnableRecord(TRUE));
    EXPECT_EQ(S_OK, env->OnModeChange(2));
    EXPECT_TRUE(owner.calls.empty());
    env->OnPunchIn(10, PUNCH_NOW);
    env->OnPunchOut(20, PUNCH_NOW);
    env->OnReset();
    LONGLONG t = 3000;
    double v = 0.0;
    EXPECT_EQ(S_OK, env->GetValueAt(&t, &v));
    EXPECT_EQ(3.0, v);
    DWORD count = 0;
    _MP_ENVELOPE_SEGMENT* segs = nullptr;
    EXPECT_EQ(S_OK, env->GetEnvelope(0, 100, &count, &segs, 2));
    EXPECT_EQ(3u, count);
    EXPECT_EQ((std::vector<std::string>{"OnPunchIn", "OnPunchOut", "OnReset", "GetValueAt", "GetEnvelope"}), owner.calls);

    CParamConnectionEnvelope* d = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&d, doc.Unk(), &second, nullptr));
    EXPECT_EQ(E_INVALIDARG, c->ExchangeTargets(nullptr));
    // The two connections trade owners while keeping their own identity. A notification sent to c
    // now reaches second, and d points at owner.
    ASSERT_EQ(S_OK, c->ExchangeTargets(d));
    c->OnNotify(0.3);
    EXPECT_EQ("OnNotify", second.calls.back());
    EXPECT_EQ(&owner, d->GetTarget());

    d->Release();
    unk->Release();
    primary->Release();
    env->Release();
    c->Release();
    EXPECT_TRUE(doc.registered.empty());
}

TEST(EnvelopeParamConnection, AnOuterObjectTakesReferencesAndUnknownFacesOnce) {
    FakeDoc doc;
    FakeOwner owner;
    Outer outer;
    CParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, &outer));
    // One reference is the outer object's own and one was taken at creation. The outer object can
    // be set once; a further SetOuter is refused.
    EXPECT_EQ(2u, outer.refs);
    EXPECT_EQ(E_UNEXPECTED, c->SetOuter(&outer));
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(&outer, unk);
    IParamConnectionEnvelope* env = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&env)));
    EXPECT_EQ(static_cast<IParamConnectionEnvelope*>(c), env);
    // 2 from before, plus one each for unk and env. References taken through the connection's own
    // interfaces count on the outer object.
    EXPECT_EQ(4u, outer.refs);
    env->Release();
    unk->Release();
    c->Release();
    EXPECT_EQ(1u, outer.refs);
    // The releases above went to the outer object, which does not delete the connection inside it.
    // The connection has to be destroyed explicitly, and that is what takes it out of the
    // document.
    CParamConnectionEnvelope::Destroy(c);
    EXPECT_TRUE(doc.registered.empty());
}
