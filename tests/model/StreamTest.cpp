#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BulkMemory.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "platform/com/Stream.h"
#include "tests/model/EventStreamHelpers.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kTick = 65536;

CEvent Note(LONGLONG ticks, BYTE key = 60, DWORD duration = 0) {
    CEvent e(EventKind::NOTE, key, 100);
    e.SetTicks(static_cast<LONG>(ticks));
    e.SetDuration(duration);
    return e;
}

using Project = FakeClipProject;

// Records the notifications it gets; a hook runs inside each one.
struct LogSink : IStreamEventsAdviseSink {
    LogSink(std::string* log, char name) : log(log), name(name) {}
    virtual ~LogSink() {
        if (stream) stream->RemoveEventsSink(this);
    }
    void Note(const char* what, LONG x, LONG y) {
        *log += name;
        *log += what + std::to_string(x) + "," + std::to_string(y) + " ";
        if (hook) hook(this);
    }
    STDMETHODIMP_(void) OnEventsInserted(CStream*, LONG f, LONG n) override { Note("+", f, n); }
    STDMETHODIMP_(void) OnEventsRemoved(CStream*, LONG f, LONG n) override { Note("-", f, n); }
    STDMETHODIMP_(void) OnEventsSwapped(CStream*, LONG a, LONG b) override { Note("~", a, b); }
    STDMETHODIMP_(void) OnStreamCleared(CStream*, LONG arg) override { Note("0", arg, 0); }

    std::string* log;
    char name;
    CStream* stream = nullptr;
    std::function<void(LogSink*)> hook;
};

struct DestroySink : IStreamAdviseSink {
    STDMETHODIMP_(void) OnStreamDestroyed(CStream* s) override {
        ++told;
        removedInside = s->RemoveStreamSink(this);
    }
    int told = 0;
    BOOL removedInside = FALSE;
};

std::vector<BYTE> SaveStreams(const std::vector<CStream*>& streams, bool clear = true) {
    if (clear) CStreamImp::ClearLoadRegistries();
    IStream* out = eventtest::NewStream();
    for (CStream* s : streams) EXPECT_EQ(s->Save(out, FALSE), S_OK);
    std::vector<BYTE> bytes(eventtest::Position(out));
    LARGE_INTEGER zero{};
    out->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    out->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    out->Release();
    return bytes;
}

// Loads count streams in a row from bytes into fresh streams of the track; each result in hrs.
std::vector<CStream*> LoadStreams(Project& p, const std::vector<BYTE>& bytes, int count, std::vector<HRESULT>* hrs,
                                  bool clear = true) {
    if (clear) CStreamImp::ClearLoadRegistries();
    IStream* in = eventtest::NewStream();
    ULONG written = 0;
    if (!bytes.empty()) in->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<CStream*> out;
    for (int i = 0; i < count; ++i) {
        CStream* s = new CStream(&p.conv, 0);
        s->SetParent(&p.track);
        hrs->push_back(s->Load(in));
        out.push_back(s);
    }
    in->Release();
    if (clear) CStreamImp::ClearLoadRegistries();
    return out;
}

DWORD U32At(const std::vector<BYTE>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}

// Where the store identity of a stream chunk starting at chunk lies: the chunk header and the
// version-0 header (12 bytes each), then the window block: version, three times of 12 bytes, the
// GUID, the absolute flag, the name (u32 length, text, NUL), two fade times.
size_t IdentityOffset(size_t chunk, size_t nameLength) { return chunk + 24 + 4 + 36 + 16 + 4 + 4 + nameLength + 1 + 24; }

size_t ChunkLength(const std::vector<BYTE>& b, size_t at) { return U32At(b, at); }

}  // namespace

// Every insert, removal and swap reaches each listener of each sharing stream, listeners in
// ascending order; a listener that removes itself (or is deleted) inside a notification is not
// called again, and an add from inside one is refused.
TEST(StreamListeners, OrderAndRemovalDuringNotification) {
    Project p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    ASSERT_TRUE(b->ShareStoreOf(a));
    std::string log;
    std::vector<std::unique_ptr<LogSink>> sinks;
    for (char n : {'x', 'y', 'z'}) sinks.push_back(std::make_unique<LogSink>(&log, n));
    std::sort(sinks.begin(), sinks.end(), [](auto& l, auto& r) { return l.get() < r.get(); });
    for (auto& s : sinks) {
        s->stream = a;
        ASSERT_TRUE(a->AddEventsSink(s.get()));
    }
    EXPECT_FALSE(a->AddEventsSink(sinks[0].get()));
    LogSink other(&log, 'b');
    other.stream = b;
    b->AddEventsSink(&other);
    const char n0 = sinks[0]->name, n1 = sinks[1]->name, n2 = sinks[2]->name;
    auto expect = [&](const std::string& what, bool first = true, bool second = true, bool third = true) {
        std::string e;
        auto part = [&](char n) { e += n + what + " "; };
        // Streams are told in ascending order too.
        auto tellA = [&] {
            if (first) part(n0);
            if (second) part(n1);
            if (third) part(n2);
        };
        if (a < b) {
            tellA();
            part('b');
        } else {
            part('b');
            tellA();
        }
        return e;
    };

    CStreamImp& s = *a->GetStore();
    s.InsertEvents(0, Note(100), 2, FALSE);
    s.InsertEvents(1, Note(50), 1, FALSE);
    EXPECT_EQ(log, expect("+0,2") + expect("+1,1"));
    log.clear();
    s.SwapEvents(0, 1);
    s.RemoveEvents(2, 1, FALSE);
    s.NotifyCleared(7);
    EXPECT_EQ(log, expect("~0,1") + expect("-2,1") + expect("07,0"));

    // The middle listener removes itself and the first deletes the last: both calls succeed, the
    // deleted one is not called, and the set is smaller afterwards.
    log.clear();
    BOOL selfRemoved = FALSE, addInside = TRUE;
    LogSink late(&log, 'L');
    sinks[1]->hook = [&](LogSink* me) {
        selfRemoved = a->RemoveEventsSink(me);
        me->hook = nullptr;
    };
    sinks[0]->hook = [&](LogSink* me) {
        addInside = a->AddEventsSink(&late);
        sinks[2].reset();
        me->hook = nullptr;
    };
    s.RemoveEvents(0, 1, FALSE);
    EXPECT_TRUE(selfRemoved);
    EXPECT_FALSE(addInside);
    EXPECT_EQ(log, expect("-0,1", true, true, false));
    log.clear();
    s.RemoveEvents(0, 1, FALSE);
    EXPECT_EQ(log, expect("-0,1", true, false, false));
    EXPECT_FALSE(a->RemoveEventsSink(sinks[1].get()));  // already gone
    sinks[1]->stream = nullptr;
    b->RemoveEventsSink(&other);
    other.stream = nullptr;
}

