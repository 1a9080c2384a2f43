// Audio loop clips: the source tempo and loop length of beat mode, the slice markers rebuilt from
// the grid, the transients and the user's edits, slicing at them and joining again, and the
// per-slice settings. The figures are worked out by hand from 44100 Hz and 960 ticks a beat:
// at 120 beats a minute a tick is 44100 / 1920 samples, 480 ticks are 11025 samples, and 1/15 s
// is 128 ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "model/Event.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/AudioSlices.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

constexpr LONGLONG kTick = 65536;

class LoopSlicing : public ::testing::Test {
protected:
    // An audio clip of the given slices, one a beat apart.
    CStream* AudioClip(std::initializer_list<LONG> lengths) {
        CStream* s = p.NewClip();
        AppendAudioSlices(s, lengths);
        return s;
    }
    static FakeAudEvent* Slice(CStream* s, LONG i) { return AudioSliceOf(s, i); }
    // The two-second clip as a 4-beat loop sliced at eighth notes.
    CStreamLoopRemix* SlicedLoop(CStream** stream, DWORD resolution = 4) {
        *stream = AudioClip({88200});
        CStreamLoopRemix* r = (*stream)->GetLoopRemix();
        EXPECT_EQ(r->EnableBeatMode(4), 1);
        r->SetSliceResolution(resolution);
        r->Rebuild(TRUE);
        return r;
    }
    static std::vector<LONGLONG> Positions(const CLoopMarkerManager& m) {
        std::vector<LONGLONG> out;
        for (const LoopMarker& x : m.GetMarkers()) out.push_back(x.position / kTick);
        return out;
    }

    FakeClipProject p;
};

}  // namespace

TEST_F(LoopSlicing, BeatModeOfTwoSecondsOfAudioAndItsEighthNoteSlices) {
    CStream* s = nullptr;
    CStreamLoopRemix* r = SlicedLoop(&s);
    EXPECT_FALSE(r->IsMidiLoop());
    EXPECT_DOUBLE_EQ(r->GetSourceTempo(), 120.0);
    EXPECT_EQ(r->GetLoopLength(), 3840 * kTick);
    EXPECT_NEAR(r->GetFixedTicksPerSample(), 1920.0 * 65536 / 44100, 1e-9);
    EXPECT_EQ(Positions(r->GetMarkers()), (std::vector<LONGLONG>{480, 960, 1440, 1920, 2400, 2880, 3360}));

    ASSERT_EQ(s->GetEventCount(), 8);
    EXPECT_EQ(r->GetSlicesPerLoop(), 8);
    for (LONG i = 0; i < 8; ++i) {
        EXPECT_EQ(Slice(s, i)->length, 11025) << i;
        EXPECT_EQ(Slice(s, i)->GetSourcePosition(), i == 0 ? 0 : 480 * i * kTick) << i;
        EXPECT_EQ(s->GetEventAt(i)->GetFixedTicks() - s->GetEventAt(0)->GetFixedTicks(), 480 * i * kTick) << i;
        EXPECT_TRUE(Slice(s, i)->loop.beatMode);
        EXPECT_DOUBLE_EQ(Slice(s, i)->loop.sourceTempo, 120.0);
    }
    LONGLONG start = -1, offset = -1;
    EXPECT_EQ(r->FindSliceAtSample(0, 33075, &start, &offset), 3);
    EXPECT_EQ(start, 33075);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(r->FindSliceAtSample(0, 88200, &start, &offset), -1);
    EXPECT_EQ(r->GetMarkers().FindSliceForMarker(2), 3);  // the marker at 1440 begins slice 3

    // Turning the loop off joins the slices into one clip as long as the source.
    EXPECT_EQ(r->DisableBeatMode(), 1);
    ASSERT_EQ(s->GetEventCount(), 1);
    EXPECT_EQ(Slice(s, 0)->length, 88200);
    EXPECT_EQ(Slice(s, 0)->segments, 8);
    EXPECT_FALSE(Slice(s, 0)->loop.looping);
}

