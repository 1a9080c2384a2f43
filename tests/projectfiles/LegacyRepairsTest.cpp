// The repairs the open runs after an older song is read: track loops become clips, audio event
// velocities of the older audio model move to the current scale. Projects are built through the
// model as a reader leaves them, then the end of the load runs.
#include "projectfiles/LegacyRepairs.h"

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/MeterMap.h"
#include "model/ShapeEvent.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/ProjectLoadContext.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/projectfiles/NativeFileFixture.h"

namespace {

using namespace nativefile;

constexpr LONG kMeasure = 3840;  // 4/4 at 960 ticks per quarter

// The strips keep their volumes in the automation document's remembered values.
class AutomatedEngine : public TwoDocEngine {
public:
    FakeDoc automation;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return automation.Unk(); }
};

class LegacyRepairsTest : public NativeFileTest {
protected:
    void SetUp() override {
        NativeFileTest::SetUp();
        projectServices.engineObjects = &automated;
        link.eng = &automated;
    }
    AutomatedEngine automated;
    CSeq* Song() {
        CSeq* seq = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
        if (seq) seq->SetFileType(kFileTypeLegacySong);
        return seq;
    }
    // A clip of whole measures from a measure on, holding one note at its start.
    static CStream* Clip(CTrack* track, LONG firstMeasure, LONG measures) {
        CStream* clip = CStream::Create(track, 4, 0);
        if (!clip) return nullptr;
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        clip->SetAbsOrigin(CXTime(conv, static_cast<LONGLONG>(firstMeasure) * kMeasure * xtime::kFixedPerTick));
        CEvent note(EventKind::NOTE, 60, 100);
        note.SetTicks(firstMeasure * kMeasure);
        note.SetDuration(240);
        clip->PlaceEvent(0, &note);
        clip->SetLength(CXTime(conv, static_cast<LONGLONG>(measures) * kMeasure * xtime::kFixedPerTick), 0);
        return clip;
    }
    static std::vector<LONG> Starts(CTrack* track) {
        std::vector<LONG> starts;
        for (LONG i = 0; i < track->GetClipCount(); ++i) starts.push_back(track->GetClipAt(i)->GetAbsStart().GetRoundedTicks());
        std::sort(starts.begin(), starts.end());
        return starts;
    }
    static BOOL HasWarning(CSeq* seq, LONG code) {
        for (int i = 0; i < seq->GetFileResultCount(); ++i)
            if (seq->GetFileResultAt(i) == code) return TRUE;
        return FALSE;
    }
};

TEST_F(LegacyRepairsTest, LoopCountsBecomeCopiesUpToTheSongsEnd) {
    struct Case {
        const char* what;
        LONG count, measures;
        LONG copies;     // clips on the track afterwards
        BOOL cut;        // warning 10
    };
    // The limit is 250 measures (the song ends earlier): 3 x 200 reaches past it and is cut to
    // (200 + 249) / 200 = 2 plays; "to the end" with 4 measures is (4 + 249) / 4 = 63 plays.
    const Case cases[] = {
        {"cut at the limit", 3, 200, 2, TRUE},
        {"to the end", kLoopToEnd, 4, 63, FALSE},
        {"fits", 2, 4, 2, FALSE},
        {"once", 1, 4, 1, FALSE},
        {"exactly the limit", 5, 50, 5, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSeq* seq = Song();
        ASSERT_NE(seq, nullptr);
        CTrack* track = CTrack::Create(seq, 1, 0, 0);
        CTrack* plain = CTrack::Create(seq, 2, 0, 0);
        ASSERT_NE(Clip(track, 0, c.measures), nullptr);
        ASSERT_NE(Clip(plain, 1, 1), nullptr);
        BeginProjectLoad(seq, u"song.wrk");
        ProjectLoadContext& context = GetProjectLoadContext();
        context.trackLoopCounts.reset(new std::map<CTrack*, LONG>{{track, c.count}, {plain, 0}});
        context.fileRevision = 12;
        context.velocityScaleCurrent = 1;
        EXPECT_EQ(22, FinishProjectLoad(seq, 22));
        EXPECT_EQ(c.cut, HasWarning(seq, 10));
        std::vector<LONG> expected;
        for (LONG k = 0; k < c.copies; ++k) expected.push_back(k * c.measures * kMeasure);
        EXPECT_EQ(expected, Starts(track));
        // Every copy holds the note at its own start.
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            ASSERT_EQ(1, clip->GetEventCount());
            CEvent note;
            clip->GetAbsoluteEvent(&note, 0);
            EXPECT_EQ(clip->GetAbsStart().GetRoundedTicks(), note.GetFixedTicks() / xtime::kFixedPerTick);
        }
        EXPECT_EQ(std::vector<LONG>{kMeasure}, Starts(plain));
    }
}

