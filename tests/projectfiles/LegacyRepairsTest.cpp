// The repairs the open runs after an older song is read: track loops become clips, audio event
// velocities of the older audio model move to the current scale. Projects are built through the
// model as a reader leaves them, then the end of the load runs.
#include "projectfiles/LegacyRepairs.h"

#include <cmath>

#include <gtest/gtest.h>

#include "model/MeterMap.h"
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

}  // namespace