TEST_F(LoopSlicing, AModeChangeThatWouldDivideByZeroIsRefused) {
    CStream* empty = AudioClip({0});
    EXPECT_EQ(empty->GetLoopRemix()->EnableBeatMode(4), 0);
    EXPECT_FALSE(empty->GetLoopRemix()->IsLooping());
    CStream* audio = AudioClip({44100});
    EXPECT_EQ(audio->GetLoopRemix()->EnableBeatMode(0), 0);
    EXPECT_FALSE(audio->GetLoopRemix()->IsBeatMode());
    // Where no sample rate can be had, neither mode is taken and the clip stays as it was.
    FakeTimeConvert noRate(0.5, 0);
    FakeAudBridge bridge;
    SwitchedClipObjects objects;
    FakeSeq seq(&noRate, &bridge, WithClipObjects(ProjectServices{}, &objects));
    FakeTrack track{&seq, &noRate};
    CStream* unrated = CStream::Create(&track, 1, 0);
    ASSERT_NE(unrated, nullptr);
    AppendAudioSlices(unrated, {44100});
    CStreamLoopRemix* r = unrated->GetLoopRemix();
    ASSERT_EQ(r->GetSampleRate(), 0);
    const ULONGLONG length = unrated->GetLength().GetRaw();
    EXPECT_EQ(r->EnableBeatMode(4), 0);
    EXPECT_EQ(r->EnableLoopMode(120.0), 0);
    EXPECT_FALSE(r->IsLooping());
    EXPECT_FALSE(r->IsBeatMode());
    EXPECT_EQ(unrated->GetLength().GetRaw(), length);
    CStream::Destroy(unrated);
}

TEST_F(LoopSlicing, GridMarkers) {
    struct Case {
        DWORD beats, resolution;
        std::vector<LONGLONG> ticks;
    } cases[] = {
        {2, 4, {480, 960, 1440}}, {1, 3, {}}, {2, 0, {}}, {1, 5, {240, 480, 720}}, {3, 2, {}}, {4, 2, {1920}},
    };
    for (const Case& c : cases) {
        CStream* s = AudioClip({44100});
        CStreamLoopRemix* r = s->GetLoopRemix();
        ASSERT_EQ(r->EnableBeatMode(c.beats), 1);
        r->SetSliceResolution(c.resolution);
        r->GetMarkers().BuildGridMarkers();
        std::vector<LONGLONG> got;
        for (const LoopMarker& m : r->GetMarkers().GetGridMarkers()) {
            EXPECT_EQ(m.kind, 1u);
            got.push_back(m.position / kTick);
        }
        EXPECT_EQ(got, c.ticks) << c.beats << " beats, resolution " << c.resolution;
    }
}

// Transients closer than 1/15 s to the last marker, or to the loop's start, make no marker.
TEST_F(LoopSlicing, TransientsKeepAFifteenthOfASecondApart) {
    CStream* s = AudioClip({88200});
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_EQ(r->EnableBeatMode(4), 1);
    r->SetTransientSensitivity(50);  // strengths above 50 count
    r->SetTransients({{1000, 90.0f}, {4410, 90.0f}, {5880, 90.0f}, {22050, 50.0f}, {33075, 51.0f}});
    r->Rebuild(TRUE);
    const std::vector<LoopMarker>& m = r->GetMarkers().GetMarkers();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].position, static_cast<LONGLONG>(4410 * r->GetFixedTicksPerSample()));
    EXPECT_EQ(m[0].position / kTick, 192);  // 0.1 s
    EXPECT_EQ(m[1].position / kTick, 1440);
    EXPECT_EQ(s->GetEventCount(), 3);
    EXPECT_EQ(Slice(s, 0)->length, 4410);
    EXPECT_EQ(Slice(s, 1)->length, 33075 - 4410);
    EXPECT_EQ(Slice(s, 2)->length, 88200 - 33075);
}

