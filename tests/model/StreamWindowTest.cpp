#include <gtest/gtest.h>

#include <vector>

#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/AutomationEngine.h"
#include "tests/model/ClipOfStream.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/NoClipObject.h"
#include "tests/model/ShapeSegments.h"

namespace {

constexpr LONGLONG kTick = 65536;
constexpr LONG kRate = 44100;  // FakeTimeConvert: 0.5 s per quarter, so 960 ticks = 22050 samples

struct ClipChangeBridge : FakeAudBridge {
    void OnClipChanged(CStream*) override { ++changes; }
    int changes = 0;
};

// One track, clips made by notes or by audio, and envelope streams that join a clip's object.
struct WindowProject {
    WindowProject() : WindowProject(ProjectServices{}) {}
    explicit WindowProject(const ProjectServices& services) : seq(&conv, &bridge, WithClipObjects(services, &clipObjects)) {}
    FakeTimeConvert conv;
    ClipChangeBridge bridge;
    SwitchedClipObjects clipObjects;
    FakeSeq seq;
    FakeTrack track{&seq, &conv};
    std::vector<CStream*> envelopes;

    ~WindowProject() {
        for (CStream* e : envelopes) CStream::Destroy(e);
        while (!track.clips.empty()) CStream::Destroy(track.clips.back());
    }
    CXTime Ticks(LONGLONG t) { return CXTime(&conv, t * kTick); }
    CXTime Seconds(double s) {
        CXTime t;
        t.InitSeconds(&conv, s);
        return t;
    }
    CStream* Midi(std::vector<LONG> notes, LONG duration = 0) {
        CStream* s = CStream::Create(&track, 1, 0);
        s->CreateClip();
        for (LONG n : notes) {
            CEvent e(EventKind::NOTE, 60, 100);
            e.SetTicks(n);
            e.SetDuration(static_cast<DWORD>(duration));
            s->AppendEvent(e);
        }
        return s;
    }
    // An audio clip whose event and window run from start for length seconds.
    CStream* Audio(double start, double length) {
        CStream* s = CStream::Create(&track, 1, 0);
        s->CreateClip();
        FakeAudEvent audio(static_cast<LONG>(length * kRate));
        CEvent wave;
        wave.InitAsAudio(&audio);
        wave.SetTime(Seconds(start));
        s->AppendEvent(wave);
        s->SetStart(Seconds(0.0));
        s->SetLength(Seconds(length), 0);
        return s;
    }
    CStream* Envelope(CStream* clipOf) {
        CStream* e = CStream::Create(&track, 1, CStream::kEnvelopeStream);
        envelopes.push_back(e);
        IClip* clip = nullptr;
        clipOf->GetClip(&clip);
        e->SetClip(clip);
        clip->Release();
        CEvent seg = MakeSegment(&conv, 0, 960, 0.2, 0.8);
        e->AddEvent(0, &seg, 2);
        return e;
    }
};

LONGLONG AbsTicks(CStream* s, LONG i) {
    LONGLONG t = 0;
    s->GetEventAt(i, &t);
    return t / kTick;
}

void FadeLengths(CStream* s, LONG* in, LONG* out) {
    IClip* clip = nullptr;
    s->GetClip(&clip);
    ASSERT_NE(clip, nullptr);
    clip->GetFadeLengths(in, out);
    clip->Release();
}

}  // namespace