TEST(LegacyAudioVelocity, HandComputedValues) {
    struct Case {
        LONG velocity, vol, off, expected;
    };
    const Case cases[] = {
        {127, 127, 0, 111},  // MulDiv(123, 32, 123) + 79
        {3, 127, 0, 0},      // below 4
        {4, 127, 0, 79},
        {103, 127, 0, 105},  // MulDiv(99, 32, 123) = 25.76 -> 26
        {100, 64, 10, 84},   // MulDiv(100, 64, 127) = 50; 60 -> MulDiv(56, 32, 123) = 15 -> 94; - 10
        {10, 127, -20, 20},  // -10 clamps to 0 -> 0; 0 + 20
        {127, 127, 60, 51},  // 187 clamps to 127 -> 111; - 60
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ConvertLegacyAudioVelocity(c.velocity, c.vol, c.off))
            << c.velocity << " " << c.vol << " " << c.off;
}

// Audio events of an older song at velocity 127 and 3, on a track at full volume and no offset,
// become 111 and 0; a clip linked to the first shares its events and is not converted twice; the
// track's volume is 1.0 afterwards and MIDI notes keep their velocities.
TEST_F(LegacyRepairsTest, OlderAudioVelocitiesMoveToTheCurrentScale) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* audio = CTrack::Create(seq, 1, -1, 0);
    ASSERT_NE(audio, nullptr);
    audio->GetStrip().SetVolume(1.0);
    CStream* clip = CStream::Create(audio, 4, 0);
    FakeAudEvent payload(1000);
    CEvent loud, soft;
    loud.InitAsAudio(&payload);
    loud.SetData2(127);
    soft.InitAsAudio(&payload);
    soft.SetData2(3);
    soft.SetTicks(960);
    CEvent note(EventKind::NOTE, 60, 127);
    note.SetTicks(1920);
    clip->PlaceEvent(0, &loud);
    clip->PlaceEvent(1, &soft);
    clip->PlaceEvent(2, &note);
    CStream* linked = CStream::Create(audio, 4, 0);
    ASSERT_TRUE(linked->ShareStoreOf(clip));
    CTrack* midi = CTrack::Create(seq, 2, 0, 0);
    midi->GetStrip().SetVolume(0.5);

    const int noteVelocity = clip->GetEventAt(2)->GetVelocity();
    ASSERT_EQ(1.0, audio->GetStrip().GetVolume());
    BeginProjectLoad(seq, u"song.wrk");
    GetProjectLoadContext().fileRevision = 12;
    EXPECT_EQ(22, FinishProjectLoad(seq, 22));
    std::vector<int> velocities;
    for (LONG i = 0; i < clip->GetEventCount(); ++i) velocities.push_back(clip->GetEventAt(i)->GetVelocity());
    EXPECT_EQ((std::vector<int>{111, 0, noteVelocity}), velocities);
    EXPECT_EQ(1.0, audio->GetStrip().GetVolume());

    // Already in the current scale: nothing changes.
    BeginProjectLoad(seq, u"song.wrk");
    GetProjectLoadContext().velocityScaleCurrent = 1;
    FinishProjectLoad(seq, 22);
    EXPECT_EQ(111, clip->GetEventAt(0)->GetVelocity());
}

