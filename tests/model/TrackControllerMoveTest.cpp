#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "platform/mfc/MemFile.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/StreamTimes.h"

namespace {

constexpr LONGLONG kTick = 65536;

CEvent Control(LONG ticks, BYTE channel, int ctrl) {
    CEvent e(EventKind::CONTROL, ctrl, 64);
    e.SetChannel(channel);
    e.SetTicks(ticks);
    return e;
}

CEvent Note(LONG ticks, BYTE channel) {
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetChannel(channel);
    e.SetTicks(ticks);
    e.SetDuration(0);
    return e;
}

struct EnvelopeEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

void Word(std::vector<BYTE>* b, DWORD w) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<BYTE>(w >> (8 * i)));
}

struct Point {
    LONG sample;
    float value;
    LONG shape;
};

void Envelope(std::vector<BYTE>* b, DWORD kind, const std::vector<Point>& points, LONG declared = -1) {
    Word(b, kind);
    for (int i = 0; i < 6; ++i) Word(b, 0xDEADBEEF);
    Word(b, static_cast<DWORD>(declared >= 0 ? declared : static_cast<LONG>(points.size())));
    for (const Point& p : points) {
        Word(b, static_cast<DWORD>(p.sample));
        Word(b, std::bit_cast<DWORD>(p.value));
        Word(b, static_cast<DWORD>(p.shape));
    }
}

}  // namespace

// Controller 7 of every channel, or of channel 3 only, moves out of [from, to) into a new clip;
// events at from are taken, those at to are not, other kinds and numbers stay.
TEST(TrackControllerMove, ExtractsOneKindBetweenTwoTimes) {
    struct Case {
        LONG channel;
        std::vector<LONGLONG> taken;
        LONG left;
    } cases[] = {
        {-1, {240, 480, 960}, 4},
        {3, {480}, 6},
        {16, {240, 480, 960}, 4},  // outside 0..15: every channel
    };
    for (const Case& c : cases) {
        FakeClipProject p;
        CStream* a = p.NewClip();
        for (const CEvent& e : {Control(0, 0, 7), Control(240, 1, 7), Control(480, 3, 7), Control(480, 3, 10),
                                Note(600, 3), Control(960, 0, 7), Control(1920, 3, 7)})
            a->AppendEvent(e);
        a->SetLength(p.Ticks(3840), 0);
        const CXTime from = p.Ticks(240), to = p.Ticks(1920);
        CStream* out = p.track.ExtractEvents(EventKind::CONTROL, 7, c.channel, &from, &to);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(p.track.clips.back(), out);
        EXPECT_EQ(AbsTickTimes(out), c.taken) << c.channel;
        EXPECT_EQ(a->GetEventCount(), c.left) << c.channel;
        for (LONG i = 0; i < out->GetEventCount(); ++i) EXPECT_EQ(out->GetEventAt(i)->GetCtrlNum(), 7);
        EXPECT_EQ(out->GetAbsEnd().GetFixedTicks(), c.taken.back() * kTick + 1);
    }
}

// A clip with nothing in the range keeps sharing its store; one that gives up events gets its
// own first, so its linked clip keeps them. An empty result is 1/65536 tick long.
TEST(TrackControllerMove, LinkedClipsKeepTheirEvents) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    a->AppendEvent(Control(100, 0, 7));
    a->SetLength(p.Ticks(960), 0);
    CStream* linkedA = p.NewClip();
    ASSERT_TRUE(linkedA->ShareStoreOf(a));
    CStream* far = p.NewClip();
    far->AppendEvent(Control(7680, 0, 7));
    far->SetLength(p.Ticks(960), 0);
    CStream* linkedFar = p.NewClip();
    ASSERT_TRUE(linkedFar->ShareStoreOf(far));

    const CXTime from = p.Ticks(0), to = p.Ticks(3840);
    CStream* out = p.track.ExtractEvents(EventKind::CONTROL, 7, -1, &from, &to);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetEventCount(), 1);
    EXPECT_EQ(a->GetEventCount(), 0);
    EXPECT_NE(a->GetStore(), linkedA->GetStore());
    EXPECT_EQ(linkedA->GetEventCount(), 1);
    EXPECT_EQ(far->GetStore(), linkedFar->GetStore());

    const CXTime later = p.Ticks(20000), end = p.Ticks(30000);
    CStream* empty = p.track.ExtractEvents(EventKind::CONTROL, 7, -1, &later, &end);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetEventCount(), 0);
    EXPECT_EQ(empty->GetLength().GetFixedTicks(), 1);
}