// Destroying one of three linked clips leaves the others' events; the last one takes the store
// with it (the leak check sees the rest). Lifetime listeners are told and may leave from inside.
TEST(StreamLifetime, DestroyLinkedClipsAndPendingStreams) {
    Project p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    CStream* c = p.NewClip();
    a->AppendEvent(Note(10));
    a->AppendEvent(Note(20));
    ASSERT_TRUE(b->ShareStoreOf(a));
    ASSERT_TRUE(c->ShareStoreOf(a));
    DestroySink sink;
    ASSERT_TRUE(b->AddStreamSink(&sink));
    CStream::Destroy(b);
    EXPECT_EQ(sink.told, 1);
    EXPECT_TRUE(sink.removedInside);
    EXPECT_EQ(p.track.clips.size(), 2u);
    EXPECT_EQ(a->GetEventCount(), 2);
    EXPECT_EQ(c->GetStore(), a->GetStore());
    CStream::Destroy(a);
    EXPECT_EQ(c->GetEventCount(), 2);
    EXPECT_EQ(c->GetStore()->GetStreams().GetCount(), 1);

    CStream* pending = CStream::Create(&p.track, 1, CStream::kPendingClip);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(p.track.clips.size(), 1u);
    pending->ListInTrack(FALSE);
    EXPECT_EQ(p.track.clips.size(), 2u);
    EXPECT_EQ(pending->GetCreationKind(), CStream::kListedClip);

    p.track.refuseInsert = true;
    EXPECT_EQ(p.NewClip(), nullptr);
}

