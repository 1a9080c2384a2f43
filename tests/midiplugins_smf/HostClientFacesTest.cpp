// The host context's marker map, its transport face and the MP client information on a whole
// project: markers as plug-ins read them, the transport flag word applied and read in the order
// the flags ask, the now time and loop range delivered with S_OK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "midiplugins/host/DXiContext.h"
#include "midiplugins/host/MidiFxContext.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

// A real project on fake host and engine objects, at a fixed tempo so that tests can convert by
// hand: 1920 ticks are one second. The services point at the members beside them, so the project
// is closed in the destructor body, before those members go. If creation fails, seq stays null,
// and each test checks that first.
struct WholeProject {
    WholeProject() {
        services.hostParts = &hosts;
        services.engineObjects = &engine;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        if (!seq) return;
        TempoEntry t;  // 120 beats a minute: a quarter is half a second
        MakeTempoEntry(&t, 0, 12000);
        seq->GetTempoMap()->ResetToEntry(nullptr, t);
    }
    ~WholeProject() {
        if (seq) {
            EXPECT_EQ(CSeq::Close(seq), S_OK);
        }
    }
    FakeHostFactory hosts;
    FakeEngineObjects engine;
    ProjectServices services;
    CSeq* seq = nullptr;
};

// Records every call in order; states answer from the table.
struct Transport : ITalvoTransport, IMfxAppTransport {
    // The object lives on the test's stack, so Release only counts. A test can then see that the
    // count is back at 1.
    ULONG refs = 1;
    bool present = true;
    std::vector<std::string> calls;
    BOOL states[8] = {};
    // The default 0 matches none of the states 1, 3 and 5 that the tests set, so no set fails
    // unless a test asks for it.
    HRESULT failState = 0;  // a state whose set fails
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = riid == IID_IUnknown || riid == IID_ITalvoTransport ? static_cast<ITalvoTransport*>(this) : nullptr;
        if (*object) AddRef();
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SetTransportState)(LONG state, BOOL value) override {
        // Recorded before the result is chosen, so a call that fails is in the list too.
        calls.push_back("state " + std::to_string(state) + "=" + std::to_string(value));
        return state == failState ? E_ACCESSDENIED : S_OK;
    }
    STDMETHOD(GetTransportState)(LONG state, BOOL* value) override {
        *value = states[state & 7];
        return S_OK;
    }
    STDMETHOD(SetTransportTime)(LONG kind, MfxTimeValue* t) override {
        // The f number is the time format; f3 in the expected lists is MFX_TIME_TICKS.
        calls.push_back("time " + std::to_string(kind) + " f" + std::to_string(t->format) + " " +
                        std::to_string(t->ticks));
        return S_OK;
    }
    STDMETHOD(GetTransportTime)(LONG, MfxTimeValue* t) override {
        t->format = MFX_TIME_TICKS;
        t->ticks = 77;
        return S_OK;
    }
    // Hands out a counted reference that the caller must release, or null once a test has cleared
    // present.
    ITalvoTransport* GetAppTransport() override {
        if (!present) return nullptr;
        AddRef();
        return this;
    }
};

struct DocumentInfo : IMfxHostDocumentInfo {
    std::u16string version = u"12.1.2.345";
    std::u16string path = u"/songs/Ballad \u00e9t\u00e9.prj";
    std::u16string GetProgramVersion() override { return version; }
    std::u16string GetDocumentPath(CSeq*) override { return path; }
};

// Owns the one reference to a context built from the given fakes; either of them may be null.
struct Context {
    Context(CSeq* seq, Transport* t, DocumentInfo* d) {
        MidiFxContextServices s;
        s.transport = t;
        s.documentInfo = d;
        c = new CMidiFxContext(seq, s);
    }
    ~Context() { c->Release(); }
    // Returns a borrowed pointer: the reference from QueryInterface is dropped at once, and the
    // context's own keeps the face alive. The pointer must not outlive this object or be released
    // by the test. The iid has to name the same interface as Face, because the cast goes through
    // void*.
    template <class Face>
    Face* Ask(REFIID iid) {
        void* p = nullptr;
        if (c->QueryInterface(iid, &p) != S_OK) return nullptr;
        static_cast<IUnknown*>(p)->Release();
        return static_cast<Face*>(p);
    }
    CMidiFxContext* c;
};