// Start, length and origin set on the content stream reach both envelopes of its clip.
TEST(StreamWindow, ClipStreamsMoveTogether) {
    WindowProject p;
    CStream* s = p.Midi({0, 960});
    CStream* e1 = p.Envelope(s);
    CStream* e2 = p.Envelope(s);
    ASSERT_EQ(s->GetClipStreams().size(), 3u);
    EXPECT_EQ(s->GetClipContentStream(), s);
    EXPECT_EQ(e1->GetClipContentStream(), s);

    s->SetStart(p.Ticks(480));
    s->SetLength(p.Ticks(1920), 0);
    s->SetAbsOrigin(p.Ticks(3840));
    for (CStream* x : {s, e1, e2}) {
        EXPECT_EQ(x->GetStart().GetFixedTicks(), 480 * kTick);
        EXPECT_EQ(x->GetLength().GetFixedTicks(), 1920 * kTick);
        EXPECT_EQ(x->GetAbsStart().GetFixedTicks(), (3840 + 480) * kTick);
        EXPECT_EQ(x->GetAbsEnd().GetFixedTicks(), (3840 + 480 + 1920) * kTick);
    }
    EXPECT_EQ(AbsTicks(s, 1), 3840 + 960);  // the content moved with the origin

    CXTime contentStart, contentEnd;
    ASSERT_TRUE(e2->GetClipContentStart(&contentStart));
    EXPECT_EQ(contentStart.GetFixedTicks(), (3840 + 480) * kTick);
    ASSERT_TRUE(e2->GetClipContentEnd(&contentEnd));
    EXPECT_EQ(contentEnd.GetFixedTicks(), (3840 + 960) * kTick);
}

// The same length again changes nothing and tells nobody; a new one tells the engine once.
TEST(StreamWindow, UnchangedLengthSendsNothing) {
    WindowProject p;
    CStream* s = p.Midi({0});
    s->SetLength(p.Ticks(960), 0);
    const int before = p.bridge.changes;
    s->SetLength(p.Ticks(960), 0);
    EXPECT_EQ(p.bridge.changes, before);
    s->SetLength(p.Ticks(1920), 0);
    EXPECT_EQ(p.bridge.changes, before + 1);
}

// An edit of a clip's envelope rebuilds the clip's track in the engine; segments written under
// a hold of the segment links (nested or not) and the commit rebuild it once, when the last hold
// ends.
TEST(StreamWindow, AnEnvelopeWrittenUnderAHoldRebuildsItsClipOnce) {
    SharedAutomationEngine engine;
    WindowProject p(engine.Services());
    CStream* audio = p.Audio(0.0, 4.0);
    CStream* e = p.Envelope(audio);
    GUID container = CONTAINER_TRACK, none = GUID_NULL, type = PARAM_TYPE_PAN;
    ASSERT_EQ(S_OK, e->BindEnvelope(&container, 1, &none, &type, 0, &none, &none, FALSE));
    int before = p.bridge.changes;
    CEvent one = MakeSegment(&p.conv, 960, 960, 0.8, 0.4);
    ASSERT_EQ(S_OK, e->AddEvent(1, &one, 2));
    // One tell: a notice for each stream of the clip (its audio and this envelope).
    const int tell = p.bridge.changes - before;
    ASSERT_GT(tell, 0);

    before = p.bridge.changes;
    e->HoldSegmentLinks();
    e->HoldSegmentLinks();
    for (LONG i = 0; i < 8; ++i) {
        CEvent seg = MakeSegment(&p.conv, 1920 + 240 * i, 240, 0.1 * i, 0.1 * i + 0.05);
        ASSERT_EQ(S_OK, e->AddEvent(e->GetEventCount(), &seg, 2));
    }
    e->CommitEdit();
    e->ReleaseSegmentLinks();
    EXPECT_EQ(p.bridge.changes, before) << "an inner hold's end tells nothing";
    e->ReleaseSegmentLinks();
    EXPECT_EQ(p.bridge.changes, before + tell);
    EXPECT_EQ(e->GetEventCount(), 10);
    // Nothing was left to tell.
    e->HoldSegmentLinks();
    e->ReleaseSegmentLinks();
    EXPECT_EQ(p.bridge.changes, before + tell);
}