// Curves of the engine for the upgrade: 1 dB per velocity step around 103, velocity 0 silent;
// a MIDI volume m at fader position m / 200. Declines the question at one step.
struct StandInMixer final : ILegacyMixerServices {
    LONG declineAt = -1;
    std::vector<LONG> asked;
    double VelocityToGain(LONG v) override { return v == 0 ? 0.0 : std::pow(10.0, (v - 103) / 20.0); }
    double MidiVolumeToFaderPosition(LONG m) override { return m / 200.0; }
    // The sum of the sides over 254 as the level, the right side's share as the pan.
    void PairToLevelAndPan(LONG l, LONG r, double* level, double* pan) override {
        *level = (l + r) / 254.0;
        *pan = l + r > 0 ? static_cast<double>(r) / (l + r) : 0.5;
    }
    std::map<std::pair<LONG, LONG>, LONG> mixerValues;  // (channel, controller)
    LONG GetLegacyMixerValue(CSeq*, LONG channel, LONG controller) override {
        auto it = mixerValues.find({channel, controller});
        return it == mixerValues.end() ? -1 : it->second;
    }
    BOOL AskProgress(LONG step, LONG total) override {
        asked.push_back(step);
        EXPECT_GE(total, step);
        return step != declineAt;
    }
};

// The older pan is a level: 254 p - 127 + 103 as a velocity; its gain in dB across +-18 dB is the
// new pan. Above +18 dB (and at a gain of 0, below -18 dB) the pan is held at the ends.
TEST_F(LegacyRepairsTest, AnOlderSongsAudioStripsAreReMapped) {
    struct Case {
        double pan, volume;
        double newPan, newVolume;
    };
    const Case cases[] = {
        {0.5, 1.0, 0.5, 127 / 200.0},              // velocity 103: 0 dB
        {0.55, 0.5, 12.0 / 36 + 0.5, 64 / 200.0},  // velocity 115: +12 dB
        {0.45, 0.0, -13.0 / 36 + 0.5, 0.0},        // velocity 90: -13 dB
        {0.7, 1.0, 1.0, 127 / 200.0},              // velocity 153, held at 127: +24 dB, held at +18
        {0.2, 1.0, 0.0, 127 / 200.0},              // velocity 26: -77 dB, held at -18
        {0.05, 1.0, 0.0, 127 / 200.0},             // velocity 0: no gain at all
    };
    StandInMixer mixer;
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    // More tracks than the older program showed: all of them stay and are upgraded.
    const LONG kTracks = 300;
    for (LONG id = 1; id <= kTracks; ++id) {
        const Case& c = cases[static_cast<size_t>(id) % std::size(cases)];
        CTrack* track = CTrack::Create(seq, id, id % 7 == 0 ? 0 : -1, 0);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetPan(c.pan);
        track->GetStrip().SetVolume(c.volume);
    }
    BeginProjectLoad(seq, u"old.wrk");
    GetProjectLoadContext().fileRevision = 9;
    GetProjectLoadContext().velocityScaleCurrent = 1;
    EXPECT_EQ(22, FinishProjectLoad(seq, 22, nullptr, &mixer));
    ASSERT_EQ(kTracks, seq->GetTrackCount(FALSE));
    for (LONG id = 1; id <= kTracks; ++id) {
        SCOPED_TRACE(id);
        const Case& c = cases[static_cast<size_t>(id) % std::size(cases)];
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrackById(id, &track));
        if (id % 7 == 0) {  // MIDI tracks keep theirs
            EXPECT_NEAR(c.pan, track->GetStrip().GetPan(), 1e-12);
            continue;
        }
        EXPECT_NEAR(c.newPan, track->GetStrip().GetPan(), 1e-9);
        EXPECT_NEAR(c.newVolume, track->GetStrip().GetVolume(), 1e-12);
    }
    EXPECT_EQ(kFileTypeNative, seq->GetFileType());
}