// The time is taken as stored: ticks shifted left by 16 for musical markers, a plain count for the
// locked kinds.
MarkerEntry Marker(LONGLONG time, DWORD kind, const char16_t* name, LONG pitch = -1) {
    MarkerEntry m;
    InitMarkerEntry(&m);
    m.time = time;
    m.timeKind = kind;
    m.name = name;
    m.pitch = pitch;
    return m;
}

// Finds a marker by name, since inserting others can shift its index; -1 if there is none.
LONG IndexNamed(CMarkerMap* map, const char16_t* name) {
    for (LONG i = 0; i < map->GetCount(); ++i)
        if (map->GetMarker(i).name == CString(name)) return i;
    return -1;
}

}  // namespace

TEST(HostClientFaces, MarkersAsPlugInsReadThem) {
    WholeProject p;
    ASSERT_NE(p.seq, nullptr);
    CMarkerMap* map = p.seq->GetMarkerMap();
    // 0x8000 is half a tick. The face answers whole ticks and is expected to round this one up to
    // 1.
    ASSERT_TRUE(map->InsertMarker(Marker(0x8000, MARKER_MUSICAL, u"half")));
    ASSERT_TRUE(map->InsertMarker(Marker(960LL << 16, MARKER_MUSICAL, u"", 5)));
    ASSERT_TRUE(map->InsertMarker(Marker(1920LL << 16, MARKER_MUSICAL, u"Verse")));
    Context c(p.seq, nullptr, nullptr);
    IMfxMarkerMap2* markers = c.Ask<IMfxMarkerMap2>(IID_IMfxMarkerMap2);
    ASSERT_NE(markers, nullptr);
    // Both versions of the interface must lead to the same object.
    EXPECT_EQ(static_cast<void*>(c.Ask<IMfxMarkerMap>(IID_IMfxMarkerMap)), static_cast<void*>(markers));
    ASSERT_EQ(markers->GetMarkerCount(), 3);
    // The last marker at or before a time; 0 while every marker is later.
    EXPECT_EQ(markers->GetMarkerIndexAt(0), 0);
    // 959 and 960 lie on either side of the second marker, which counts from its own tick on.
    EXPECT_EQ(markers->GetMarkerIndexAt(959), 0);
    EXPECT_EQ(markers->GetMarkerIndexAt(960), 1);
    EXPECT_EQ(markers->GetMarkerIndexAt(5000), 2);

    // Pitch: the list's default before the first pitched marker, then that marker's from it on.
    map->SetDefaultPitch(7);
    MfxTimeValue at{};
    at.format = MFX_TIME_TICKS;
    LONG pitch = -1;
    // The marker at 1920 has no pitch of its own (-1), so at 2000 the 5 set at 960 still holds.
    for (const auto& [ticks, expect] : std::vector<std::pair<LONG, LONG>>{{0, 7}, {959, 7}, {960, 5}, {2000, 5}}) {
        at.ticks = ticks;
        ASSERT_EQ(markers->GetPitchAt(&at, &pitch), S_OK);
        EXPECT_EQ(pitch, expect) << ticks;
    }
    at.format = MFX_TIME_SECONDS;  // 960 ticks are half a second at 120 beats a minute
    at.seconds = 0.5;
    ASSERT_EQ(markers->GetPitchAt(&at, &pitch), S_OK);
    EXPECT_EQ(pitch, 5);
    EXPECT_EQ(markers->GetPitchAt(nullptr, &pitch), E_POINTER);

    // Locked markers answer their stored count (its low 32 bits); a kind this host does not know fails.
    ASSERT_TRUE(map->InsertMarker(Marker(0x100000000LL + 441000, MARKER_SAMPLES, u"samples")));
    ASSERT_TRUE(map->InsertMarker(Marker(3000, MARKER_SMPTE, u"frames")));
    ASSERT_TRUE(map->InsertMarker(Marker(0, 7, u"odd")));
    ASSERT_EQ(markers->GetMarkerCount(), 6);
    const struct {
        const char16_t* name;
        LONG time;
        LONG kind;
    } want[] = {{u"half", 1, 0}, {u"", 960, 0}, {u"Verse", 1920, 0}, {u"samples", 441000, 2}, {u"frames", 3000, 1}};
    // Looked up by name because the three locked markers have joined the list since the indexes
    // above were checked.
    for (const auto& w : want) {
        const LONG i = IndexNamed(map, w.name);
        ASSERT_GE(i, 0);
        LONG time = -1, kind = -1;
        WCHAR* name = nullptr;
        ASSERT_EQ(markers->GetMarkerAt(i, &time, &kind, &name), S_OK);
        EXPECT_EQ(time, w.time) << i;
        EXPECT_EQ(kind, w.kind) << i;
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::u16string(name), std::u16string(w.name));
        // GetMarkerAt allocates the name and the caller frees it.
        CoTaskMemFree(name);
    }
    LONG time = 0, kind = 0;
    WCHAR* name = nullptr;
    // The unknown kind still counts as a marker; only reading it fails, and no name is handed out
    // that would need freeing.
    EXPECT_EQ(markers->GetMarkerAt(IndexNamed(map, u"odd"), &time, &kind, &name), E_FAIL);
    EXPECT_EQ(name, nullptr);
    // With six markers, 6 is the first index past the end.
    EXPECT_EQ(markers->GetMarkerAt(6, &time, &kind, &name), E_INVALIDARG);
    EXPECT_EQ(markers->GetMarkerAt(-1, nullptr, nullptr, nullptr), E_INVALIDARG);  // the index first
    EXPECT_EQ(markers->GetMarkerAt(0, &time, nullptr, &name), E_POINTER);
}