// Fade lengths become points relative to the origin in every stream of the clip, and the clip
// object gets them in samples; pulling reads them back.
TEST(StreamWindow, FadePointsFollowTheWindow) {
    WindowProject p;
    CStream* a = p.Audio(2.0, 10.0);  // heard from 2 s to 12 s
    CStream* env = p.Envelope(a);
    ASSERT_EQ(a->SetFadePoints(p.Seconds(1.5), p.Seconds(3.0)), S_OK);
    LONG in = 0, out = 0;
    FadeLengths(a, &in, &out);
    EXPECT_EQ(in, 66150);  // 1.5 s
    EXPECT_EQ(out, 132300);  // 3 s
    for (CStream* x : {a, env}) {
        EXPECT_DOUBLE_EQ(x->GetFadeInEnd().GetSeconds(), 1.5);   // 3.5 s - origin 2 s
        EXPECT_DOUBLE_EQ(x->GetFadeOutStart().GetSeconds(), 7.0);  // 9 s - 2 s
    }

    IClip* clip = nullptr;
    a->GetClip(&clip);
    clip->SetFadePoints(2 * kRate + 4410, 12 * kRate - 22050);  // 0.1 s in, 0.5 s out
    clip->Release();
    ASSERT_EQ(a->PullFadePoints(), S_OK);
    for (CStream* x : {a, env}) {
        EXPECT_NEAR(x->GetFadeInEnd().GetSeconds(), 0.1, 1e-9);
        EXPECT_NEAR(x->GetFadeOutStart().GetSeconds(), 9.5, 1e-9);
    }

    CStream* bare = CreateWithoutClipObject(p.clipObjects, &p.track);
    EXPECT_EQ(bare->SetFadePoints(p.Seconds(1.0), p.Seconds(1.0)), E_FAIL);
    EXPECT_EQ(bare->PullFadePoints(), E_FAIL);
}

// Moving the origin keeps every event of the clip, and of a linked clip, where it is heard.
TEST(StreamWindow, MoveOriginKeepsContentInPlace) {
    WindowProject p;
    CStream* s = p.Midi({960, 1920});
    CStream* env = p.Envelope(s);
    s->SetAbsOrigin(p.Ticks(960));  // re-applied: the envelope joins the clip's origin
    CStream* linked = CStream::Create(&p.track, 1, 0);
    ASSERT_TRUE(linked->ShareStoreOf(s));
    linked->SetAbsOrigin(p.Ticks(7680));
    const LONGLONG envStart = AbsTicks(env, 0);
    ASSERT_EQ(AbsTicks(linked, 0), 7680);

    ASSERT_EQ(s->MoveOrigin(p.Ticks(0)), S_OK);
    EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), 0);
    EXPECT_EQ(AbsTicks(s, 0), 960);
    EXPECT_EQ(AbsTicks(s, 1), 1920);
    EXPECT_EQ(AbsTicks(linked, 0), 7680);
    EXPECT_EQ(AbsTicks(linked, 1), 8640);
    EXPECT_EQ(AbsTicks(env, 0), envStart);
    EXPECT_EQ(s->GetStart().GetFixedTicks(), 960 * kTick);
}

// An origin further away than any time can be measured from (a damaged song's event at
// -5.8e303 s, whose ticks saturate) is refused and moves nothing.
TEST(StreamWindow, AnOriginNoTimeCanBeMeasuredFromIsRefused) {
    WindowProject p;
    CStream* s = p.Midi({960, 1920});
    const LONGLONG origin = s->GetAbsOrigin().GetFixedTicks();
    for (double seconds : {-5.8e303, -1e300}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(s->MoveOrigin(p.Seconds(seconds)), E_INVALIDARG);
        EXPECT_EQ(s->GetAbsOrigin().GetFixedTicks(), origin);
        EXPECT_EQ(AbsTicks(s, 0), 960);
        EXPECT_EQ(AbsTicks(s, 1), 1920);
    }
}