// Window queries over a clip whose window is [480, 2400).
TEST(StreamQueries, FindByTimeAndWindow) {
    Project p;
    CStream* s = p.NewClip();
    for (LONGLONG t : {0, 480, 480, 1000, 2400, 3000}) s->AppendEvent(Note(t, 60, 960));
    s->SetStart(p.Ticks(480));
    s->SetLength(p.Ticks(1920), 0);
    struct Row {
        LONGLONG t;
        BOOL limit;
        LONG index;
    };
    const Row rows[] = {{0, FALSE, 0},    {479, FALSE, 1}, {480, FALSE, 1}, {481, FALSE, 3}, {2400, FALSE, 4},
                        {9000, FALSE, 6}, {0, TRUE, 1},    {1001, TRUE, 6}, {2399, TRUE, 6}, {2401, TRUE, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        EXPECT_EQ(s->FindEventByTimeEx(p.Ticks(r.t), r.limit, FALSE), r.index);
    }
    EXPECT_EQ(s->UpperBoundTicks(p.Ticks(480)), 3);
    EXPECT_TRUE(s->ContainsTime(p.Ticks(480)));
    EXPECT_FALSE(s->ContainsTime(p.Ticks(2400)));
    CXTime end;
    EXPECT_EQ(s->GetContentEnd(&end, 0, FALSE)->GetFixedTicks(), 3960 * kTick);
    EXPECT_EQ(s->GetContentEnd(&end, 0, TRUE)->GetFixedTicks(), 2400 * kTick);
    EXPECT_EQ(s->FindLastEventBefore(p.Ticks(2000), TRUE), 3);
    EXPECT_EQ(s->FindLastEventBefore(p.Ticks(480), TRUE), 6);
    EXPECT_EQ(s->GetStreamKind(), 0);
    EXPECT_FALSE(s->HasMixedKinds());

    // A shift earlier by 960 moves what lies at or after 960 and leaves the rest.
    s->ShiftEventsAfter(-960 * kTick);
    std::vector<LONGLONG> after;
    for (LONG i = 0; i < s->GetEventCount(); ++i) after.push_back(s->GetEventAt(i)->GetFixedTicks() / kTick);
    EXPECT_EQ(after, (std::vector<LONGLONG>{0, 40, 480, 480, 1440, 2040}));
    EXPECT_EQ(s->FindEventByTicks(40, FALSE), 1);

    CStream* empty = p.NewClip();
    EXPECT_EQ(empty->GetStreamKind(), -1);
    EXPECT_FALSE(empty->IsStreamKind(1));
    EXPECT_TRUE(empty->IsStreamKind(-1));
}

// Audio clips of one track: sample ranges, overlaps and the neighbours at each end; kinds and
// content ranges of a MIDI clip; recorded points.
TEST(StreamQueries, AudioNeighboursKindsAndRanges) {
    Project p;  // half a second per quarter: 1920 ticks are one second, 44100 samples
    FakeAudEvent second(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&second));
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    CStream* midi = p.NewClip();
    a->AppendEvent(wave);
    a->SetLength(p.Ticks(1920), 0);
    wave.SetTicks(1440);
    b->AppendEvent(wave);  // its origin follows the event: 0.75 s
    b->SetLength(p.Ticks(1920), 0);
    midi->AppendEvent(Note(960, 60, 3840));
    midi->SetLength(p.Ticks(1920), 0);

    DWORD start = 0, end = 0;
    b->GetEventSampleRange(0, &start, &end);
    EXPECT_EQ(start, 33075u);
    EXPECT_EQ(end, 77175u);
    EXPECT_TRUE(a->OverlapsOtherAudioClip());
    CStream *before = nullptr, *after = nullptr;
    LONG beforeLen = -1, afterLen = -1;
    EXPECT_EQ(a->FindOverlappingNeighbours(&before, &beforeLen, &after, &afterLen, nullptr), S_OK);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(after, b);
    EXPECT_EQ(afterLen, 11025);
    EXPECT_EQ(b->FindOverlappingNeighbours(&before, &beforeLen, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(before, a);
    EXPECT_EQ(beforeLen, 11025);
    CSet<CStream*> skip(16);
    skip.Add(b, TRUE);
    after = nullptr;
    EXPECT_EQ(a->FindOverlappingNeighbours(nullptr, nullptr, &after, &afterLen, &skip), S_OK);
    EXPECT_EQ(after, nullptr);
    EXPECT_FALSE(a->IsWindowEmpty());
    a->SetStart(p.Ticks(3840));
    EXPECT_TRUE(a->IsWindowEmpty());

    // MIDI: the note starts at the origin (960) and ends after the window.
    EXPECT_TRUE(midi->IsContentPastWindow());
    EXPECT_FALSE(midi->IsStartTrimmed());
    midi->SetStart(p.Ticks(100));
    EXPECT_TRUE(midi->IsStartTrimmed());
    CXTime s, e;
    midi->GetTimeRange(&s, &e, 0);
    EXPECT_EQ(s.GetFixedTicks(), 960 * kTick);
    EXPECT_EQ(e.GetFixedTicks(), 4800 * kTick);
    midi->GetTimeRange(&s, &e, 1);
    EXPECT_EQ(s.GetFixedTicks(), 1060 * kTick);
    EXPECT_EQ(e.GetFixedTicks(), 2980 * kTick);
    midi->GetTimeRange(&s, &e, 2);
    EXPECT_EQ(s.GetFixedTicks(), 960 * kTick);
    EXPECT_EQ(e.GetFixedTicks(), 4800 * kTick);
    CXTime limited;
    EXPECT_EQ(midi->GetContentEnd(&limited, 0, TRUE)->GetFixedTicks(), 2980 * kTick);

    // One MIDI and one audio event are mixed; once the audio is gone they are not.
    midi->GetStore()->InsertEvents(1, wave, 1, FALSE);
    EXPECT_TRUE(midi->HasMixedKinds());
    midi->GetStore()->RemoveEvents(1, 1, FALSE);
    EXPECT_FALSE(midi->HasMixedKinds());

    LONG index = -1;
    EXPECT_EQ(midi->FindRecordedPoint(5, &index), S_FALSE);
    for (DWORD t : {10u, 20u, 30u, 40u}) midi->RecordedPoints().push_back({t, 0, 0.5});
    EXPECT_EQ(midi->FindRecordedPoint(25, &index), S_OK);
    EXPECT_EQ(index, 1);
    CStream::CoordPair point{};
    EXPECT_EQ(midi->GetRecordedPoint(4, &point), E_INVALIDARG);
    EXPECT_EQ(midi->GetRecordedPoint(3, nullptr), E_POINTER);
}

// Saving brings every event into the domain of the clip's start, and cuts an envelope segment
// that reaches past the next one at the next one's start.
TEST(StreamPersistence, SaveNormalisesTimesAndSegments) {
    Project p;
    CStream* env = CStream::Create(&p.track, 1, CStream::kEnvelopeStream);
    auto segment = [&](LONGLONG at, LONGLONG length) {
        CShapeEvent* shape = CShapeEvent::Create(&p.conv);
        shape->SetCurve(2);
        shape->SetStart(p.Ticks(at));
        const CXTime len = p.Ticks(length);
        shape->SetLength(&len);
        CEvent ev;
        ev.InitAsShape(shape);
        CShapeEvent::SafeDelete(shape);
        return ev;
    };
    CStreamImp& s = *env->GetStore();
    s.InsertEvents(0, segment(0, 960), 1, TRUE);
    s.InsertEvents(1, segment(480, 960), 1, TRUE);
    CEvent seconds = Note(0);
    seconds.SetRawTime(xtime::FromSeconds(1.0));  // 1920 ticks at half a second per quarter
    CStream* midi = p.NewClip();
    midi->GetStore()->AppendEvent(seconds);

    SaveStreams({env, midi});
    CXTime len;
    s.GetEventAt(0)->GetShapeEvent()->GetLength(&len);
    EXPECT_EQ(len.GetFixedTicks(), 480 * kTick);
    s.GetEventAt(1)->GetShapeEvent()->GetLength(&len);
    EXPECT_EQ(len.GetFixedTicks(), 960 * kTick);
    EXPECT_TRUE(midi->GetEventAt(0)->IsMusicalTime());
    EXPECT_EQ(midi->GetEventAt(0)->GetFixedTicks(), 1920 * kTick);

    // Loaded segments answer values in time again: through the clip's converter.
    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, SaveStreams({env}), 1, &hrs);
    ASSERT_EQ(hrs[0], S_OK);
    ASSERT_EQ(loaded[0]->GetEventCount(), 2);
    double v = -1;
    CXTime quarter;
    quarter.InitSeconds(&p.conv, 0.125);  // 240 ticks: half way through the first segment, as cut
    EXPECT_EQ(loaded[0]->GetEventAt(0)->GetShapeEvent()->ValueAt(&v, quarter), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.5);
    CStream::Destroy(loaded[0]);
    CStream::Destroy(env);
}

// Two linked clips and one of their own, saved and loaded: the shared events are written once
// (identity 1, then 2 for the next store, whatever the addresses), the loaded links share one
// store again, and windows, names and events come back equal.
TEST(StreamPersistence, LinkedClipsRoundTrip) {
    Project p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    CStream* c = p.NewClip();
    a->SetName(u"Riff");
    for (LONGLONG t : {0, 120, 960}) a->AppendEvent(Note(t, static_cast<BYTE>(60 + t % 7), 240));
    ASSERT_TRUE(b->ShareStoreOf(a));
    b->SetStart(p.Ticks(1920));
    b->SetLength(p.Ticks(480), 0);
    c->SetName(u"Pad");
    c->AppendEvent(Note(30, 40));
    c->GetStore()->SetCursor(0);
    c->GetStore()->SetCursor2(0);

    const std::vector<BYTE> bytes = SaveStreams({a, b, c});
    const size_t chunkB = ChunkLength(bytes, 0);
    const size_t chunkC = chunkB + ChunkLength(bytes, chunkB);
    EXPECT_EQ(U32At(bytes, IdentityOffset(0, 4)), 1u);
    EXPECT_EQ(U32At(bytes, IdentityOffset(chunkB, 4)), 1u);
    EXPECT_EQ(U32At(bytes, IdentityOffset(chunkC, 3)), 2u);
    EXPECT_LT(ChunkLength(bytes, chunkB), ChunkLength(bytes, 0));  // the events are not written again
    EXPECT_EQ(SaveStreams({a, b, c}), bytes);

    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, bytes, 3, &hrs);
    EXPECT_EQ(hrs, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
    CStream *la = loaded[0], *lb = loaded[1], *lc = loaded[2];
    EXPECT_EQ(la->GetStore(), lb->GetStore());
    EXPECT_NE(la->GetStore(), lc->GetStore());
    EXPECT_EQ(std::u16string(lb->GetName()), u"Riff");
    EXPECT_EQ(std::u16string(lc->GetName()), u"Pad");
    EXPECT_EQ(lb->GetStart().GetRaw(), b->GetStart().GetRaw());
    EXPECT_EQ(lb->GetLength().GetRaw(), b->GetLength().GetRaw());
    EXPECT_EQ(lc->GetCachedIndex2(), 0);
    ASSERT_EQ(la->GetEventCount(), 3);
    for (LONG i = 0; i < 3; ++i) {
        const CEvent& x = *a->GetEventAt(i);
        const CEvent& y = *la->GetEventAt(i);
        EXPECT_EQ(y.kind, x.kind);
        EXPECT_EQ(y.GetRawTime(), x.GetRawTime());
        EXPECT_EQ(y.GetKey(), x.GetKey());
        EXPECT_EQ(y.GetDurationTicks(), x.GetDurationTicks());
        EXPECT_EQ(y.flags, 1);
    }
    for (CStream* s : loaded) CStream::Destroy(s);
}

// Writers and readers that do not empty the registries (copies of clips, say) still write the
// events of each save and join links inside each load only.
TEST(StreamPersistence, RepeatedSavesAndLoadsWithoutClearing) {
    Project p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    a->AppendEvent(Note(10));
    ASSERT_TRUE(b->ShareStoreOf(a));
    CStreamImp::ClearLoadRegistries();
    const std::vector<BYTE> first = SaveStreams({a, b}, false);
    const std::vector<BYTE> second = SaveStreams({a, b}, false);
    EXPECT_EQ(second, first);
    std::vector<HRESULT> hrs;
    std::vector<CStream*> one = LoadStreams(p, second, 2, &hrs, false);
    std::vector<CStream*> two = LoadStreams(p, second, 2, &hrs, false);
    EXPECT_EQ(hrs, (std::vector<HRESULT>(4, S_OK)));
    EXPECT_EQ(one[0]->GetStore(), one[1]->GetStore());
    EXPECT_EQ(two[0]->GetStore(), two[1]->GetStore());
    EXPECT_NE(one[0]->GetStore(), two[0]->GetStore());
    EXPECT_EQ(two[1]->GetEventCount(), 1);
    for (CStream* s : one) CStream::Destroy(s);
    for (CStream* s : two) CStream::Destroy(s);
    CStreamImp::ClearLoadRegistries();
}

// A damaged stream chunk fails its load with an error, reading nothing out of bounds and
// allocating nothing from the damaged count; the half-loaded stream is destroyed cleanly.
TEST(StreamPersistence, DamagedChunksFail) {
    Project p;
    CStream* a = p.NewClip();
    a->SetName(u"Riff");
    for (LONGLONG t : {0, 120, 960}) a->AppendEvent(Note(t));
    const std::vector<BYTE> good = SaveStreams({a});
    const size_t identity = IdentityOffset(0, 4);
    const size_t count = identity + 4 + 1 + 16 + 16 + 1 + 4;
    ASSERT_EQ(U32At(good, count), 3u);

    struct Damage {
        const char* what;
        std::function<void(std::vector<BYTE>&)> apply;
        HRESULT expect;  // S_OK: any failure
    };
    const Damage table[] = {
        {"event count beyond the chunk", [&](auto& b) { b[count + 3] = 0x10; }, STG_E_READFAULT},
        {"event count just one too many", [&](auto& b) { b[count] = 4; }, S_OK},
        {"window block version 2", [&](auto& b) { b[24] = 2; }, E_FAIL},
        {"origin time not a number",
         [&](auto& b) {
             const BYTE nan[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
             std::memcpy(&b[32], nan, 8);
         },
         STG_E_READFAULT},
        {"name longer than the chunk", [&](auto& b) { b[24 + 4 + 36 + 16 + 4 + 3] = 0x7F; }, S_OK},
        {"version payload shorter than its header says", [&](auto& b) { b.erase(b.end() - 5, b.end()); }, S_OK},
    };
    for (const Damage& d : table) {
        SCOPED_TRACE(d.what);
        std::vector<BYTE> bytes = good;
        d.apply(bytes);
        std::vector<HRESULT> hrs;
        std::vector<CStream*> loaded = LoadStreams(p, bytes, 1, &hrs);
        if (d.expect == S_OK) EXPECT_TRUE(FAILED(hrs[0])) << std::hex << hrs[0];
        else EXPECT_EQ(hrs[0], d.expect);
        CStream::Destroy(loaded[0]);
    }
    for (size_t cut = 0; cut < good.size(); cut += 5) {
        SCOPED_TRACE(cut);
        std::vector<HRESULT> hrs;
        std::vector<CStream*> loaded = LoadStreams(p, std::vector<BYTE>(good.begin(), good.begin() + cut), 1, &hrs);
        EXPECT_TRUE(FAILED(hrs[0]));
        CStream::Destroy(loaded[0]);
    }
}

// A loaded store takes room for its records at once and ends with the room a store of that many
// records has, its records in their order.
TEST(StreamPersistence, LoadedStoreHasTheUsualRoomForItsRecords) {
    Project p;
    CStream* a = p.NewClip();
    for (int i = 0; i < 1000; ++i) a->AppendEvent(Note(960 + i, static_cast<BYTE>(60 + i % 12)));
    std::vector<BYTE> bytes = SaveStreams({a});
    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, bytes, 1, &hrs);
    ASSERT_EQ(hrs[0], S_OK);
    CStream* s = loaded[0];
    ASSERT_EQ(s->GetEventCount(), 1000);
    EXPECT_EQ(s->GetStore()->GetCapacity(), 1024);
    LONG different = 0, unmarked = 0;
    for (LONG i = 0; i < 1000; ++i) {
        const CEvent* e = s->GetStore()->GetEventAt(i);
        const CEvent* source = a->GetStore()->GetEventAt(i);
        if (e->kind != source->kind || e->data1 != source->data1 || e->GetRawTime() != source->GetRawTime())
            ++different;
        if (e->flags != 1) ++unmarked;  // the store's mark on its records
    }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(unmarked, 0);
    CStream::Destroy(s);
}

// A load's records lie in the bulk regions; the first growth moves them to the heap whole, with the
// room past the count still zeroed.
TEST(StreamPersistence, LoadedRecordsMoveOutOfTheBulkRegionWhole) {
    Project p;
    CStream* a = p.NewClip();
    for (int i = 0; i < 1000; ++i) a->AppendEvent(Note(960 + i, static_cast<BYTE>(60 + i % 12)));
    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, SaveStreams({a}), 1, &hrs);
    ASSERT_EQ(hrs[0], S_OK);
    CStreamImp* store = loaded[0]->GetStore();
    EXPECT_TRUE(bulkmem::InRegion(store->GetEvents()));
    for (int i = 0; i < 100; ++i) loaded[0]->AppendEvent(Note(5000 + i, 70));
    ASSERT_EQ(store->GetCount(), 1100);
    EXPECT_FALSE(bulkmem::InRegion(store->GetEvents()));
    LONG different = 0;
    for (LONG i = 0; i < 1000; ++i)
        if (store->GetEventAt(i)->GetRawTime() != a->GetStore()->GetEventAt(i)->GetRawTime() ||
            store->GetEventAt(i)->data1 != a->GetStore()->GetEventAt(i)->data1)
            ++different;
    EXPECT_EQ(different, 0);
    const auto* tail = reinterpret_cast<const unsigned char*>(store->GetEventAt(store->GetCount()));
    const size_t tailBytes = static_cast<size_t>(store->GetCapacity() - store->GetCount()) * sizeof(CEvent);
    EXPECT_TRUE(std::all_of(tail, tail + tailBytes, [](unsigned char b) { return b == 0; }));
    CStream::Destroy(loaded[0]);
}