// The user's markers always stay; a grid marker just before one goes; a moved grid marker is
// not made again; a deleted one stays listed, switched off, and cuts nothing.
TEST_F(LoopSlicing, EditedMarkersSurviveARebuild) {
    CStream* s = nullptr;
    CStreamLoopRemix* r = SlicedLoop(&s);
    CLoopMarkerManager& m = r->GetMarkers();
    const LONG user = m.AddMarker(CLoopMarkerManager::kUser, m.SamplesToFixedTicks(24050), FALSE, FALSE, -1);
    ASSERT_EQ(user, 2);  // between 960 and 1440
    EXPECT_EQ(m.GetMarkers()[user].samplePosition, 24050);
    r->Rebuild(TRUE);
    // 24050 samples are 1047 ticks: 87 after the grid's 960, which is dropped.
    EXPECT_EQ(Positions(m), (std::vector<LONGLONG>{480, 1047, 1440, 1920, 2400, 2880, 3360}));

    ASSERT_TRUE(m.MoveMarker(0, 700 * kTick));
    ASSERT_TRUE(m.DeleteMarker(m.FindMarkerInRange(1900 * kTick, 1950 * kTick)));
    r->Rebuild(TRUE);
    EXPECT_EQ(Positions(m), (std::vector<LONGLONG>{699, 1047, 1440, 1920, 2400, 2880, 3360}));
    const LONG moved = m.FindMarkerInRange(600 * kTick, 800 * kTick);
    ASSERT_GE(moved, 0);
    EXPECT_EQ(m.GetMarkers()[moved].kind, 0u);
    EXPECT_TRUE(m.GetMarkers()[moved].moved);
    EXPECT_EQ(m.GetMarkers()[moved].movedFromPosition, 480 * kTick);
    const LONG off = m.FindMarkerInRange(1900 * kTick, 1950 * kTick);
    ASSERT_GE(off, 0);
    EXPECT_TRUE(m.GetMarkers()[off].disabled);
    EXPECT_EQ(s->GetEventCount(), 7);  // six markers cut, one is switched off
    LONGLONG total = 0;
    for (LONG i = 0; i < s->GetEventCount(); ++i) total += Slice(s, i)->length;
    EXPECT_EQ(total, 88200);

    // Deleting a user marker removes it; moving to 0 only removes; out of range changes nothing.
    const size_t before = m.GetMarkers().size();
    EXPECT_TRUE(m.DeleteMarker(m.FindMarkerInRange(1000 * kTick, 1100 * kTick)));
    EXPECT_EQ(m.GetMarkers().size(), before - 1);
    EXPECT_TRUE(m.MoveMarker(0, 0));
    EXPECT_EQ(m.GetMarkers().size(), before - 2);
    EXPECT_FALSE(m.MoveMarker(99, 5));
    EXPECT_FALSE(m.DeleteMarker(-1));
    EXPECT_EQ(m.FindMarkerInRange(4000 * kTick, 5000 * kTick), -1);
    m.PurgeMarkers();
    for (const LoopMarker& x : m.GetMarkers()) EXPECT_FALSE(x.disabled || x.moved);
}

// Each marker cuts where it sits in the audio, whatever the order it was placed in: two at one
// sample cut once, one at the start or at or past the end cuts nothing, and a second rebuild
// gives the same slices.
TEST_F(LoopSlicing, UserMarkersCutOnceWhereTheySit) {
    CStream* s = AudioClip({88200});
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_EQ(r->EnableBeatMode(4), 1);
    CLoopMarkerManager& m = r->GetMarkers();
    for (LONG at : {88199, 5000, 100, 0, 88200, 100, 90000})
        m.AddMarker(CLoopMarkerManager::kUser, m.SamplesToFixedTicks(at), FALSE, FALSE, -1);
    const std::vector<LONG> lengths{100, 4900, 83199, 1};
    for (int pass = 0; pass < 2; ++pass) {
        r->Rebuild(TRUE);
        ASSERT_EQ(s->GetEventCount(), 4) << pass;
        LONGLONG start = 0;
        for (LONG i = 0; i < 4; ++i) {
            EXPECT_EQ(Slice(s, i)->length, lengths[size_t(i)]) << pass << " " << i;
            EXPECT_EQ(Slice(s, i)->GetSourcePosition(), i == 0 ? 0 : m.SamplesToFixedTicks(start)) << i;
            start += lengths[size_t(i)];
        }
    }
}