// The clip's start offset is where its origin lies from its visible start. Setting it moves the
// origin alone: the audio is heard where it was, the window stays, and the offset reads back.
TEST(StreamWindow, StartOffsetMovesTheOriginAndKeepsTheAudioInPlace) {
    WindowProject p;
    CStream* a = p.Audio(1.0, 10.0);  // the audio's start is the clip's origin, at 1 s
    a->SetStart(p.Seconds(2.0));       // the window from 3 s to 8 s
    a->SetLength(p.Seconds(5.0), 0);
    CClip* clip = ClipOfStream(a);
    ASSERT_NE(clip, nullptr);
    auto heardAt = [&] {
        DWORD start = 0, end = 0;
        a->GetEventSampleRange(0, &start, &end);
        return std::pair{start, end};
    };
    const auto heard = heardAt();
    ASSERT_EQ(a->GetAbsoluteStart().GetSamples(), kRate);
    ASSERT_EQ(a->GetAbsStart().GetSamples(), 3 * kRate);
    LONG offset = 1;
    ASSERT_EQ(clip->GetStartOffsetSamples(&offset), S_OK);
    EXPECT_EQ(offset, -2 * kRate);

    struct Case {
        LONG set;
        HRESULT result;
        LONG readBack;
        LONGLONG origin;  // samples
    };
    const Case cases[] = {
        {0, S_OK, 0, 3 * kRate},                      // the origin onto the visible start
        {0, S_FALSE, 0, 3 * kRate},                   // already there
        {kRate / 2, S_OK, kRate / 2, 7 * kRate / 2},  // past the start: the audio begins before it
        {-kRate, S_OK, -kRate, 2 * kRate},
        {-4 * kRate, E_INVALIDARG, -kRate, 2 * kRate},  // the origin would fall before time 0
        {-3 * kRate, S_OK, -3 * kRate, 0},
        {-2 * kRate, S_OK, -2 * kRate, kRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(clip->SetStartOffsetSamples(c.set), c.result);
        ASSERT_EQ(clip->GetStartOffsetSamples(&offset), S_OK);
        EXPECT_EQ(offset, c.readBack);
        EXPECT_EQ(a->GetAbsoluteStart().GetSamples(), c.origin);
        EXPECT_EQ(heardAt(), heard);
        EXPECT_EQ(a->GetAbsStart().GetSamples(), 3 * kRate);
        EXPECT_EQ(a->GetAbsEnd().GetSamples(), 8 * kRate);
        LONG rangeStart = 0, rangeEnd = 0;
        clip->GetSampleRange(&rangeStart, &rangeEnd);
        EXPECT_EQ(rangeStart, 3 * kRate);
        EXPECT_EQ(rangeEnd, 8 * kRate);
    }

    // A window kept in ticks has no offset to read or set.
    CClip* midi = ClipOfStream(p.Midi({0, 960}));
    offset = 5;
    EXPECT_EQ(midi->GetStartOffsetSamples(&offset), S_OK);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(midi->SetStartOffsetSamples(100), E_FAIL);
    EXPECT_EQ(clip->GetStartOffsetSamples(nullptr), E_POINTER);
}

// Cropping an audio clip cuts the audio outside the window and keeps the rest where it was heard;
// a MIDI clip loses the events outside and a note reaching past the end is shortened.
TEST(StreamWindow, CropToWindow) {
    WindowProject p;
    CStream* a = p.Audio(0.0, 10.0);
    a->SetStart(p.Seconds(2.0));
    a->SetLength(p.Seconds(5.0), 0);
    ASSERT_TRUE(a->CropToWindow());
    const FakeAudEvent* audio = static_cast<const FakeAudEvent*>(a->GetEventAt(0)->GetAudEvent());
    EXPECT_EQ(audio->length, 5 * kRate);
    EXPECT_EQ(audio->removed, 5 * kRate);
    EXPECT_EQ(a->GetAbsStart().GetSamples(), 2 * kRate);
    EXPECT_EQ(a->GetAbsEnd().GetSamples(), 7 * kRate);
    DWORD start = 0, end = 0;
    a->GetEventSampleRange(0, &start, &end);
    EXPECT_EQ(start, 2u * kRate);
    EXPECT_EQ(end, 7u * kRate);

    CStream* m = p.Midi({0, 480, 960, 1440}, 960);
    m->SetStart(p.Ticks(480));
    m->SetLength(p.Ticks(960), 0);  // [480, 1440)
    ASSERT_TRUE(m->CropToWindow());
    ASSERT_EQ(m->GetEventCount(), 2);
    EXPECT_EQ(AbsTicks(m, 0), 480);
    EXPECT_EQ(m->GetEventAt(0)->GetDurationTicks(), 960u);
    EXPECT_EQ(AbsTicks(m, 1), 960);
    EXPECT_EQ(m->GetEventAt(1)->GetDurationTicks(), 480u);

    CStream* empty = p.Audio(0.0, 1.0);
    empty->SetLength(p.Seconds(0.0), 0);
    EXPECT_FALSE(empty->CropToWindow());
    FakeAudEvent::s_failRemove = true;
    CStream* refused = p.Audio(0.0, 4.0);
    refused->SetLength(p.Seconds(2.0), 0);
    EXPECT_FALSE(refused->CropToWindow());
    FakeAudEvent::s_failRemove = false;
}

// The overlap becomes the earlier clip's fade-out and the later clip's fade-in; the earlier clip's
// fade-in of 3 s shrinks to 2 s beside an 8 s overlap in its 10 s; fresh fades take the curves.
TEST(StreamWindow, AutoCrossfadeSpansTheOverlap) {
    WindowProject p;
    CStream* a = p.Audio(0.0, 10.0);
    CStream* b = p.Audio(2.0, 10.0);
    ASSERT_EQ(a->SetFadePoints(p.Seconds(3.0), p.Seconds(0.0)), S_OK);
    CStream *later = nullptr, *earlier = nullptr;
    LONG otherIn = -1, otherOut = -1;
    b->AutoCrossfade(2, -2, &later, &earlier, nullptr, 0, &otherIn, &otherOut, nullptr);
    EXPECT_EQ(earlier, a);
    EXPECT_EQ(later, nullptr);
    EXPECT_EQ(otherIn, 3 * kRate);  // before anything changed
    EXPECT_EQ(otherOut, 0);
    LONG in = 0, out = 0;
    FadeLengths(a, &in, &out);
    EXPECT_EQ(in, 2 * kRate);
    EXPECT_EQ(out, 8 * kRate);
    FadeLengths(b, &in, &out);
    EXPECT_EQ(in, 8 * kRate);
    EXPECT_EQ(out, 0);
    LONG curveIn = 0, curveOut = 0;
    IClip* clip = nullptr;
    a->GetClip(&clip);
    clip->GetFadeCurves(&curveIn, &curveOut);
    clip->Release();
    EXPECT_EQ(curveOut, -2);
    b->GetClip(&clip);
    clip->GetFadeCurves(&curveIn, &curveOut);
    clip->Release();
    EXPECT_EQ(curveIn, 2);
}

// Clips inside this one, at the same start, on another layer of a layered track, or in the
// exclusions are passed over; mode 3 only reports; modes 1 and 2 take one side.
TEST(StreamWindow, AutoCrossfadeChoosesItsNeighbours) {
    struct Case {
        const char* name;
        double otherStart, otherLength;
        LONG mode;
        bool otherLayer, excluded;
        bool reported, faded;
    } cases[] = {
        {"later", 8.0, 10.0, 0, false, false, true, true},
        {"inside", 2.0, 3.0, 0, false, false, false, false},
        {"same start", 0.0, 12.0, 0, false, false, false, false},
        {"covering", -1.0, 20.0, 0, false, false, false, false},
        {"apart", 11.0, 2.0, 0, false, false, false, false},
        {"other layer", 8.0, 10.0, 0, true, false, true, false},
        {"excluded", 8.0, 10.0, 0, false, true, false, false},
        {"report only", 8.0, 10.0, 3, false, false, true, false},
        {"earlier only", 8.0, 10.0, 1, false, false, false, false},
        {"later only", 8.0, 10.0, 2, false, false, true, true},
    };
    for (const Case& c : cases) {
        WindowProject p;
        CStream* a = p.Audio(1.0, 10.0);
        CStream* b = p.Audio(1.0 + c.otherStart, c.otherLength);
        if (c.otherLayer) {
            p.track.SetTag(1);
            b->SetOrdinal(1);
        }
        CDict<CStream*, CStream*> exclude(16);
        if (c.excluded) exclude.Add(b, b);
        CStream *later = nullptr, *earlier = nullptr;
        a->AutoCrossfade(1, 1, &later, &earlier, nullptr, c.mode, nullptr, nullptr, &exclude);
        EXPECT_EQ(later == b, c.reported) << c.name;
        EXPECT_EQ(earlier, nullptr) << c.name;
        LONG in = 0, out = 0;
        FadeLengths(a, &in, &out);
        EXPECT_EQ(out, c.faded ? 2 * kRate : 0) << c.name;
        FadeLengths(b, &in, &out);
        EXPECT_EQ(in, c.faded ? 2 * kRate : 0) << c.name;
    }
}

namespace {

struct EnvelopeDocEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

void SetParameterType(CStream* s, GUID type) {
    IParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(s->GetEnvelopeConnection(&c), S_OK);
    c->Lock(TRUE);
    c->SetParameterAttributes(&type, 0);
    c->Lock(FALSE);
    c->Release();
}

}  // namespace

// A clip's envelopes are found by the parameter type of their connections; the level envelope
// by its own type.
TEST(StreamWindow, FindClipEnvelopeByParameterType) {
    FakeDoc doc;
    EnvelopeDocEngine engine;
    engine.doc = doc.Unk();
    {
        WindowProject p(ProjectServices{.engineObjects = &engine});
        CStream* s = p.Midi({0});
        CStream* volume = p.Envelope(s);
        CStream* level = p.Envelope(s);
        SetParameterType(volume, PARAM_TYPE_VOLUME);
        SetParameterType(level, {0x27c8cb6b, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}});
        EXPECT_EQ(s->FindClipEnvelope(PARAM_TYPE_VOLUME), volume);
        EXPECT_EQ(level->FindClipLevelEnvelope(), level);
        EXPECT_EQ(s->FindClipEnvelope(PARAM_TYPE_PAN), nullptr);
    }
}