TEST_F(LegacyRepairsTest, DecliningTheUpgradesQuestionEndsTheLoadWithTwoAndKeepsTheWorkSoFar) {
    StandInMixer mixer;
    mixer.declineAt = 2;
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    for (LONG id = 1; id <= 4; ++id) {
        CTrack* track = CTrack::Create(seq, id, -1, 0);
        track->GetStrip().SetPan(0.55);
        CStream::Create(track, 4, 0);
    }
    BeginProjectLoad(seq, u"old.wrk");
    GetProjectLoadContext().fileRevision = 3;
    GetProjectLoadContext().velocityScaleCurrent = 1;
    EXPECT_EQ(2, FinishProjectLoad(seq, 22, nullptr, &mixer));
    EXPECT_EQ((std::vector<LONG>{0, 1, 2}), mixer.asked);
    std::vector<double> pans;
    for (LONG id = 1; id <= 4; ++id) {
        CTrack* track = nullptr;
        seq->GetTrackById(id, &track);
        pans.push_back(track->GetStrip().GetPan());
    }
    // The first two tracks were upgraded (+12 dB), the others keep their older pan.
    ASSERT_EQ(4u, pans.size());
    EXPECT_NEAR(12.0 / 36 + 0.5, pans[0], 1e-9);
    EXPECT_NEAR(12.0 / 36 + 0.5, pans[1], 1e-9);
    EXPECT_NEAR(0.55, pans[2], 1e-12);
    EXPECT_NEAR(0.55, pans[3], 1e-12);
    EXPECT_EQ(4, seq->GetTrackCount(FALSE));
    EXPECT_EQ(kFileTypeLegacySong, seq->GetFileType());  // not a finished load
    EXPECT_EQ(GetLoadingSeq(), nullptr);
}

// What an envelope stream is bound to, read back from its connection.
struct Bound {
    GUID type = GUID_NULL, container = GUID_NULL, object = GUID_NULL, param = GUID_NULL;
    LONG number = 0;
    DWORD paramNumber = 0;
    BOOL inGroup = FALSE;
};
Bound BindingOf(CStream* s) {
    Bound b;
    CParamConnectionEnvelope* c = s->PeekEnvelopeConnection();
    if (!c) return b;
    c->GetConnectionType(&b.type);
    c->GetContainerAttributes(&b.container, &b.number, &b.object);
    c->GetParameterAttributes(&b.param, &b.paramNumber);
    IParamConnectionGroup* group = nullptr;
    b.inGroup = c->GetConnectionGroup(&group) == S_OK && group;
    if (group) group->Release();
    return b;
}

// (ticks, start value, end value, curve) of each shape event.
struct Point {
    LONG ticks;
    double a, b;
    LONG curve;
};
std::vector<Point> PointsOf(CStream* s) {
    std::vector<Point> points;
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        CEvent ev;
        s->GetAbsoluteEvent(&ev, i);
        const CShapeEvent* shape = ev.GetShapeEvent();
        if (!shape) continue;
        points.push_back({static_cast<LONG>(ev.GetFixedTicks() / xtime::kFixedPerTick), shape->GetStartValue(),
                          shape->GetEndValue(), shape->GetCurve()});
    }
    return points;
}
void ExpectPoints(const std::vector<Point>& want, CStream* s) {
    const std::vector<Point> got = PointsOf(s);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].ticks, got[i].ticks);
        EXPECT_NEAR(want[i].a, got[i].a, 1e-6);
        EXPECT_NEAR(want[i].b, got[i].b, 1e-6);
        EXPECT_EQ(want[i].curve, got[i].curve);
    }
}

CEvent Controller(LONG ticks, BYTE channel, int number, int value) {
    CEvent e(EventKind::CONTROL, number, value);
    e.SetChannel(channel);
    e.SetTicks(ticks);
    return e;
}

// A clip holding the events, in time order.
CStream* ClipOf(CTrack* track, std::vector<CEvent> events) {
    CStream* clip = CStream::Create(track, 4, 0);
    if (!clip) return nullptr;
    std::stable_sort(events.begin(), events.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetFixedTicks() < b.GetFixedTicks(); });
    if (!events.empty()) {
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        clip->SetAbsOrigin(CXTime(conv, events.front().GetFixedTicks()));
    }
    for (CEvent& e : events) clip->PlaceEvent(clip->GetEventCount(), &e);
    return clip;
}

class LegacyMixerUpgradeTest : public LegacyRepairsTest {
protected:
    LONG Upgrade(CSeq* seq) {
        BeginProjectLoad(seq, u"old.wrk");
        GetProjectLoadContext().fileRevision = 9;
        GetProjectLoadContext().velocityScaleCurrent = 1;
        return FinishProjectLoad(seq, 22, nullptr, &mixer);
    }
    static std::vector<CStream*> Clips(CTrack* track, LONG kind) {
        std::vector<CStream*> clips;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* c = track->GetClipAt(i); c->IsStreamKind(kind)) clips.push_back(c);
        return clips;
    }
    static BOOL HasNote(CSeq* seq, const std::string& part) {
        const std::u16string wide(part.begin(), part.end());
        for (const CString& note : seq->GetLoadNotes())
            if (std::u16string(static_cast<LPCWSTR>(note)).find(wide) != std::u16string::npos) return TRUE;
        return FALSE;
    }
    StandInMixer mixer;
};