// Of several values of one channel on one tick only the last moves, across clips too (the later
// clip's value counts as later on a tie); the earlier stay where they are, as does an event the
// caller leaves; the rest of each clip closes up in order around what left.
TEST(TrackControllerMove, OnlyTheValueInForceOfATickMoves) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    for (const CEvent& e : {Control(100, 0, 7), Note(100, 0), Control(100, 0, 7), Control(100, 1, 7), Note(150, 0),
                            Control(200, 0, 7), Control(300, 0, 7), Note(400, 0)})
        a->AppendEvent(e);
    a->SetLength(p.Ticks(960), 0);
    CStream* b = p.NewClip();
    b->AppendEvent(Control(300, 0, 7));
    b->AppendEvent(Note(350, 0));
    b->SetLength(p.Ticks(960), 0);
    const CXTime from = p.Ticks(0), to = p.Ticks(960);
    // The value at tick 200 is left where it is.
    const auto leave = [](void*, const CEvent& e) -> BOOL { return (e.GetFixedTicks() >> 16) == 200; };
    CStream* out = p.track.ExtractEvents(EventKind::CONTROL, 7, -1, &from, &to, TRUE, +leave, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(AbsTickTimes(out), (std::vector<LONGLONG>{100, 100, 300}));
    EXPECT_EQ(out->GetEventAt(0)->GetChannel() + out->GetEventAt(1)->GetChannel(), 1);
    // Left in a: the first value of tick 100 on channel 0, the left one at 200, a's own 300 (b's
    // came later), the notes.
    EXPECT_EQ(AbsTickTimes(a), (std::vector<LONGLONG>{100, 100, 150, 200, 300, 400}));
    EXPECT_EQ(a->GetControllerEventCount(), 3);
    EXPECT_EQ(AbsTickTimes(b), (std::vector<LONGLONG>{350}));
}