// A clip whose content becomes audio takes seconds: its start, its length and every event
// follow into seconds without moving.
TEST(StreamWindow, AudioContentTakesSeconds) {
    WindowProject p;
    CStream* s = CStream::Create(&p.track, 1, 0);
    s->CreateClip();
    CEvent note(EventKind::NOTE, 60, 100);
    note.SetTicks(960);
    note.SetDuration(0);
    s->GetStore()->InsertEvents(0, note, 1, FALSE);
    s->SetLength(p.Ticks(1920), 0);
    ASSERT_TRUE(s->GetStart().IsMusical());
    ASSERT_TRUE(s->GetEventAt(0)->IsMusicalTime());
    FakeAudEvent audio(kRate);
    CEvent wave;
    wave.InitAsAudio(&audio);
    wave.SetTicks(0);
    s->GetStore()->InsertEvents(0, wave, 1, FALSE);  // the first event re-applies the start
    EXPECT_TRUE(s->GetStart().IsSeconds());
    EXPECT_TRUE(s->GetLength().IsSeconds());
    EXPECT_DOUBLE_EQ(s->GetLength().GetSeconds(), 1.0);
    EXPECT_FALSE(s->GetEventAt(1)->IsMusicalTime());
    EXPECT_EQ(AbsTicks(s, 1), 960);
    EXPECT_EQ(s->GetAbsEnd().GetSamples(), kRate);
}