TEST(HostClientFaces, TransportGoesToTheApplicationTransport) {
    WholeProject p;
    ASSERT_NE(p.seq, nullptr);
    Transport t;
    {
        Context c(p.seq, &t, nullptr);
        ITalvoTransport* face = c.Ask<ITalvoTransport>(IID_ITalvoTransport);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->GetTransportState(1, nullptr), E_POINTER);
        // The null time is refused before the transport is called: the list checked below has no
        // entry for it.
        EXPECT_EQ(face->SetTransportTime(0, nullptr), E_POINTER);
        t.states[3] = TRUE;
        BOOL on = FALSE;
        ASSERT_EQ(face->GetTransportState(3, &on), S_OK);
        EXPECT_TRUE(on);
        MfxTimeValue v{};
        ASSERT_EQ(face->GetTransportTime(1, &v), S_OK);
        EXPECT_EQ(v.ticks, 77);
        v.ticks = 12;
        ASSERT_EQ(face->SetTransportTime(2, &v), S_OK);
        EXPECT_EQ(face->SetTransportState(1, TRUE), S_OK);
        EXPECT_EQ(t.calls, (std::vector<std::string>{"time 2 f3 12", "state 1=1"}));
        // The face was obtained while the transport was there. It has to ask for the transport on
        // each call, so losing it later gives an error, not a call through an old pointer.
        t.present = false;
        EXPECT_EQ(face->GetTransportState(3, &on), E_UNEXPECTED);
        EXPECT_EQ(face->SetTransportState(1, FALSE), E_UNEXPECTED);
    }
    EXPECT_EQ(t.refs, 1u);  // every call let the transport go again
    // A context without a transport still answers the transport face; the calls on it fail.
    Context none(p.seq, nullptr, nullptr);
    BOOL on = FALSE;
    EXPECT_EQ(none.Ask<ITalvoTransport>(IID_ITalvoTransport)->GetTransportState(1, &on), E_UNEXPECTED);
    // Without the program's document information the client face is not answered.
    EXPECT_EQ(none.Ask<IMPClientInfo>(IID_IMPClientInfo), nullptr);
}