// An audio clip of three audio events gives three clips of one event each, where the events were,
// and goes. The event at unity velocity gets no gain envelope; the one at +5 dB a new one at its
// clip; the one at -10 dB whose clip record left an envelope keeps that one, every point scaled.
// The two offsets an older audio event opens with move it back (in samples; at the project's 100
// quarters a minute and 44100 Hz a second is 1600 ticks, so 22050 samples are 800 ticks), for the
// event of a clip of its own and for one split out of a clip of several; an event without offsets
// stays where it was.
TEST_F(LegacyMixerUpgradeTest, OlderAudioEventsMoveBackByTheirOffsets) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* audio = CTrack::Create(seq, 1, -1, 0);
    ASSERT_NE(audio, nullptr);
    FakeAudEvent lone(88200), first(44100), second(44100);
    lone.legacyOffset = 22050;
    first.legacyOffset = 11025;
    auto event = [](FakeAudEvent* payload, LONG ticks) {
        CEvent e;
        e.InitAsAudio(payload);
        e.SetData2(103);
        e.SetTicks(ticks);
        return e;
    };
    ASSERT_NE(ClipOf(audio, {event(&lone, 3840)}), nullptr);
    ASSERT_NE(ClipOf(audio, {event(&first, 7680), event(&second, 11520)}), nullptr);
    EXPECT_EQ(22, Upgrade(seq));
    std::vector<LONG> starts;
    for (CStream* n : Clips(audio, 1)) {
        ASSERT_EQ(1, n->GetEventCount());
        CEvent ev;
        n->GetAbsoluteEvent(&ev, 0);
        starts.push_back(ev.GetTime(n->GetAbsoluteStart().PeekConverter()).GetRoundedTicks());
        EXPECT_EQ(starts.back(), n->GetAbsStart().GetRoundedTicks());
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<LONG>{3840 - 800, 7680 - 400, 11520}));
}