// Resetting the origin from the content gives every stream of a clip the content's origin; a
// stream of its own goes back to 0. A new converter reaches the segments of a shape stream.
TEST(StreamWindow, OriginFromContentAndNewConverter) {
    WindowProject p;
    CStream* s = p.Midi({3840});
    CStream* shape = CStream::Create(&p.track, 1, 0);
    IClip* clip = nullptr;
    s->GetClip(&clip);
    shape->SetClip(clip);
    clip->Release();
    shape->ResetOriginFromContent(p.Ticks(0));
    EXPECT_EQ(shape->GetAbsOrigin().GetFixedTicks(), 3840 * kTick);

    CStream* alone = p.Midi({});
    alone->SetAbsOrigin(p.Ticks(960));
    CEvent seg = MakeSegment(&p.conv, 0, 960, 0.2, 0.8);
    alone->GetStore()->InsertEvents(0, seg, 1, TRUE);
    alone->ResetOriginFromContent(p.Ticks(0));
    EXPECT_EQ(alone->GetAbsOrigin().GetFixedTicks(), 0);

    FakeTimeConvert other(0.25);
    alone->SetTimeConverter(&other);
    EXPECT_EQ(alone->GetEventAt(0)->GetShapeEvent()->GetStart().PeekConverter(), &other);
    EXPECT_EQ(alone->GetAbsOrigin().PeekConverter(), &other);
    alone->SetTimeConverter(&p.conv);
}