TEST(HostClientFaces, TransportFlagWordInTheOrderItsBitsAsk) {
    WholeProject p;
    ASSERT_NE(p.seq, nullptr);
    // A measure is 3840 ticks here, so tick 3940 has its bar start at 3840 and the next measure at
    // 7680.
    ASSERT_EQ(p.seq->SetNowFixedTicks((3840LL + 100) << 16), S_OK);  // inside measure 2
    // Bit 0x10 sets state 5, 0x2 state 3 and 0x1 state 1, and a clear bit switches its state off.
    // The order is fixed: state 5, then the jump, then 3 and 1. 0x4 jumps to the next measure, and
    // 0x8 to the start of the current one even when 0x4 is set too. 0x20 cannot be set, but the
    // error comes only after the other bits were carried out.
    const struct {
        DWORD flags;
        HRESULT hr;
        std::vector<std::string> calls;
    } cases[] = {
        {0x0, S_OK, {"state 5=0", "state 3=0", "state 1=0"}},
        {0x13, S_OK, {"state 5=1", "state 3=1", "state 1=1"}},
        {0x4, S_OK, {"state 5=0", "time 0 f3 7680", "state 3=0", "state 1=0"}},   // next measure
        {0xC, S_OK, {"state 5=0", "time 0 f3 3840", "state 3=0", "state 1=0"}},   // the bar wins
        {0x21, E_NOTIMPL, {"state 5=0", "state 3=0", "state 1=1"}},               // the rest applied
    };
    for (const auto& k : cases) {
        Transport t;
        DocumentInfo d;
        Context c(p.seq, &t, &d);
        IMPClientInfo* info = c.Ask<IMPClientInfo>(IID_IMPClientInfo);
        ASSERT_NE(info, nullptr);
        DWORD flags = k.flags;
        EXPECT_EQ(info->SetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 4, &flags), k.hr) << k.flags;
        EXPECT_EQ(t.calls, k.calls) << k.flags;
    }
    // A failing transport call ends the word there.
    Transport t;
    // State 5 goes through, state 3 is tried and refused, and state 1 is not attempted although
    // its bit is set.
    t.failState = 3;
    DocumentInfo d;
    Context c(p.seq, &t, &d);
    IMPClientInfo* info = c.Ask<IMPClientInfo>(IID_IMPClientInfo);
    DWORD flags = 0x3;
    EXPECT_EQ(info->SetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 4, &flags), E_ACCESSDENIED);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"state 5=0", "state 3=1"}));

    // Reading: the transport's states, the shuttle's switches and the MIDI click; the caller's bits stay.
    t.states[1] = TRUE;
    // Bit 0x10 is read from the project's loop switches, not from the transport: states[5] is
    // still FALSE here, yet the bit is expected.
    p.seq->m_loop.m_rewindToLoopStart = TRUE;
    p.seq->m_loop.m_loopArmed = TRUE;
    p.seq->m_loop.PublishLoop();
    p.seq->GetMetronome()->m_audioClick = FALSE;
    p.seq->GetMetronome()->m_clickPlayback = TRUE;
    // A bit outside the known flags, to show that the answer is added to the caller's word and
    // does not replace it.
    flags = 0x100;
    ASSERT_EQ(info->GetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 4, &flags), S_OK);
    EXPECT_EQ(flags, 0x100u | 0x1 | 0x10 | 0x20);
    p.seq->GetMetronome()->m_audioClick = TRUE;  // the audio click is not the MIDI metronome
    t.states[1] = FALSE;
    t.states[3] = TRUE;
    flags = 0;
    ASSERT_EQ(info->GetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 4, &flags), S_OK);
    // 0x20 is gone because the audio click is on, and 0x10 stays because the loop switches were
    // not touched.
    EXPECT_EQ(flags, 0x2u | 0x10);
    // The size must be exactly that of the flag word; a larger buffer is refused as well.
    EXPECT_EQ(info->GetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 8, &flags), E_INVALIDARG);
    EXPECT_EQ(info->GetProperty(&MPNOTIFY_TRANSPORT_FLAGS, 0, 0, 0, 4, nullptr), E_POINTER);
}