TEST_F(LegacyMixerUpgradeTest, ThreeAudioEventsBecomeThreeClipsWithTheirGainEnvelopes) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* audio = CTrack::Create(seq, 1, -1, 0);
    ASSERT_NE(audio, nullptr);
    FakeAudEvent payload(44100);
    std::vector<CEvent> events(3);
    const LONG velocities[] = {103, 108, 93};
    for (LONG i = 0; i < 3; ++i) {
        events[i].InitAsAudio(&payload);
        events[i].SetData2(velocities[i]);
        events[i].SetTicks(i * 1920);
    }
    CStream* clip = ClipOf(audio, events);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(3, clip->GetAudioEventCount());
    clip->SetName(u"Take");

    // What the third event's clip record left on a scratch track of a scratch project.
    CSeq* scratchProject = seq->CreateProjectFromThis();
    ASSERT_NE(scratchProject, nullptr);
    CTrack* scratch = CTrack::Create(scratchProject, 0, 0, TRUE);
    ASSERT_NE(scratch, nullptr);
    CStream* left = CStream::Create(scratch, 1, 0);
    ITimeConvert* conv = left->GetAbsoluteStart().PeekConverter();
    auto shape = [&](LONG ticks, double a, double b, LONG curve, LONG length) {
        CShapeEvent* s = CShapeEvent::Create(conv);
        s->SetCurve(curve);
        s->SetStart(CXTime(conv, static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick));
        s->SetStartValue(a);
        s->SetEndValue(b);
        const CXTime len(conv, static_cast<LONGLONG>(length) * xtime::kFixedPerTick);
        s->SetLength(&len);
        CEvent ev;
        ev.InitAsShape(s);
        CShapeEvent::SafeDelete(s);
        ev.SetTicks(ticks);
        left->PlaceEvent(left->GetEventCount(), &ev);
    };
    const double half = GainToFaderPosition(0.5f), quarter = GainToFaderPosition(0.25f);
    // Its points count from the clip's start.
    shape(0, half, quarter, MP_CURVE_LINEAR, 480);
    shape(480, quarter, half, MP_CURVE_JUMP, 0);
    ASSERT_TRUE(seq->GetConvertedClipEnvelopes().Add(clip->GetEventAt(2)->GetAudEvent(), left));

    EXPECT_EQ(22, Upgrade(seq));
    EXPECT_TRUE(seq->GetConvertedClipEnvelopes().IsEmpty());

    const std::vector<CStream*> contents = Clips(audio, 1);
    ASSERT_EQ(3u, contents.size());  // the three-event clip is gone
    const std::vector<CStream*> envelopes = Clips(audio, 2);
    ASSERT_EQ(2u, envelopes.size());
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CStream* n = contents[static_cast<size_t>(i)];
        ASSERT_EQ(1, n->GetEventCount());
        CEvent ev;
        n->GetAbsoluteEvent(&ev, 0);
        EXPECT_EQ(i * 1920, ev.GetFixedTicks() / xtime::kFixedPerTick);
        EXPECT_EQ(i * 1920, n->GetAbsStart().GetRoundedTicks());
        EXPECT_EQ(velocities[i], ev.GetVelocity());
        EXPECT_EQ(std::u16string(u"Take"), std::u16string(n->GetName()));
    }
    GUID id1 = GUID_NULL, id2 = GUID_NULL, e0 = GUID_NULL, e1 = GUID_NULL;
    contents[1]->GetClipId(&id1);
    contents[2]->GetClipId(&id2);
    envelopes[0]->GetClipId(&e0);
    envelopes[1]->GetClipId(&e1);
    EXPECT_NE(id1, GUID_NULL);
    EXPECT_NE(id1, id2);
    // The new envelope of the +5 dB event: one jump to its gain, on its clip.
    CStream* made = e0 == id1 ? envelopes[0] : envelopes[1];
    CStream* kept = made == envelopes[0] ? envelopes[1] : envelopes[0];
    EXPECT_EQ(kept, left);
    const double up = GainToFaderPosition(static_cast<float>(std::pow(10.0, 5.0 / 20)));
    ExpectPoints({{1920, up, up, MP_CURVE_JUMP}}, made);
    const Bound b = BindingOf(made);
    EXPECT_EQ(CONN_TYPE_LEGACY_CLIP, b.type);
    EXPECT_EQ(CONTAINER_CLIP, b.container);
    EXPECT_EQ(0x80000000u, static_cast<DWORD>(b.number));
    EXPECT_EQ(id1, b.object);
    EXPECT_EQ(PARAM_TYPE_VOLUME, b.param);
    EXPECT_TRUE(b.inGroup);
    // The kept one is the -10 dB clip's, its points scaled; the jump's end follows its start.
    GUID keptId = GUID_NULL;
    kept->GetClipId(&keptId);
    EXPECT_EQ(id2, keptId);
    EXPECT_EQ(audio, kept->GetTrack());
    const float down = static_cast<float>(std::pow(10.0, -10.0 / 20));
    const double a = GainToFaderPosition(FaderPositionToGain(static_cast<float>(half)) * down);
    const double q = GainToFaderPosition(FaderPositionToGain(static_cast<float>(quarter)) * down);
    ExpectPoints({{3840, a, q, MP_CURVE_LINEAR}, {4320, q, q, MP_CURVE_JUMP}}, kept);
}

