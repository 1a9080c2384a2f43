/*
 * Exercises CMidiFxContext the way a plug-in reaches it, through the COM interfaces it answers.
 * Each test wraps a fresh context in ContextRef, which owns its first reference, and borrows
 * interface pointers through Ask, which must not be used once that ContextRef is gone. Sink and
 * Deaf stand in for plug-in objects and count their own references, so the tests can see what the
 * context holds and gives back. The tests share no state.
 */
#include "midiplugins/host/MidiFxContext.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "tests/midiplugins/HostProject.h"

namespace {

// The host project with 6/8 and two flats from measure 3.
struct Project : HostProject {
    Project() {
        // beatUnit is a power of two, so 3 means eighths (2^3 = 8), and a negative key counts
        // flats. Measures count from 1: two measures pass before this entry takes effect.
        MeterEntry m{};
        m.measure = 3, m.beats = 6, m.beatUnit = 3, m.key = -2;
        seq.GetMeterMap()->SetMeterEntry(m);
    }
};

struct ContextRef {
    explicit ContextRef(CSeq* seq, CMfxInputPulseThread* pulse = nullptr) : c(new CMidiFxContext(seq, With(pulse))) {}
    // A null pulse leaves the context without a pulse thread, and it then refuses
    // IID_IMfxInputPulse.
    static MidiFxContextServices With(CMfxInputPulseThread* pulse) {
        MidiFxContextServices s;
        s.pulse = pulse;
        return s;
    }
    // Gives back the reference the context is created with; pulse holds still counted are returned
    // as a result.
    ~ContextRef() { c->Release(); }
    CMidiFxContext* operator->() const { return c; }
    CMidiFxContext* c;
};

// Returns a borrowed pointer, or null when the interface is refused. The reference from
// QueryInterface is dropped at once, so callers have nothing to release, but the pointer lasts
// only as long as another reference keeps the context alive.
template <class Face>
Face* Ask(CMidiFxContext* c, REFIID iid) {
    void* p = nullptr;
    if (c->QueryInterface(iid, &p) != S_OK) return nullptr;
    // Works whatever Face is, because a COM interface begins with the IUnknown methods.
    static_cast<IUnknown*>(p)->Release();
    return static_cast<Face*>(p);
}

// Records notifications by value, so they can be checked after Broadcast returns. refs starts at 1
// for the test's own hold; anything above that is held by someone else.
struct Sink : IMPNotificationSink {
    ULONG refs = 1;
    std::vector<MpNotification> heard;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IMPNotificationSink) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Only counts and never deletes, since the sink lives on the test's stack.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(OnNotify)(const MpNotification* n) override {
        heard.push_back(*n);
        return S_OK;
    }
};

// Answers IUnknown only: kept by the point, skipped by a broadcast.
struct Deaf : IUnknown {
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = riid == IID_IUnknown ? this : nullptr;
        if (*object) AddRef();
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

}  // namespace