// An audio event whose audio cannot be read stays in its place as an offline clip, and the project
// gets a load warning; the events after it load as usual.
// A new clip of the project holding one audio event on the audio; null when it cannot be made.
CStream* AudioClip(Project& p, FakeAudEvent* audio) {
    CStream* clip = p.NewClip();
    CEvent wave;
    if (!clip || !wave.InitAsAudio(audio)) return nullptr;
    clip->GetStore()->InsertEvents(0, wave, 1, FALSE);
    return clip;
}

TEST(StreamPersistence, UnreadableAudioStaysOffline) {
    Project p;
    FakeAudEvent audio(44100);
    CStream* a = AudioClip(p, &audio);
    ASSERT_NE(a, nullptr);
    a->AppendEvent(Note(960));
    std::vector<BYTE> bytes = SaveStreams({a});
    auto at = std::search(bytes.begin(), bytes.end(), "FAKA", "FAKA" + 4);
    ASSERT_NE(at, bytes.end());
    *at = 'X';
    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, bytes, 1, &hrs);
    EXPECT_EQ(hrs[0], S_OK);
    CStream* s = loaded[0];
    ASSERT_EQ(s->GetEventCount(), 2);
    EXPECT_EQ(s->GetEventAt(0)->kind, EventKind::WAVE);
    EXPECT_EQ(s->GetEventAt(0)->GetAudEvent(), nullptr);
    EXPECT_EQ(s->GetAudioEventCount(), 1);
    EXPECT_EQ(s->GetStore()->GetOfflineAudioCount(), 1);
    // An audio clip keeps its times in seconds once loaded: the note is half a second in.
    EXPECT_FALSE(s->GetEventAt(1)->IsMusicalTime());
    EXPECT_EQ(s->GetEventAt(1)->GetTime(&p.conv).GetFixedTicks(), 960 * kTick);
    EXPECT_EQ(p.seq.results, (std::vector<LONG>{kFileResultAudioOffline}));
    CStream::Destroy(s);
}