// A gain envelope of three points (linear, jump, then the last point because a jump came last)
// and a pan envelope of one point; the gain values become fader positions, unity 101/127.
TEST(TrackControllerMove, LegacyClipEnvelopes) {
    FakeDoc doc;
    EnvelopeEngine engine;
    engine.doc = doc.Unk();
    {
        FakeClipProject p(ProjectServices{.engineObjects = &engine});
        FakeTrack holding{&p.seq, &p.conv};
        p.track.SetId(5);
        CStream* clip = p.NewClip();
        FakeAudEvent audio(44100 * 4);
        CEvent wave;
        wave.InitAsAudio(&audio);
        clip->AppendEvent(wave);

        std::vector<BYTE> bytes;
        Word(&bytes, 2);
        Envelope(&bytes, 0x107, {{0, 1.0f, 1}, {44100, 0.5f, 0}, {88200, 0.25f, 1}});
        Envelope(&bytes, 3, {{22050, 0.3f, 0}});
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        ASSERT_TRUE(p.track.LoadLegacyClipEnvelopes(clip, 0, &file, &holding));
        EXPECT_EQ(file.GetPosition(), bytes.size());

        ASSERT_EQ(holding.clips.size(), 1u);
        CStream* gain = holding.clips[0];
        struct Want {
            LONGLONG ticks;
            LONG curve;
            double a, b;
            LONGLONG lengthSamples;
        } want[] = {
            {0, MP_CURVE_LINEAR, 101.0 / 127.0, GainToFaderPosition(0.5f), 44100},
            {1920, MP_CURVE_JUMP, GainToFaderPosition(0.5f), GainToFaderPosition(0.5f), 0},
            {3840, MP_CURVE_LINEAR, GainToFaderPosition(0.25f), GainToFaderPosition(0.25f), 0},
        };
        ASSERT_EQ(gain->GetEventCount(), 3);
        for (LONG i = 0; i < 3; ++i) {
            const CShapeEvent* s = gain->GetEventAt(i)->GetShapeEvent();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetStart().GetFixedTicks(), want[i].ticks * kTick) << i;
            EXPECT_EQ(s->GetCurve(), want[i].curve) << i;
            EXPECT_NEAR(s->GetStartValue(), want[i].a, 1e-6) << i;
            EXPECT_NEAR(s->GetEndValue(), want[i].b, 1e-6) << i;
            EXPECT_EQ(s->GetStoredLength().GetSamples(), want[i].lengthSamples) << i;
        }
        CStream* mapped = nullptr;
        EXPECT_TRUE(p.seq.GetConvertedClipEnvelopes().Lookup(clip->GetEventAt(0)->GetAudEvent(), &mapped));
        EXPECT_EQ(mapped, gain);
        GUID type = GUID_NULL, param = GUID_NULL, container = GUID_NULL, id = GUID_NULL, clipId = GUID_NULL;
        DWORD number = 0;
        LONG containerNumber = 0;
        ASSERT_NE(gain->PeekEnvelopeConnection(), nullptr);
        gain->PeekEnvelopeConnection()->GetConnectionType(&type);
        gain->PeekEnvelopeConnection()->GetParameterAttributes(&param, &number);
        gain->PeekEnvelopeConnection()->GetContainerAttributes(&container, &containerNumber, &id);
        gain->GetClipId(&clipId);
        EXPECT_EQ(type, CONN_TYPE_LEGACY_CLIP);
        EXPECT_EQ(param, PARAM_TYPE_VOLUME);
        EXPECT_EQ(container, CONTAINER_CLIP);
        EXPECT_EQ(static_cast<DWORD>(containerNumber), 0x80000000u);
        EXPECT_EQ(id, clipId);

        // The pan envelope went to the clip's track.
        ASSERT_EQ(p.track.clips.size(), 2u);
        CStream* pan = p.track.clips[1];
        ASSERT_EQ(pan->GetEventCount(), 1);
        const CShapeEvent* s = pan->GetEventAt(0)->GetShapeEvent();
        EXPECT_EQ(s->GetStart().GetFixedTicks(), 960 * kTick);
        EXPECT_EQ(s->GetCurve(), MP_CURVE_JUMP);
        EXPECT_DOUBLE_EQ(s->GetStartValue(), 0.3f);
        pan->PeekEnvelopeConnection()->GetConnectionType(&type);
        pan->PeekEnvelopeConnection()->GetParameterAttributes(&param, &number);
        pan->PeekEnvelopeConnection()->GetContainerAttributes(&container, &containerNumber, &id);
        EXPECT_EQ(type, CONN_TYPE_LEGACY_TRACK);
        EXPECT_EQ(param, PARAM_TYPE_PAN);
        EXPECT_EQ(container, CONTAINER_TRACK);
        EXPECT_EQ(containerNumber, 5);

        while (!holding.clips.empty()) CStream::Destroy(holding.clips.back());
    }
}

// Data cut short anywhere, or a point count larger than the bytes left, fails without reading
// past the end; no envelopes is success with nothing made.
TEST(TrackControllerMove, LegacyDataCutShortFails) {
    std::vector<BYTE> bytes;
    Word(&bytes, 1);
    Envelope(&bytes, 7, {{0, 1.0f, 1}, {100, 0.5f, 1}});
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        FakeClipProject p;
        CStream* clip = p.NewClip();
        CMemFile file(bytes.data(), static_cast<UINT>(cut));
        EXPECT_FALSE(p.track.LoadLegacyClipEnvelopes(clip, 0, &file, &p.track)) << cut;
    }
    {
        std::vector<BYTE> huge;
        Word(&huge, 1);
        Envelope(&huge, 7, {{0, 1.0f, 1}}, 0x7FFFFFFF);
        FakeClipProject p;
        CStream* clip = p.NewClip();
        CMemFile file(huge.data(), static_cast<UINT>(huge.size()));
        EXPECT_FALSE(p.track.LoadLegacyClipEnvelopes(clip, 0, &file, &p.track));
    }
    for (DWORD none : {0u, 0xFFFFFFFFu}) {
        std::vector<BYTE> b;
        Word(&b, none);
        FakeClipProject p;
        CStream* clip = p.NewClip();
        CMemFile file(b.data(), static_cast<UINT>(b.size()));
        EXPECT_TRUE(p.track.LoadLegacyClipEnvelopes(clip, 0, &file, &p.track));
        EXPECT_EQ(p.track.clips.size(), 1u);
    }
}