TEST(HostClientFaces, ClientInformationDeliversWithSuccess) {
    WholeProject p;
    ASSERT_NE(p.seq, nullptr);
    // Tick 960 is half a second, or 5000000 in units of 100 ns, the two values expected for the
    // now time below.
    ASSERT_EQ(p.seq->SetNowFixedTicks(960LL << 16), S_OK);
    Transport t;
    DocumentInfo d;
    Context c(p.seq, &t, &d);
    IMPClientInfo* info = c.Ask<IMPClientInfo>(IID_IMPClientInfo);
    ASSERT_NE(info, nullptr);

    WCHAR* name = nullptr;
    DWORD version = 0;
    EXPECT_EQ(info->GetHostInfo(&name, nullptr), E_POINTER);
    ASSERT_EQ(info->GetHostInfo(&name, &version), S_OK);
    EXPECT_EQ(std::u16string(name), u"Fenwirth TALVO");
    // Each of the four numbers gets one byte, so the last keeps only its low eight bits: 345 & 255
    // = 89.
    EXPECT_EQ(version, (12u << 24) | (1u << 16) | (2u << 8) | (345u & 255));
    CoTaskMemFree(name);
    d.version = u"5.1";
    ASSERT_EQ(info->GetHostInfo(&name, &version), S_OK);
    EXPECT_EQ(version, (5u << 24) | 1u);  // "5.1" is 5, then the rest as the last number
    CoTaskMemFree(name);
    WCHAR* path = nullptr;
    WCHAR* other = nullptr;
    ASSERT_EQ(info->GetDocumentPath(&path, &other), S_OK);
    EXPECT_EQ(std::u16string(path), d.path);
    // The second string is empty but still allocated, so it is freed like the first.
    EXPECT_EQ(std::u16string(other), u"");
    CoTaskMemFree(path);
    CoTaskMemFree(other);
    // One character more than MAX_PATH. The call must fail without handing out a string.
    d.path.assign(261, u'a');
    path = other = nullptr;
    EXPECT_EQ(info->GetDocumentPath(&path, &other), E_FAIL);
    EXPECT_EQ(path, nullptr);

    // Now time and loop range: written and answered with S_OK; a format this host lacks writes nothing.
    const struct {
        DWORD format;
        // Format 2 is ticks and format 1 is units of 100 ns. The loop end of 3840 ticks is two
        // seconds, so 20000000.
        LONGLONG now, start, end;
    } formats[] = {{2, 960, 0, 3840}, {1, 5000000, 0, 20000000}};
    for (const auto& f : formats) {
        // Starting from -1 shows that the answer was really written, as 0 is a valid time.
        MpNowTime now{-1, f.format, 0};
        EXPECT_EQ(info->GetProperty(&MPNOTIFY_NOW_TIME, 0, 0, 0, sizeof now, &now), S_OK) << f.format;
        EXPECT_EQ(now.time, f.now) << f.format;
        MpLoopRange loop{-1, -1, f.format, 0};
        EXPECT_EQ(info->GetProperty(&MPNOTIFY_LOOP_RANGE, 0, 0, 0, sizeof loop, &loop), S_OK) << f.format;
        EXPECT_EQ(loop.start, f.start) << f.format;
        EXPECT_EQ(loop.end, f.end) << f.format;
    }
    // Format 3 is unknown to this interface, although the transport's own time values use 3 for
    // ticks. The two numberings must not be mixed.
    MpNowTime now{-1, 3, 0};
    EXPECT_EQ(info->GetProperty(&MPNOTIFY_NOW_TIME, 0, 0, 0, sizeof now, &now), E_INVALIDARG);
    EXPECT_EQ(now.time, -1);
    EXPECT_EQ(info->GetProperty(&MPNOTIFY_NOW_TIME, 0, 0, 0, 8, &now), E_INVALIDARG);
    // A broadcast can be sent through SetProperty but not read.
    EXPECT_EQ(info->GetProperty(&MPNOTIFY_BROADCAST, 0, 0, 0, 72, &now), E_NOTIMPL);
    const GUID unknown = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    EXPECT_EQ(info->SetProperty(&unknown, 0, 0, 0, 4, &now), E_NOTIMPL);

    // Setting them moves the transport, in ticks.
    MpNowTime to{5000000, 1, 0};
    // The transport receives ticks whatever format the client used: 5000000 arrives as 960.
    ASSERT_EQ(info->SetProperty(&MPNOTIFY_NOW_TIME, 0, 0, 0, sizeof to, &to), S_OK);
    MpLoopRange range{480, 1440, 2, 0};
    // One range becomes two transport calls, kind 1 for the start and kind 2 for the end.
    ASSERT_EQ(info->SetProperty(&MPNOTIFY_LOOP_RANGE, 0, 0, 0, sizeof range, &range), S_OK);
    range.format = 3;
    // The bad format is refused before anything moves, so the list below ends with the valid
    // range.
    EXPECT_EQ(info->SetProperty(&MPNOTIFY_LOOP_RANGE, 0, 0, 0, sizeof range, &range), E_INVALIDARG);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"time 0 f3 960", "time 1 f3 480", "time 2 f3 1440"}));

    // A broadcast asked for by a client reaches the advised sinks.
    struct Sink : IMPNotificationSink {
        // Holds copies, so the test can look at them after the sender's structure has changed or
        // gone.
        std::vector<MpNotification> heard;
        STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
            *object = riid == IID_IUnknown || riid == IID_IMPNotificationSink ? this : nullptr;
            return *object ? S_OK : E_NOINTERFACE;
        }
        // The sink is on the stack, so the counts are fixed numbers and nothing is ever deleted.
        STDMETHOD_(ULONG, AddRef)() override { return 2; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
        STDMETHOD(OnNotify)(const MpNotification* n) override {
            heard.push_back(*n);
            return S_OK;
        }
    } sink;
    IConnectionPoint* point = c.Ask<IConnectionPoint>(IID_IConnectionPoint);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    MpNotification n{};
    n.kind = unknown;
    n.value1 = 11;
    n.value2 = 22;
    ASSERT_EQ(info->SetProperty(&MPNOTIFY_BROADCAST, 0, 0, 0, sizeof n, &n), S_OK);
    ASSERT_EQ(sink.heard.size(), 1u);
    EXPECT_EQ(sink.heard[0].value1, 11u);
    EXPECT_EQ(sink.heard[0].value2, 22u);
    EXPECT_TRUE(sink.heard[0].kind == unknown);
    // The sink is declared after the context and so destroyed before it. Without this call the
    // context would be left holding a pointer to a dead object.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
}