// A plain audio clip's own gain and pan come back from its chunk; a clip at unity and centred
// writes no loop settings at all, as files did before. A loaded clip writes what it read. Earlier
// saves wrote a record of zeros for a clip that had left loop mode: it reads as unity, centred.
TEST(StreamPersistence, APlainAudioClipKeepsItsOwnGainAndPan) {
    struct Case {
        float gain, pan;
        float gainBack, panBack;  // the gain limited to +12 dB
    };
    const Case cases[] = {{1.0f, 0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.2f, 1.0f, 0.2f},
                          {2.0f, 0.8f, 2.0f, 0.8f}, {0.0f, 1.0f, 0.0f, 1.0f}, {10.0f, 0.0f, 3.98107f, 0.0f},
                          {0.0f, 0.0f, 1.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.pan);
        Project p;
        FakeAudEvent audio(44100);
        CStream* a = AudioClip(p, &audio);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->SetClipGain(c.gain));
        ASSERT_TRUE(a->SetClipPan(c.pan));
        const std::vector<BYTE> bytes = SaveStreams({a});
        std::vector<HRESULT> hrs;
        std::vector<CStream*> loaded = LoadStreams(p, bytes, 1, &hrs);
        ASSERT_EQ(hrs[0], S_OK);
        const CAudEvent* back = loaded[0]->GetEventAt(0)->GetAudEvent();
        ASSERT_NE(back, nullptr);
        EXPECT_NEAR(back->GetSliceGain(), c.gainBack, 1e-5);
        EXPECT_FLOAT_EQ(back->GetSlicePan(), c.panBack);
        const bool unity = c.gain == 1.0f && c.pan == 0.5f;
        EXPECT_EQ(loaded[0]->FindLoopRemix() == nullptr, unity);
        if (!unity) {
            EXPECT_FALSE(loaded[0]->FindLoopRemix()->IsLooping());
        }
        if (c.panBack == c.pan) {
            EXPECT_EQ(SaveStreams({loaded[0]}), bytes);
        }
        CStream::Destroy(loaded[0]);
        CStream::Destroy(a);
    }
}