// Markers whose positions differ only above the low 32 bits are different markers.
TEST_F(LoopSlicing, PositionsCompareInFullSixtyFourBits) {
    CStream* s = AudioClip({88200});
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_EQ(r->EnableBeatMode(4), 1);
    CLoopMarkerManager& m = r->GetMarkers();
    const LONGLONG far = 3360 * kTick + (1LL << 32);  // the low 32 bits of 3360 ticks, a loop later
    m.AddMarker(CLoopMarkerManager::kUser, 700 * kTick, FALSE, TRUE, far);
    r->SetSliceResolution(4);
    r->Rebuild(TRUE);
    EXPECT_GE(m.FindMarkerInRange(3360 * kTick, 3360 * kTick), 0);
}

TEST_F(LoopSlicing, PerSliceSettings) {
    CStream* s = AudioClip({100, 100, 100, 100, 100, 100, 100, 100, 100});
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_EQ(r->EnableBeatMode(3), 1);
    ASSERT_EQ(r->GetSlicesPerLoop(), 3);
    r->SetSlicePan(1, 0.0f, TRUE);
    for (LONG i = 0; i < 9; ++i) EXPECT_EQ(Slice(s, i)->pan, i % 3 == 1 ? 0.0f : 0.5f) << i;
    r->SetSlicePan(3, 0.0f, TRUE);  // beyond one loop: nothing
    EXPECT_EQ(Slice(s, 0)->pan, 0.5f);
    r->SetSlicePan(8, 1.0f, FALSE);  // one event
    EXPECT_EQ(Slice(s, 8)->pan, 1.0f);
    EXPECT_EQ(Slice(s, 5)->pan, 0.5f);

    r->SetSliceGain(0, 10.0f, FALSE);
    EXPECT_NEAR(r->GetSliceGain(0), 3.981071705534972, 1e-6);
    r->SetSliceGain(0, NAN, FALSE);
    EXPECT_EQ(r->GetSliceGain(0), 0.0f);
    r->SetSliceSemitones(2, 25, FALSE);
    EXPECT_EQ(Slice(s, 2)->pitch, 1.0);
    r->SetSliceSemitones(2, 12, FALSE);
    EXPECT_NEAR(Slice(s, 2)->pitch, 2.0, 1e-12);
    EXPECT_EQ(r->GetSliceSemitones(2), 12);
    r->SetSliceCents(2, 30.0, FALSE);
    EXPECT_NEAR(r->GetSliceCents(2), 30.0, 1e-9);
    EXPECT_EQ(r->GetSliceSemitones(2), 12);
    r->SetSliceCents(2, 51.0, FALSE);
    EXPECT_NEAR(r->GetSliceCents(2), 30.0, 1e-9);

    // The settings of one loop travel with the loop settings' chunk.
    r->SetSliceGain(1, 2.0f, TRUE);
    const chunkbytes::Bytes bytes = chunkbytes::Saved(r);
    r->SetSliceGain(1, 1.0f, TRUE);
    r->SetSlicePan(1, 0.5f, TRUE);
    chunkbytes::MemStream in(bytes);
    ASSERT_EQ(r->Load(in), S_OK);
    for (LONG i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(Slice(s, i)->gain, i % 3 == 0 ? 0.0f : (i % 3 == 1 ? 2.0f : 1.0f)) << i;  // slice 0's record reaches every loop
        EXPECT_EQ(Slice(s, i)->pan, i % 3 == 1 ? 0.0f : 0.5f) << i;
    }
}

// Loop-clip markers read into a clip that is no loop are dropped.
TEST_F(LoopSlicing, MarkersOfAClipThatIsNoLoopAreDropped) {
    CStream* s = AudioClip({44100});
    CStreamLoopRemix* r = s->GetLoopRemix();
    r->GetMarkers().AddMarker(CLoopMarkerManager::kAutomatic, 480 * kTick, FALSE, FALSE, -1);
    const chunkbytes::Bytes bytes = chunkbytes::Saved(r);
    CStream* other = AudioClip({44100});
    chunkbytes::MemStream in(bytes);
    ASSERT_EQ(other->GetLoopRemix()->Load(in), S_OK);
    EXPECT_TRUE(other->GetLoopRemix()->GetMarkers().GetMarkers().empty());
}