namespace {

// The project loop from tick 0 to 3840, always in force.
struct FoldingTime final : IDXiProjectTime {
    // Borrows the project, which must outlive this object.
    explicit FoldingTime(CSeq* seq) : seq(seq) {}
    ITimeServer* GetTimeServer() override { return seq->GetTimeServerObject(); }
    // The bounds are fixed-point ticks, like the project's own times, so the end is shifted left
    // by 16 too.
    BOOL GetActiveLoop(LONGLONG* start, LONGLONG* end) override {
        *start = 0, *end = 3840LL << 16;
        return TRUE;
    }
    CSeq* seq;
};

}  // namespace

// A soft synth reads the markers at times of its own timeline: folded into the loop, where the
// project's own face reads them unfolded; the markers themselves are the project's.
TEST(HostClientFaces, ASynthsMarkerTimesFoldIntoTheLoop) {
    WholeProject p;
    ASSERT_NE(p.seq, nullptr);
    CMarkerMap* map = p.seq->GetMarkerMap();
    // Each marker has its own pitch, so a pitch read below tells which marker was found.
    ASSERT_TRUE(map->InsertMarker(Marker(0, MARKER_MUSICAL, u"Intro", 3)));
    ASSERT_TRUE(map->InsertMarker(Marker(1000LL << 16, MARKER_MUSICAL, u"Verse", 7)));
    ASSERT_TRUE(map->InsertMarker(Marker(4500LL << 16, MARKER_MUSICAL, u"Coda", 10)));
    Context c(p.seq, nullptr, nullptr);
    FoldingTime time(p.seq);
    // Wraps the project's context and takes its loop from the folding time. It is declared after
    // both, so it is destroyed first.
    CDXiContext dxi(c.c, &time);
    void* face = nullptr;
    ASSERT_EQ(dxi.QueryInterface(IID_IMfxMarkerMap2, &face), S_OK);
    auto* markers = static_cast<IMfxMarkerMap2*>(face);
    // The synth must get the wrapper's own marker face. The project's face passed straight through
    // would answer unfolded times.
    EXPECT_EQ(face, static_cast<void*>(static_cast<IMfxMarkerMap2*>(&dxi)));
    void* first = nullptr;
    ASSERT_EQ(dxi.QueryInterface(IID_IMfxMarkerMap, &first), S_OK);
    EXPECT_EQ(first, face);
    // Only this extra reference is returned here; the one behind markers is kept until the end of
    // the test.
    static_cast<IUnknown*>(first)->Release();
    IMfxMarkerMap2* project = c.Ask<IMfxMarkerMap2>(IID_IMfxMarkerMap2);
    ASSERT_NE(project, nullptr);

    EXPECT_EQ(markers->GetMarkerCount(), 3);
    // 4600 folds to 760 (Intro), 5000 to 1160 (Verse); the project reads Coda at both.
    for (const auto& [ticks, synth, own] : std::vector<std::tuple<LONG, LONG, LONG>>{{500, 0, 0}, {4600, 0, 2}, {5000, 1, 2}}) {
        EXPECT_EQ(markers->GetMarkerIndexAt(ticks), synth) << ticks;
        EXPECT_EQ(project->GetMarkerIndexAt(ticks), own) << ticks;
    }
    MfxTimeValue at{};
    at.format = MFX_TIME_TICKS;
    LONG pitch = -1;
    // 1200 lies inside the loop, so both faces agree. 4200 folds to 360 (Intro, 3) and 4900 to
    // 1060 (Verse, 7), while the project reads Verse and Coda at the unfolded ticks.
    for (const auto& [ticks, synth, own] : std::vector<std::tuple<LONG, LONG, LONG>>{{1200, 7, 7}, {4200, 3, 7}, {4900, 7, 10}}) {
        at.format = MFX_TIME_TICKS;
        at.ticks = ticks;
        ASSERT_EQ(markers->GetPitchAt(&at, &pitch), S_OK);
        EXPECT_EQ(pitch, synth) << ticks;
        // Filled in again before the second call, so that the comparison does not depend on what
        // the first call left in the structure.
        at.format = MFX_TIME_TICKS;
        at.ticks = ticks;
        ASSERT_EQ(project->GetPitchAt(&at, &pitch), S_OK);
        EXPECT_EQ(pitch, own) << ticks;
    }
    // 2.25 s at 120 beats a minute is tick 4320, which folds to 480.
    at.format = MFX_TIME_SECONDS;
    at.seconds = 2.25;
    ASSERT_EQ(markers->GetPitchAt(&at, &pitch), S_OK);
    EXPECT_EQ(pitch, 3);
    EXPECT_EQ(markers->GetPitchAt(nullptr, &pitch), E_POINTER);
    LONG when = -1, kind = -1;
    WCHAR* name = nullptr;
    ASSERT_EQ(markers->GetMarkerAt(2, &when, &kind, &name), S_OK);
    // Folding applies to the time asked about, not to the marker: Coda keeps 4500 and is not moved
    // to 660.
    EXPECT_EQ(when, 4500);
    CoTaskMemFree(name);
    markers->Release();
}