// A store is written as its records one after another, each exactly as it writes itself alone,
// however the plain records are grouped on the way out; a load gives the same records back. Runs
// of plain records longer than one transfer are broken by records that carry data of their own.
TEST(StreamPersistRecords, RunsOfPlainRecordsKeepTheirBytes) {
    using namespace EventKind;
    Project p;
    CStream* a = p.NewClip();
    const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const LONG n = 3000;
    for (LONG i = 0; i < n; ++i) {
        CEvent e;
        if (i % 700 == 350) e = CEvent(TEXT, u"cue");
        else if (i % 1100 == 10) e = CEvent(SYSXDATA, sysx, static_cast<int>(sizeof sysx));
        else if (i % 5 == 1) e = CEvent(CONTROL, 7, i % 128);
        else if (i % 5 == 2) e = CEvent(WHEEL, 8192 + i);
        else if (i % 5 == 3) e = CEvent(PATCH, i % 16, i % 128);
        else e = Note(0, static_cast<BYTE>(36 + i % 48), static_cast<DWORD>(30 + i));
        e.SetTicks(10 * i);
        ASSERT_TRUE(a->GetStore()->AppendEvent(e));
    }
    eventtest::Bytes records;
    const auto recordOf = [](CEvent* e) { return eventtest::Save([&](CPersistArchive* ar) { return e->Serialize(0, ar, *FakeAudEventServices()); }); };
    for (LONG i = 0; i < n; ++i) {
        const eventtest::Bytes one = recordOf(a->GetStore()->GetEventAt(i));
        records.insert(records.end(), one.begin(), one.end());
    }
    const std::vector<BYTE> saved = SaveStreams({a});
    const auto at = std::search(saved.begin(), saved.end(), records.begin(), records.end());
    ASSERT_NE(at, saved.end()) << "the records are not in the clip's bytes as each writes itself";
    const size_t offset = static_cast<size_t>(at - saved.begin());
    ASSERT_GE(offset, 4u);
    EXPECT_EQ(U32At(saved, offset - 4), static_cast<DWORD>(n));  // the count right in front

    std::vector<HRESULT> hrs;
    std::vector<CStream*> back = LoadStreams(p, saved, 1, &hrs);
    ASSERT_EQ(hrs[0], S_OK);
    ASSERT_EQ(back[0]->GetEventCount(), n);
    eventtest::Bytes again;
    for (LONG i = 0; i < n; ++i) {
        const eventtest::Bytes one = recordOf(back[0]->GetStore()->GetEventAt(i));
        again.insert(again.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(again == records);
    for (CStream* s : back) CStream::Destroy(s);
}

namespace {

// Records stored in one piece, each with its fields laid out by hand (little-endian), and two
// kinds that carry data of their own and break the runs.
struct StoredRecord {
    BYTE kind;
    eventtest::Bytes fields;
};

const std::vector<StoredRecord>& PlainRecords() {
    static const std::vector<StoredRecord> records = {
        {0x93, {0xBC, 0xC0, 0x04, 0x03, 0x02, 0x01, 0xF0, 0x07}},  // key, velocity, duration, attributes
        {0xA1, {0x3D, 0x05}},
        {0xBF, {0x07, 0x64}},
        {0xC2, {0x02, 0x01, 0x05, 0x11}},  // bank word, then patch and its second byte
        {0xD4, {0x09}},
        {0xE0, {0x00, 0x40}},
        {0x61, {0x01, 0x02, 0x03, 0x04}},
        {0x7F, {0x80, 0x05, 0x06, 0x07}},
        {0xF0, {0x34, 0x12}},
        {0x09, {0x07, 0x00}},
        {0x06, {0x01, 0xC0, 0x03, 0x00, 0x00}},  // direction, length
    };
    return records;
}

CEvent MakePlain(const StoredRecord& r) {
    CEvent e(r.kind);
    const BYTE* f = r.fields.data();
    switch (CEvent::KindOf(r.kind)) {
    case EventKind::NOTE:
        e.data1 = f[0];
        e.data2 = f[1];
        e.duration = f[2] | f[3] << 8 | f[4] << 16 | static_cast<DWORD>(f[5]) << 24;
        e.attr = static_cast<WORD>(f[6] | f[7] << 8);
        break;
    case EventKind::PATCH:
        e.attr = static_cast<WORD>(f[0] | f[1] << 8);
        e.data1 = f[2];
        e.data2 = f[3];
        break;
    case EventKind::SYSX:
    case EventKind::SYSX_BANK2: e.value16 = static_cast<WORD>(f[0] | f[1] << 8); break;
    case EventKind::HAIRPIN:
        e.data1 = f[0];
        e.duration = f[1] | f[2] << 8 | f[3] << 16 | static_cast<DWORD>(f[4]) << 24;
        break;
    default:  // data1 .. data4, as many as the kind stores
        e.data1 = f[0];
        if (r.fields.size() > 1) e.data2 = f[1];
        if (r.fields.size() > 2) e.data3 = f[2];
        if (r.fields.size() > 3) e.data4 = f[3];
        break;
    }
    return e;
}

// The eight time bytes of a musical time in ticks: fixed-point ticks in six bytes, then 0xFFFF.
eventtest::Bytes TimeBytes(LONGLONG ticks) {
    eventtest::Bytes b(8, 0xFF);
    const ULONGLONG fixed = static_cast<ULONGLONG>(ticks * kTick);
    for (int k = 0; k < 6; ++k) b[static_cast<size_t>(k)] = static_cast<BYTE>(fixed >> (8 * k));
    return b;
}

// A clip of n records at tick i each: plain records of every kind in turn, now and then a text or
// a system-exclusive message; its stored records as worked out by hand in *stored.
CStream* MixedClip(Project& p, LONG n, eventtest::Bytes* stored) {
    CStream* clip = p.NewClip();
    const BYTE sysx[] = {0xF0, 0x7E, 0xF7};
    for (LONG i = 0; i < n; ++i) {
        CEvent e;
        eventtest::Bytes tail;
        if (i % 997 == 500) {
            e = CEvent(EventKind::TEXT, u"cue");
            tail = {0x01, 4, 0, 0, 0, 'c', 'u', 'e', 0};
        } else if (i % 1499 == 3) {
            e = CEvent(EventKind::SYSXDATA, sysx, 3);
            tail = {0x08, 4, 0, 0, 0, 3, 0xF0, 0x7E, 0xF7};
        } else {
            const StoredRecord& r = PlainRecords()[static_cast<size_t>(i) % PlainRecords().size()];
            e = MakePlain(r);
            tail = eventtest::Cat({{r.kind}, r.fields});
        }
        e.SetTicks(i);
        EXPECT_TRUE(clip->GetStore()->AppendEvent(e));
        const eventtest::Bytes time = TimeBytes(i);
        stored->insert(stored->end(), time.begin(), time.end());
        stored->insert(stored->end(), tail.begin(), tail.end());
    }
    return clip;
}

// The loaded records are the source's first ones, each marked as the store's, and every slot of
// the store's room past them is zero bytes, as fresh room is.
void ExpectPrefixAndZeroedRoom(CStreamImp* loaded, CStreamImp* source) {
    if (!loaded) return;  // failed before the stream had a store
    ASSERT_LE(loaded->GetCount(), source->GetCount());
    LONG different = 0;
    for (LONG i = 0; i < loaded->GetCount(); ++i) {
        const CEvent& a = *loaded->GetEventAt(i);
        const CEvent& b = *source->GetEventAt(i);
        if (a.kind != b.kind || a.flags != 1 || a.port != 0 || a.GetRawTime() != b.GetRawTime() ||
            (!a.HasPayload() && (a.dataWord != b.dataWord || a.duration != b.duration)) ||
            (a.HasPayload() && (a.GetText() != b.GetText() || a.GetSysxLength() != b.GetSysxLength())))
            ++different;
    }
    EXPECT_EQ(different, 0);
    const BYTE* room = reinterpret_cast<const BYTE*>(loaded->GetEvents() + loaded->GetCount());
    const size_t bytes = static_cast<size_t>(loaded->GetCapacity() - loaded->GetCount()) * sizeof(CEvent);
    EXPECT_EQ(std::count(room, room + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
}

}  // namespace

// Long runs of plain records, across the load's read-ahead window, are stored exactly in the
// layout worked out by hand and come back whole.
TEST(StreamPersistRecords, PlainRecordsInTheirLayoutAcrossTheReadWindow) {
    Project p;
    eventtest::Bytes stored;
    const LONG n = 40000;  // over 256 KiB of records
    CStream* a = MixedClip(p, n, &stored);
    const std::vector<BYTE> saved = SaveStreams({a});
    const auto at = std::search(saved.begin(), saved.end(), stored.begin(), stored.end());
    ASSERT_NE(at, saved.end()) << "the records are not stored in their layout";
    const size_t offset = static_cast<size_t>(at - saved.begin());
    EXPECT_EQ(U32At(saved, offset - 4), static_cast<DWORD>(n));

    std::vector<HRESULT> hrs;
    std::vector<CStream*> back = LoadStreams(p, saved, 1, &hrs);
    ASSERT_EQ(hrs[0], S_OK);
    ASSERT_EQ(back[0]->GetEventCount(), n);
    ExpectPrefixAndZeroedRoom(back[0]->GetStore(), a->GetStore());
    EXPECT_EQ(back[0]->GetStore()->GetControllerCount(), a->GetStore()->GetControllerCount());
    const std::vector<BYTE> again = SaveStreams({back[0]});
    EXPECT_NE(std::search(again.begin(), again.end(), stored.begin(), stored.end()), again.end());
    for (CStream* s : back) CStream::Destroy(s);
}

// A store cut short at any byte, or with a damaged time in the middle of a run, fails its load;
// what it read is the source's first records and the rest of its room is left as fresh room.
TEST(StreamPersistRecords, CutAndDamagedRunsFailAndKeepTheRoomClean) {
    Project p;
    // Loads of bytes cut at from, from + step, ... below to, each of which fails.
    const auto loadCuts = [&](const std::vector<BYTE>& bytes, size_t from, size_t to, size_t step, CStream* source) {
        for (size_t cut = from; cut < to; cut += step) {
            SCOPED_TRACE(cut);
            std::vector<HRESULT> hrs;
            std::vector<CStream*> loaded = LoadStreams(p, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut), 1, &hrs);
            EXPECT_TRUE(FAILED(hrs[0]));
            ExpectPrefixAndZeroedRoom(loaded[0]->GetStore(), source->GetStore());
            CStream::Destroy(loaded[0]);
        }
    };
    eventtest::Bytes stored;
    CStream* small = MixedClip(p, 30, &stored);
    const std::vector<BYTE> good = SaveStreams({small});
    loadCuts(good, 0, good.size(), 1, small);

    stored.clear();
    const LONG n = 20000;
    CStream* large = MixedClip(p, n, &stored);
    const std::vector<BYTE> whole = SaveStreams({large});
    const size_t records =
        static_cast<size_t>(std::search(whole.begin(), whole.end(), stored.begin(), stored.end()) - whole.begin());
    ASSERT_LT(records, whole.size());
    loadCuts(whole, records, records + stored.size(), 4099, large);
    // Record 12345 is a plain one: its time becomes a seconds value that is not a number.
    size_t damaged = records;
    for (LONG i = 0; i < 12345; ++i) {
        const bool own = i % 997 == 500 || i % 1499 == 3;  // the text and the message: 8 bytes after the kind
        damaged += 9 + (own ? 8 : PlainRecords()[static_cast<size_t>(i) % PlainRecords().size()].fields.size());
    }
    const auto timeAt = whole.begin() + static_cast<std::ptrdiff_t>(damaged);
    ASSERT_EQ(std::vector<BYTE>(timeAt, timeAt + 8), TimeBytes(12345));
    std::vector<BYTE> bad = whole;
    const BYTE nan[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    std::memcpy(&bad[damaged], nan, 8);
    std::vector<HRESULT> hrs;
    std::vector<CStream*> loaded = LoadStreams(p, bad, 1, &hrs);
    EXPECT_EQ(hrs[0], STG_E_READFAULT);
    ExpectPrefixAndZeroedRoom(loaded[0]->GetStore(), large->GetStore());
    CStream::Destroy(loaded[0]);
}

// A loaded clip whose plain records come in order with musical times is taken as it stands; any
// other is put right as before: records out of order are sorted (stably), a record in seconds is
// made musical like its clip, a record of another kind between them changes nothing of that.
TEST(StreamPersistRecords, LoadedRecordsOutOfOrderOrInSecondsArePutRight) {
    struct Case {
        const char* name;
        LONG swapFirst;  // the time bytes of records i and i+1 swapped (-1: none)
        LONG inSeconds;  // this record's time written as seconds (-1: none)
        bool textBetween;
    };
    const Case cases[] = {
        {"as saved", -1, -1, false},
        {"as saved, with a text record", -1, -1, true},
        {"two swapped", 40, -1, false},
        {"the last two swapped", 98, -1, true},
        {"one in seconds", -1, 7, false},
    };
    for (const Case& c : cases) {
        Project p;
        CStream* a = p.NewClip();
        std::vector<eventtest::Bytes> records;
        for (LONG i = 0; i < 100; ++i) {
            CEvent e = c.textBetween && i == 50 ? CEvent(EventKind::TEXT, u"cue") : Note(0, static_cast<BYTE>(40 + i % 40), 5);
            e.SetTicks(10 * i + 10);
            ASSERT_TRUE(a->GetStore()->AppendEvent(e));
        }
        std::vector<BYTE> saved = SaveStreams({a});
        // The records lie one after the other behind their count, each time first.
        eventtest::Bytes run;
        std::vector<size_t> starts;
        for (LONG i = 0; i < 100; ++i) {
            CEvent* e = a->GetStore()->GetEventAt(i);
            starts.push_back(run.size());
            const eventtest::Bytes one =
                eventtest::Save([&](CPersistArchive* ar) { return e->Serialize(0, ar, *FakeAudEventServices()); });
            run.insert(run.end(), one.begin(), one.end());
        }
        const auto found = std::search(saved.begin(), saved.end(), run.begin(), run.end());
        ASSERT_NE(found, saved.end()) << c.name;
        const size_t base = static_cast<size_t>(found - saved.begin());
        if (c.swapFirst >= 0) {
            for (int b = 0; b < 8; ++b)
                std::swap(saved[base + starts[c.swapFirst] + b], saved[base + starts[c.swapFirst + 1] + b]);
        }
        if (c.inSeconds >= 0) {
            // The record's own time, worked out as seconds from the clip's converter.
            CXTime t(&p.conv, (10 * c.inSeconds + 10) * kTick);
            t.MakeSeconds();
            const ULONGLONG raw = t.GetRaw();
            ASSERT_FALSE(xtime::IsMusical(raw));
            std::memcpy(&saved[base + starts[c.inSeconds]], &raw, 8);
        }
        std::vector<HRESULT> hrs;
        std::vector<CStream*> back = LoadStreams(p, saved, 1, &hrs);
        ASSERT_EQ(hrs[0], S_OK) << c.name;
        CStreamImp* store = back[0]->GetStore();
        ASSERT_EQ(store->GetCount(), 100) << c.name;
        // Every record musical and in time order; a swapped pair keeps its stored order among equals.
        std::vector<LONGLONG> ticks;
        for (LONG i = 0; i < 100; ++i) {
            EXPECT_TRUE(store->GetEventAt(i)->IsMusicalTime()) << c.name << " " << i;
            ticks.push_back(store->GetEventAt(i)->GetFixedTicks() / kTick);
        }
        EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end())) << c.name;
        for (LONG i = 0; i < 100; ++i) {
            const LONGLONG want = 10 * i + 10;  // one made musical from seconds may round by a tick
            if (i == c.inSeconds) {
                EXPECT_LE(std::abs(ticks[static_cast<size_t>(i)] - want), 1) << c.name;
            } else {
                EXPECT_EQ(ticks[static_cast<size_t>(i)], want) << c.name << " " << i;
            }
        }
        if (c.swapFirst >= 0) {
            // The two records changed places: each keeps its own fields with the time it was given.
            EXPECT_EQ(store->GetEventAt(c.swapFirst)->GetKey(), a->GetStore()->GetEventAt(c.swapFirst + 1)->GetKey());
            EXPECT_EQ(store->GetEventAt(c.swapFirst + 1)->GetKey(), a->GetStore()->GetEventAt(c.swapFirst)->GetKey());
        }
        for (CStream* s : back) CStream::Destroy(s);
    }
}