// Volume, pan and send controllers inside an audio track's clips become its envelopes: one per
// controller, a note left where it was; every pan envelope's points end in the last one, bound
// to the track's pan, the others unbound.
TEST_F(LegacyMixerUpgradeTest, AnAudioTracksControllersBecomeItsEnvelopesAndItsPansMerge) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* audio = CTrack::Create(seq, 3, -2, 0);  // output index 1
    ASSERT_NE(audio, nullptr);
    CEvent note(EventKind::NOTE, 60, 100);
    note.SetTicks(3840);
    note.SetDuration(240);
    CStream* mixed = ClipOf(audio, {Controller(3840, 0, 7, 100), Controller(4800, 0, 10, 0),
                                    Controller(5760, 2, 91, 64), Controller(6720, 2, 91, 32), note});
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(ClipOf(audio, {Controller(7680, 0, 10, 127)}), nullptr);
    ASSERT_NE(ClipOf(audio, {Controller(11520, 0, 10, 64)}), nullptr);

    EXPECT_EQ(22, Upgrade(seq));
    // The note stays in its clip.
    const std::vector<CStream*> plain = Clips(audio, 0);
    ASSERT_EQ(1u, plain.size());
    ASSERT_EQ(1, plain[0]->GetEventCount());
    EXPECT_EQ(EventKind::NOTE, plain[0]->GetEventAt(0)->GetKind());

    CStream *volume = nullptr, *send = nullptr, *pan = nullptr;
    std::vector<CStream*> earlierPans;
    for (CStream* s : Clips(audio, 2)) {
        const Bound b = BindingOf(s);
        EXPECT_EQ(CONTAINER_TRACK, b.container);
        EXPECT_EQ(3, b.number);
        EXPECT_EQ(0, s->GetAbsStart().GetRoundedTicks());  // a track envelope starts with the song
        if (b.param == PARAM_TYPE_VOLUME) volume = s;
        if (b.param == PARAM_TYPE_OFFSETABLE_2) send = s;
        if (b.param == PARAM_TYPE_PAN) (b.inGroup ? pan : earlierPans.emplace_back()) = s;
    }
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(pan, nullptr);
    ExpectPoints({{3840, 0.5, 0.5, MP_CURVE_JUMP}}, volume);
    Bound b = BindingOf(volume);
    EXPECT_EQ(CONN_TYPE_LEGACY_CLIP, b.type);
    EXPECT_EQ(1u, b.paramNumber);
    EXPECT_TRUE(b.inGroup);
    ExpectPoints({{5760, 0.32, 0.32, MP_CURVE_JUMP}, {6720, 0.16, 0.16, MP_CURVE_JUMP}}, send);
    b = BindingOf(send);
    EXPECT_EQ(2u, b.paramNumber);  // the events' channel
    EXPECT_TRUE(b.inGroup);
    // All three pans in the bound one; the two others keep theirs.
    ExpectPoints({{4800, 0.0, 0.0, MP_CURVE_JUMP},
                  {7680, 1.0, 1.0, MP_CURVE_JUMP},
                  {11520, 64 / 127.0, 64 / 127.0, MP_CURVE_JUMP}},
                 pan);
    b = BindingOf(pan);
    EXPECT_EQ(CONN_TYPE_LEGACY_CLIP, b.type);
    EXPECT_EQ(1u, b.paramNumber);
    ASSERT_EQ(2u, earlierPans.size());
    for (CStream* s : earlierPans) EXPECT_EQ(1u, PointsOf(s).size());
}