TEST(MidiFxContext, IdentityRulesOfItsFaces) {
    Project p;
    ContextRef c(&p.seq);
    void* unknown = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // Compared as raw addresses: the tempo map face doubles as the object's COM identity.
    EXPECT_EQ(unknown, static_cast<void*>(Ask<IMfxTempoMap>(c.c, IID_IMfxTempoMap)));
    // Balances the query above. From here on the pointer serves only as an address to compare.
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(c->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    for (const IID* iid : {&IID_IMfxMeterMap, &IID_IMfxKeySigMap, &IID_IMfxTimeConverter, &IID_IMPNotificationSink,
                           &IID_IConnectionPointContainer, &IID_IConnectionPoint, &IID_ISM2CompClient,
                           &IID_IMfxMarkerMap, &IID_IMfxMarkerMap2, &IID_ITalvoTransport, &IID_IMfxDocumentFactory}) {
        // Ask does not convert between faces, so this is the address returned for that IID, seen
        // through its IUnknown methods.
        IUnknown* face = Ask<IUnknown>(c.c, *iid);
        ASSERT_NE(face, nullptr);
        // Every face leads back to the same object.
        void* back = nullptr;
        ASSERT_EQ(face->QueryInterface(IID_IUnknown, &back), S_OK);
        EXPECT_EQ(back, unknown);
        static_cast<IUnknown*>(back)->Release();
    }
    // No pulse thread: the pulse face is not answered; unknown faces neither.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(c->QueryInterface(IID_IMfxInputPulse, &none), E_NOINTERFACE);
    // It started as a non-null value, so this proves that a refused query clears the out pointer.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(c->QueryInterface(IID_IMfxEventQueue, &none), E_NOINTERFACE);
    // A result of 2 means just the creating reference was left, so the queries above were all
    // balanced.
    EXPECT_EQ(c->AddRef(), 2u);
    EXPECT_EQ(c->Release(), 1u);
}

TEST(MidiFxContext, MapsAsThePlugInsSeeThem) {
    Project p;
    ContextRef c(&p.seq);
    IMfxTempoMap* tempo = Ask<IMfxTempoMap>(c.c, IID_IMfxTempoMap);
    EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
    EXPECT_EQ(tempo->TicksToMs(0), 0);
    EXPECT_EQ(tempo->TicksToMs(960), 500);
    EXPECT_EQ(tempo->TicksToMs(3840), 2000);
    // The first 3840 ticks take 2000 ms at 500 ms per quarter; the next 960 take 1000 ms at 60
    // BPM, giving 3000. MsToTicks must reverse this across the tempo change.
    EXPECT_EQ(tempo->TicksToMs(3840 + 960), 3000);  // 60 BPM after the change
    EXPECT_EQ(tempo->MsToTicks(3000), 4800);
    EXPECT_EQ(tempo->GetTempoCount(), 2);
    EXPECT_EQ(tempo->GetTempoIndexAt(3839), 0);
    // A tempo entry applies from its own tick on: 3839 still belongs to the entry before.
    EXPECT_EQ(tempo->GetTempoIndexAt(3840), 1);
    LONG tick = 0, value = 0;
    ASSERT_EQ(tempo->GetTempoAt(1, &tick, &value), S_OK);
    EXPECT_EQ(tick, 3840);
    // Tempo is given in hundredths of a BPM, so 6000 is 60 BPM.
    EXPECT_EQ(value, 6000);
    EXPECT_EQ(tempo->GetTempoAt(2, nullptr, nullptr), E_INVALIDARG);  // the index first
    // Here the index is valid, so the missing tick pointer is what gets reported.
    EXPECT_EQ(tempo->GetTempoAt(0, nullptr, &value), E_POINTER);

    IMfxMeterMap* meter = Ask<IMfxMeterMap>(c.c, IID_IMfxMeterMap);
    IMfxKeySigMap* keys = Ask<IMfxKeySigMap>(c.c, IID_IMfxKeySigMap);
    ASSERT_EQ(meter->GetMeterCount(), 2);
    // Meter and key counts match because one meter entry carries both, as the key set in Project
    // shows.
    EXPECT_EQ(keys->GetKeySigCount(), meter->GetMeterCount());
    LONG beats = 0, unit = 0, key = 0;
    ASSERT_EQ(meter->GetMeterAt(1, &tick, &beats, &unit), S_OK);
    // Two 4/4 measures of 4 * 960 ticks come before measure 3.
    EXPECT_EQ(tick, 2 * 3840);
    EXPECT_EQ(beats, 6);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(meter->GetMeterAt(-1, &tick, &beats, &unit), E_INVALIDARG);
    ASSERT_EQ(keys->GetKeySigAt(1, &tick, &key), S_OK);
    EXPECT_EQ(key, -2);
    EXPECT_EQ(keys->GetKeySigIndexAt(2 * 3840), 1);
    LONG m = 0, b = 0, t = 0;
    // Measure 4 starts one 6/8 measure (6 eighths of 480 ticks) after measure 3; beat 2, tick 10.
    const LONG at = 2 * 3840 + 2880 + 480 + 10;
    // at is 7680 + 2880 + 480 + 10 = 11050. Measures and beats count from 1 and ticks from 0, so
    // the single 480 means beat 2.
    ASSERT_EQ(meter->TicksToMbt(at, &m, &b, &t), S_OK);
    EXPECT_EQ(meter->MbtToTicks(4, 2, 10), at);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(meter->TicksToMbt(0, nullptr, &b, &t), E_POINTER);

    IMfxTimeConverter* conv = Ask<IMfxTimeConverter>(c.c, IID_IMfxTimeConverter);
    EXPECT_EQ(conv->ConvertTimeFormat(nullptr, 3), E_POINTER);
    MfxTimeValue v{};
    v.format = 3;  // ticks
    v.ticks = 960;
    // Converts in place: v.format names the source and the second argument the target. 960 ticks
    // at 120 BPM are half a second.
    ASSERT_EQ(conv->ConvertTimeFormat(&v, 1), S_OK);  // seconds
    EXPECT_DOUBLE_EQ(v.seconds, 0.5);
}

// Cookies from 0, sinks kept as given, a broadcast reaching only the sinks that answer.
TEST(MidiFxContext, NotificationPointAndBroadcast) {
    Project p;
    ContextRef c(&p.seq);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(c->FindConnectionPoint(IID_IMfxTempoMap, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(c->FindConnectionPoint(IID_IMPNotificationSink, &point), S_OK);
    // The connection point is another face of the context, not a separate object.
    EXPECT_EQ(point, Ask<IConnectionPoint>(c.c, IID_IConnectionPoint));
    Sink sink;
    Deaf deaf;
    DWORD cookie = 9;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    // cookie began at 9, so the 0 was really written, and the refused null sink used up no number.
    EXPECT_EQ(cookie, 0u);
    ASSERT_EQ(point->Advise(&deaf, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    const GUID kind = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Succeeds although deaf cannot take the notification; one unsuitable sink does not fail the
    // broadcast.
    EXPECT_EQ(c->Broadcast(&kind, 11, 22), S_OK);
    ASSERT_EQ(sink.heard.size(), 1u);
    EXPECT_EQ(sink.heard[0].kind, kind);
    EXPECT_EQ(sink.heard[0].value1, 11u);
    EXPECT_EQ(sink.heard[0].value2, 22u);
    EXPECT_EQ(point->Unadvise(0), S_OK);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    // Back to the test's own hold: Unadvise returned the reference taken by Advise, and Broadcast
    // left none behind.
    EXPECT_EQ(sink.refs, 1u);
    // FindConnectionPoint handed out a counted reference, unlike the pointers from Ask.
    point->Release();
    IEnumConnectionPoints* e = nullptr;
    EXPECT_EQ(c->EnumConnectionPoints(nullptr), E_POINTER);
    EXPECT_EQ(c->EnumConnectionPoints(&e), E_NOTIMPL);
}

TEST(MidiFxContext, ReceiversAreASetCountedOnce) {
    ContextRef c(nullptr);
    Deaf a, b;
    EXPECT_EQ(c->AddEventReceiver(nullptr), E_POINTER);
    ASSERT_EQ(c->AddEventReceiver(&b), S_OK);
    ASSERT_EQ(c->AddEventReceiver(&a), S_OK);
    ASSERT_EQ(c->AddEventReceiver(&a), S_OK);
    const std::vector<IUnknown*> set = c->GetEventReceivers();
    ASSERT_EQ(set.size(), 2u);
    // The order is by address, not by when receivers were added.
    EXPECT_LT(set[0], set[1]);
    // The test's own hold plus one from the context: adding twice takes a single reference, and
    // the returned list takes none.
    EXPECT_EQ(a.refs, 2u);
    // One removal is enough even after two adds.
    ASSERT_EQ(c->RemoveEventReceiver(&a), S_OK);
    ASSERT_EQ(c->RemoveEventReceiver(&a), S_OK);  // not there any more: nothing changes
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(c->GetEventReceivers().size(), 1u);
    // A project-less context answers its maps as empty.
    IMfxTempoMap* tempo = Ask<IMfxTempoMap>(c.c, IID_IMfxTempoMap);
    EXPECT_EQ(tempo->GetTempoCount(), 0);
    LONG x = 0, y = 0;
    // With no entries even index 0 is out of range.
    EXPECT_EQ(tempo->GetTempoAt(0, &x, &y), E_INVALIDARG);
}

// A context's pulse holds are its own: an extra end does nothing, and the holds still counted
// go back when the context goes.
TEST(MidiFxContext, PulseHoldsGoBackWithTheContext) {
    // One do-nothing object fills both the engine and the waiter role the pulse thread asks for.
    // It is declared before the thread, so it outlives it.
    struct Idle : IMidiInputEngine, IPulseWaiter {
        void RunDueScheduledActions() override {}
        BOOL HasUnreadInput() override { return FALSE; }
        HRESULT ProcessMidiInputRing() override { return S_OK; }
        HRESULT RunMidiInputPass(CMidiDataQueue*, LONG) override { return S_OK; }
        ULONGLONG NowMilliseconds() override { return 0; }
        BOOL WaitForInput(DWORD) override { return TRUE; }
        void SignalInput() override {}
    } idle;
    CMfxInputPulseThread thread({&idle, &idle, 40, -1, 3000});  // never started: only counts
    {
        // The inner scope ends both contexts while the thread still exists, so its count can be
        // read afterwards.
        ContextRef one(nullptr, &thread);
        ContextRef two(nullptr, &thread);
        IMfxInputPulse* a = Ask<IMfxInputPulse>(one.c, IID_IMfxInputPulse);
        IMfxInputPulse* b = Ask<IMfxInputPulse>(two.c, IID_IMfxInputPulse);
        ASSERT_NE(a, nullptr);
        LONG ms = 0;
        ASSERT_EQ(a->GetPulseInterval(&ms), S_OK);
        EXPECT_EQ(ms, 40);
        EXPECT_EQ(a->GetPulseInterval(nullptr), E_POINTER);
        a->BeginPulse();
        a->BeginPulse();
        a->BeginPulse();
        b->BeginPulse();
        b->EndPulse();
        b->EndPulse();  // unbalanced: ignored
        // one holds 3 and two holds 1 - 1 = 0. Had the extra end reached the shared count, it
        // would be 2, taking away a hold that belongs to one.
        EXPECT_EQ(thread.GetPulseClientCount(), 3);
        EXPECT_EQ(one->GetPulseHoldCount(), 3);
    }
    // No EndPulse was called through a; its three holds came back when the context was released.
    EXPECT_EQ(thread.GetPulseClientCount(), 0);
}
