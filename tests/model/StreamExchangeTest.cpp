/*
 * Checks what changes places when two streams exchange their contents and what stays with each
 * object. Snapshots taken before and after are compared crosswise for the part that moves and
 * straight for the part that stays, while sinks record which stream sent a notification. The tests
 * also look at what refers to a stream from outside, such as tracks, stores, clip objects, the
 * audio bridge and envelope connections, since these must name the right stream afterwards. The
 * last test covers a store shared by two streams.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/AutomationEngine.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

namespace {

// Fixed ticks in one tick: 3840 ticks are 251658240 in fixed form.
constexpr LONGLONG kFixed = 65536;

// Keeps the sender of each notification, so a test sees which stream spoke and how often. cleared
// starts at 0, so a test has to send some other number to see it arrive.
struct Sink : IStreamEventsAdviseSink {
    void OnEventsInserted(CStream* s, LONG, LONG) override { seen.push_back(s); }
    void OnEventsRemoved(CStream* s, LONG, LONG) override { seen.push_back(s); }
    void OnEventsSwapped(CStream* s, LONG, LONG) override { seen.push_back(s); }
    void OnStreamCleared(CStream* s, LONG arg) override {
        seen.push_back(s);
        cleared = arg;
    }
    std::vector<CStream*> seen;
    LONG cleared = 0;
};

// What an exchange moves, and what each stream keeps.
struct Snapshot {
    LONG events;
    LONGLONG start, end;
    CString name;
    GUID guid, clipId;
    IClip* clip;
    CStreamImp* store;
    LONG editMode;
    // Kept by the object.
    CBaseSeqCont* parent;
    LONG ordinal;
    ITimeConvert* conv;
};

Snapshot Take(CStream* s) {
    Snapshot x{};
    x.events = s->GetEventCount();
    x.start = s->GetAbsStart().GetFixedTicks();
    x.end = s->GetAbsEnd().GetFixedTicks();
    x.name = s->GetName();
    s->GetGuid(&x.guid);
    s->GetClipId(&x.clipId);
    s->GetClip(&x.clip);
    // GetClip hands out a reference, given back at once. The pointer left in the snapshot serves
    // for comparing, and may be used only while a stream still holds the clip object.
    if (x.clip) x.clip->Release();
    x.store = s->GetStore();
    x.editMode = s->GetEditMode();
    x.parent = s->GetParent();
    x.ordinal = s->GetOrdinal();
    x.conv = s->GetAbsOrigin().PeekConverter();
    return x;
}

// Takes a stream's new state and the other stream's old one. Clip and store are compared as
// pointers, so the same objects must have moved; equal copies would fail.
void ExpectMoved(const Snapshot& now, const Snapshot& was) {
    EXPECT_EQ(was.events, now.events);
    EXPECT_EQ(was.start, now.start);
    EXPECT_EQ(was.end, now.end);
    EXPECT_EQ(was.name, now.name);
    EXPECT_EQ(was.guid, now.guid);
    EXPECT_EQ(was.clipId, now.clipId);
    EXPECT_EQ(was.clip, now.clip);
    EXPECT_EQ(was.store, now.store);
}

void ExpectKept(const Snapshot& now, const Snapshot& was) {
    EXPECT_EQ(was.parent, now.parent);
    EXPECT_EQ(was.ordinal, now.ordinal);
    EXPECT_EQ(was.conv, now.conv);
}

// Places notes 120 ticks apart from start on; different counts, ranges and names let the snapshots
// tell two streams apart. With start 3840 and 5 notes the last one falls on 4320, inside a length
// of 960.
CStream* Clip(FakeClipProject& p, CTrack* track, LONGLONG start, LONGLONG length, int notes, LPCWSTR name) {
    CStream* s = CStream::Create(track, 1, 0);
    for (int i = 0; i < notes; ++i) {
        CEvent e(EventKind::NOTE, 60, 100);
        e.SetTicks(static_cast<LONG>(start + 120 * i));
        s->AppendEvent(e);
    }
    const LONGLONG origin = s->GetAbsOrigin().GetFixedTicks();
    // SetStart takes an offset from the origin, which is read only after the notes are in. For
    // start 3840, an origin at that same tick gives offset 0, and an origin of 0 gives 3840 x
    // 65536.
    s->SetStart(CXTime(&p.conv, start * kFixed - origin));
    s->SetLength(p.Ticks(length), 0);
    s->SetName(name);
    s->CreateClip();
    return s;
}

}  // namespace

TEST(StreamExchange, ContentsChangePlacesAndASecondExchangeRestoresThem) {
    FakeClipProject p;
    // Borrows the sequence and converter of p, so it is declared after p and goes before it. Its
    // clips are destroyed by hand at the end of the test.
    FakeTrack other{&p.seq, &p.conv};
    CStream* a = Clip(p, &p.track, 0, 1920, 3, u"A");
    CStream* b = Clip(p, &other, 3840, 960, 5, u"B");
    a->SetOrdinal(4);
    b->SetOrdinal(7);
    Sink sa, sb;
    a->AddEventsSink(&sa);
    b->AddEventsSink(&sb);
    const Snapshot a0 = Take(a), b0 = Take(b);
    // Read after the setup, so only the exchange can raise the counts.
    const int invalidA = p.track.invalidations, invalidB = other.invalidations;

    a->ExchangeContents(b);
    ExpectMoved(Take(a), b0);
    ExpectMoved(Take(b), a0);
    ExpectKept(Take(a), a0);
    ExpectKept(Take(b), b0);
    EXPECT_GT(p.track.invalidations, invalidA);
    EXPECT_GT(other.invalidations, invalidB);
    // The tracks still list the same objects; the stores list the stream that shows them.
    EXPECT_EQ(a, p.track.clips[0]);
    EXPECT_EQ(b, other.clips[0]);
    // a now shows the store that came from b, whose list must name a and no longer b.
    EXPECT_EQ(a, a->GetLinkedStreams()->GetAt(0));
    EXPECT_EQ(1, a->GetLinkedStreams()->GetCount());
    // Each clip object lists the stream that holds it now.
    const std::vector<CStream*>& streamsOfA = a->GetClipEnvelopeStreams();
    ASSERT_EQ(1u, streamsOfA.size());
    EXPECT_EQ(a, streamsOfA[0]);
    EXPECT_EQ(CString(u"B"), CString(dynamic_cast<CClip*>(Take(a).clip)->GetName()));
    // Listeners stay with the object.
    a->RemoveEvents(0, 1);
    // One entry here and none in sb also show that the exchange itself notified neither sink. Of
    // the five notes that came from b, four remain.
    EXPECT_EQ(1u, sa.seen.size());
    EXPECT_TRUE(sb.seen.empty());
    EXPECT_EQ(4, a->GetEventCount());

    // The removed note was the first, at tick 3840, so it goes back at index 0 and makes five
    // again. The snapshots for the way back are taken after this edit.
    CEvent back(EventKind::NOTE, 60, 100);
    back.SetTicks(3840);
    ASSERT_EQ(S_OK, a->AddEvent(0, &back, 0));
    const Snapshot a1 = Take(a), b1 = Take(b);
    a->ExchangeContents(b);
    ExpectMoved(Take(a), b1);
    ExpectMoved(Take(b), a1);
    // The three notes were not touched while b held them, so a must match its very first snapshot.
    ExpectMoved(Take(a), a0);
    ExpectKept(Take(a), a0);
    ExpectKept(Take(b), b0);
    // The sinks are locals that go before p, while a still sits on its track, so they have to be
    // taken off first.
    a->RemoveEventsSink(&sa);
    b->RemoveEventsSink(&sb);
    while (!other.clips.empty()) CStream::Destroy(other.clips.back());
}

TEST(StreamExchange, AudioIsRegisteredUnderTheStreamThatNowHoldsIt) {
    FakeClipProject p;
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    CStream* a = CStream::Create(&p.track, 1, 0);
    a->AppendEvent(wave);
    a->AppendEvent(wave);
    CStream* b = Clip(p, &p.track, 0, 960, 2, u"notes");
    // Drops whatever the setup reported, leaving only the calls of the exchange: one 'a' call for
    // each of the two waves under b, and a single 'A' for a, which is left with notes.
    p.bridge.calls.clear();

    a->ExchangeContents(b);
    EXPECT_EQ(1, p.bridge.Count('A', a));
    EXPECT_EQ(0, p.bridge.Count('A', b));
    EXPECT_EQ(2, p.bridge.Count('a', b));
    EXPECT_EQ(0, p.bridge.Count('a', a));
    EXPECT_EQ(2, b->GetAudioEventCount());
    EXPECT_EQ(0, a->GetAudioEventCount());
}

TEST(StreamExchange, AConnectionThatMovesReportsToItsNewHolder) {
    SharedAutomationEngine engine;
    {
        FakeClipProject p(engine.Services());
        CStream* a = CStream::Create(&p.track, 1, 0);
        CEvent seg = MakeSegment(&p.conv, 0, 960, 0.0, 1.0);
        a->AppendEvent(seg);
        CStream* b = CStream::Create(&p.track, 1, 0);
        b->AppendEvent(seg);
        IParamConnectionEnvelope* env = nullptr;
        ASSERT_EQ(S_OK, a->GetEnvelopeConnection(&env));
        // The stream keeps the connection after this release, so the peeked pointer stays good for
        // the comparisons below.
        env->Release();
        CParamConnectionEnvelope* moved = a->PeekEnvelopeConnection();

        a->ExchangeContents(b);  // b alone holds a connection now
        EXPECT_EQ(nullptr, a->PeekEnvelopeConnection());
        ASSERT_EQ(moved, b->PeekEnvelopeConnection());
        // The target has to follow the connection, or it would go on answering from a, which no
        // longer shows this envelope.
        EXPECT_EQ(static_cast<CPCEDescendent*>(b), moved->GetTarget());

        // b holds the first connection, so a makes a new one. The next exchange must cross two
        // connections and both targets, where the first had nothing to move from b.
        ASSERT_EQ(S_OK, a->GetEnvelopeConnection(&env));  // both hold one
        env->Release();
        CParamConnectionEnvelope* made = a->PeekEnvelopeConnection();
        a->ExchangeContents(b);
        EXPECT_EQ(moved, a->PeekEnvelopeConnection());
        EXPECT_EQ(made, b->PeekEnvelopeConnection());
        EXPECT_EQ(static_cast<CPCEDescendent*>(a), moved->GetTarget());
        EXPECT_EQ(static_cast<CPCEDescendent*>(b), made->GetTarget());
    }
}

TEST(StreamExchange, ClearedStoreIsReportedByEverySharingStream) {
    FakeClipProject p;
    CStream* a = Clip(p, &p.track, 0, 960, 1, u"x");
    // The duplicate shares the store of a, so a notice started on a alone must reach the listeners
    // of b as well.
    CStream* b = a->Duplicate(&p.track, 1, 1, nullptr, 0);
    ASSERT_NE(nullptr, b);
    Sink sa, sb;
    a->AddEventsSink(&sa);
    b->AddEventsSink(&sb);
    a->NotifyStoreCleared(5);
    EXPECT_EQ(5, sa.cleared);
    EXPECT_EQ(5, sb.cleared);
    a->RemoveEventsSink(&sa);
    b->RemoveEventsSink(&sb);
}