// The special track's bus and aux controllers become envelopes on it, bound by controller and
// channel; an aux pair's two sides become a level on the even channel and a pan on the odd one,
// starting from the audio document's values. What has no envelope to go to stays and is named in
// warning 24.
TEST_F(LegacyMixerUpgradeTest, TheSpecialTracksControllersBecomeBusAndAuxEnvelopes) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* special = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);
    ASSERT_NE(special, nullptr);
    special->SetSystemTrack(TRUE);
    CTrack* midi = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(midi, nullptr);
    CEvent note(EventKind::NOTE, 60, 100);
    note.SetTicks(0);
    note.SetDuration(10);
    ASSERT_NE(ClipOf(special, {Controller(0, 1, 92, 100), Controller(960, 1, 92, 50), Controller(960, 1, 93, 0),
                               Controller(0, 0, 95, 127), Controller(0, 0, 40, 80), Controller(480, 1, 40, 80),
                               Controller(0, 0, 7, 90), note}),
              nullptr);
    ASSERT_NE(ClipOf(special, {Controller(1920, 3, 41, 127), Controller(2880, 0, 7, 10)}), nullptr);

    mixer.mixerValues[{2, 41}] = 50;
    mixer.mixerValues[{0, 40}] = 200;  // not a value: unity
    EXPECT_EQ(22, Upgrade(seq));
    const std::vector<CStream*> envelopes = Clips(special, 2);
    // What has no envelope stays in its clip: controller 7 and the note in the first, 7 in the
    // second.
    std::vector<LONG> kept;
    for (CStream* s : Clips(special, 0)) kept.push_back(s->GetEventCount());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ((std::vector<LONG>{1, 2}), kept);
    EXPECT_EQ(special->GetClipCount(), static_cast<LONG>(envelopes.size() + kept.size()));
    struct Want {
        const GUID* container;
        LONG number;
        const GUID* param;
        std::vector<Point> points;
    };
    constexpr GUID kBus = {0xb7bdd964, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    constexpr GUID kAuxPair = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    const LONG j = MP_CURVE_JUMP;
    const std::vector<Want> wants = {
        {&kBus, 1, &PARAM_TYPE_VOLUME, {{0, 0.5, 0.5, j}, {960, 0.25, 0.25, j}}},
        {&kBus, 1, &PARAM_TYPE_PAN, {{960, 0.0, 0.0, j}}},  // controller 93: the bus pan
        {&kBus, 0, &PARAM_TYPE_OFFSETABLE_4, {{0, 127 / 200.0, 127 / 200.0, j}}},
        // Sides 80 | 103, then 80 | 80.
        {&kAuxPair, 0, &PARAM_TYPE_VOLUME, {{0, 183 / 254.0, 183 / 254.0, j}, {480, 160 / 254.0, 160 / 254.0, j}}},
        {&kAuxPair, 0, &PARAM_TYPE_PAN, {{0, 103 / 183.0, 103 / 183.0, j}, {480, 0.5, 0.5, j}}},
        // Controller 41 on channel 3: pair 9, sides 50 (the audio document's) | 127.
        {&kAuxPair, 9, &PARAM_TYPE_VOLUME, {{1920, 177 / 254.0, 177 / 254.0, j}}},
        {&kAuxPair, 9, &PARAM_TYPE_PAN, {{1920, 127 / 177.0, 127 / 177.0, j}}},
    };
    ASSERT_EQ(wants.size(), envelopes.size());
    for (const Want& w : wants) {
        SCOPED_TRACE(w.number);
        CStream* found = nullptr;
        for (CStream* s : envelopes) {
            const Bound b = BindingOf(s);
            if (b.container == *w.container && b.number == w.number && b.param == *w.param) found = s;
        }
        ASSERT_NE(found, nullptr);
        const Bound b = BindingOf(found);
        EXPECT_EQ(CONN_TYPE_LEGACY_CLIP, b.type);
        EXPECT_EQ(kAnyParamNumber, b.paramNumber);
        EXPECT_TRUE(b.inGroup);
        ExpectPoints(w.points, found);
    }
    EXPECT_TRUE(HasWarning(seq, kLoadWarningMixerMovesLeft));
    EXPECT_TRUE(HasNote(seq, "2 events of controller 7 were kept"));
    EXPECT_TRUE(HasNote(seq, "1 events other than controllers were kept"));
}

// After an older song is read each track's clips are in time order, and only one track carries the
// special-track flag: the one with the special id; another flagged track loses the flag and its
// name.
TEST_F(LegacyMixerUpgradeTest, OneSpecialTrackStaysAndClipsComeInTimeOrder) {
    CSeq* seq = Song();
    ASSERT_NE(seq, nullptr);
    CTrack* stray = CTrack::Create(seq, 5, 0, 0);
    ASSERT_NE(stray, nullptr);
    stray->SetName(u"Mixer");
    stray->SetSystemTrack(TRUE);
    CTrack* special = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);
    ASSERT_NE(special, nullptr);
    special->SetSystemTrack(TRUE);
    CTrack* midi = CTrack::Create(seq, 6, 0, 0);
    ASSERT_NE(Clip(midi, 8, 1), nullptr);
    ASSERT_NE(Clip(midi, 2, 1), nullptr);
    ASSERT_NE(Clip(midi, 5, 1), nullptr);

    EXPECT_EQ(22, Upgrade(seq));
    EXPECT_TRUE(special->IsSystemTrack());
    EXPECT_FALSE(stray->IsSystemTrack());
    EXPECT_EQ(std::u16string(), std::u16string(stray->GetName()));
    std::vector<LONG> starts;
    for (LONG i = 0; i < midi->GetClipCount(); ++i) starts.push_back(midi->GetClipAt(i)->GetAbsStart().GetRoundedTicks());
    EXPECT_EQ((std::vector<LONG>{2 * kMeasure, 5 * kMeasure, 8 * kMeasure}), starts);
}

}  // namespace