TEST_F(LoopSlicing, LoopModeKeepsTheSpanAndRefusesWhatWouldDivideByZero) {
    EXPECT_EQ(AudioClip({0})->GetLoopRemix()->EnableLoopMode(120.0), 0);
    CStream* s = AudioClip({88200});
    CStreamLoopRemix* r = s->GetLoopRemix();
    const double refused[] = {0.0, -1.0, std::nan(""), INFINITY};
    for (double tempo : refused) EXPECT_EQ(r->EnableLoopMode(tempo), 0) << tempo;
    EXPECT_FALSE(r->IsLooping());
    // A window of one second, in real time.
    CXTime second(&p.conv, 0);
    second.SetSamples(44100, 44100);
    ASSERT_EQ(s->SetLength(second, 0), S_OK);
    ASSERT_TRUE(s->GetLength().IsSeconds());

    ASSERT_EQ(r->EnableLoopMode(90.0), 1);
    EXPECT_TRUE(r->IsLooping());
    EXPECT_FALSE(r->IsBeatMode());
    EXPECT_EQ(r->GetBeats(), 0u);
    EXPECT_DOUBLE_EQ(r->GetSourceTempo(), 90.0);
    EXPECT_EQ(s->GetLength().GetSamples(&s->GetAbsStart(), 44100), 44100);  // the same span
    EXPECT_TRUE(Slice(s, 0)->loop.looping);
    EXPECT_FALSE(Slice(s, 0)->loop.beatMode);
    EXPECT_DOUBLE_EQ(Slice(s, 0)->loop.sourceTempo, 90.0);
    EXPECT_EQ(r->EnableLoopMode(60.0), 0);  // looping already

    ASSERT_EQ(r->DisableLoopMode(), 1);
    EXPECT_FALSE(r->IsLooping());
    EXPECT_FALSE(Slice(s, 0)->loop.looping);
    EXPECT_EQ(s->GetLength().GetSamples(&s->GetAbsStart(), 44100), 88200);  // as long as its audio
    EXPECT_EQ(r->DisableLoopMode(), 0);
}

TEST_F(LoopSlicing, NewTempoAndBeatsReSliceTheLoopAndKeepItsAudio) {
    CStream* s = nullptr;
    CStreamLoopRemix* r = SlicedLoop(&s);
    auto total = [&] {
        LONGLONG n = 0;
        for (LONG i = 0; i < s->GetEventCount(); ++i) n += Slice(s, i)->length;
        return n;
    };
    EXPECT_EQ(r->SetSourceTempo(0.0), 0);
    EXPECT_EQ(r->SetBeatsAndTempo(8, std::nan("")), 0);
    EXPECT_DOUBLE_EQ(r->GetSourceTempo(), 120.0);

    // Half the tempo: the window's length halves in ticks, the audio stays whole.
    ASSERT_EQ(r->SetSourceTempo(60.0), 1);
    EXPECT_DOUBLE_EQ(r->GetSourceTempo(), 60.0);
    EXPECT_EQ(s->GetLength().GetFixedTicks(), 1920 * kTick);
    EXPECT_EQ(total(), 88200);
    for (LONG i = 0; i < s->GetEventCount(); ++i) EXPECT_DOUBLE_EQ(Slice(s, i)->loop.sourceTempo, 60.0) << i;

    ASSERT_EQ(r->SetBeatsAndTempo(8, 240.0), 1);
    EXPECT_EQ(r->GetBeats(), 8u);
    EXPECT_DOUBLE_EQ(r->GetSourceTempo(), 240.0);
    EXPECT_EQ(s->GetLength().GetFixedTicks(), 1920 * kTick);  // the window as it was
    EXPECT_EQ(total(), 88200);
    EXPECT_GT(s->GetEventCount(), 1);
}
