// The clip model: time formats, ranges, pitch following, copies and the pool's ownership.
#include <gtest/gtest.h>

#include "loopdeck/clips/LoopFile.h"
#include "tests/loopdeck/clips/ClipFixtures.h"

using namespace cliptest;

namespace {

// A clip loaded from a mono file of `frames` frames at `rate`.
CBeatcell* ClipWithAudio(IBeatcellHost* host, CBeatcellPool* pool, LONG frames, DWORD rate) {
    // The caller owns the reference that comes with `new` and must end it with Release(). Failures
    // below are reported with EXPECT_EQ because ASSERT_EQ needs a function that returns void.
    auto* clip = new CBeatcell(host, pool);
    std::vector<int> samples(static_cast<size_t>(frames));
    for (LONG i = 0; i < frames; ++i) samples[size_t(i)] = (i % 7) * 1000;
    Fmt fmt;
    fmt.rate = rate;
    // Declared before the reader so that it is destroyed after it: OpenMemory is given a pointer
    // and a size, not the vector.
    const std::vector<BYTE> file = Riff({{"fmt ", FmtBody(fmt)}, {"data", Pcm16(samples)}});
    CLoopFileReader reader;
    EXPECT_EQ(reader.OpenMemory(file.data(), DWORD(file.size())), S_OK);
    EXPECT_EQ(clip->LoadOpened(reader, "clip", "clip.wav", FloatFormat(1, rate), nullptr, true, false, 4), S_OK);
    return clip;
}

}  // namespace

TEST(Beatcell, TimeFormatsRangesAndInfinity) {
    CBeatcell clip(nullptr, nullptr);
    clip.SetLength(100, BTF_TICKS);
    // One tick is 65536 fine ticks, and a length set in one of the two formats reads back in the
    // other.
    EXPECT_EQ(clip.GetLength(BTF_FINE_TICKS), 100 * 65536);
    EXPECT_EQ(clip.GetLength(BTF_TICKS), 100);
    clip.SetLength(-5, BTF_TICKS);  // negative lengths are ignored
    EXPECT_EQ(clip.GetLength(BTF_TICKS), 100);
    clip.SetStart(-960, BTF_TICKS);  // a start may lie before 0
    EXPECT_EQ(clip.GetStart(BTF_FINE_TICKS), -960LL * 65536);
    EXPECT_EQ(clip.GetStart(2), 0);
    clip.SetStart(0, BTF_TICKS);
    // Infinity is a marker, not a quantity: it reads back as the same value in ticks and in fine
    // ticks, without the factor of 65536.
    clip.SetLength(kBeatTimeInfinite, BTF_TICKS);
    EXPECT_EQ(clip.GetLength(BTF_TICKS), kBeatTimeInfinite);
    EXPECT_EQ(clip.GetLength(BTF_FINE_TICKS), kBeatTimeInfinite);
    clip.SetStart(10, BTF_FINE_TICKS);
    // An infinite end is reached by shortening the length: with the start at 10 the length is
    // infinity - 10, so start + length gives exactly infinity and does not run past it.
    clip.SetEnd(kBeatTimeInfinite, BTF_TICKS);
    EXPECT_EQ(clip.GetLength(BTF_FINE_TICKS), kBeatTimeInfinite - 10);
    EXPECT_EQ(clip.GetEnd(BTF_FINE_TICKS), kBeatTimeInfinite);
    // The range in samples stands apart from the musical one. The start is 10 fine ticks here, yet
    // an end of 1000 samples gives a length of 1000, counted from sample 0.
    clip.SetEnd(1000, BTF_SAMPLES);
    clip.SetStart(400, BTF_SAMPLES);
    EXPECT_EQ(clip.GetLength(BTF_SAMPLES), 1000);  // the length stays; the end moves
    EXPECT_EQ(clip.GetEnd(BTF_SAMPLES), 1400);

    // Values out of range do not stick: gain 3 reads back as 2, pan -1 as 0, root pitch 128 as -1
    // (no root) and transpose 25 as 0.
    clip.SetGain(3.0f);
    EXPECT_EQ(clip.GetGain(), 2.0f);
    clip.SetPan(-1.0f);
    EXPECT_EQ(clip.GetPan(), 0.0f);
    clip.SetRootPitch(128);
    EXPECT_EQ(clip.GetRootPitch(), -1);
    clip.SetTranspose(25);
    EXPECT_EQ(clip.GetTranspose(), 0);
    // With no audio to measure, the tempo comes out as 100.
    clip.ComputeTempo();
    EXPECT_EQ(clip.GetTempo(), 100.0);
}

TEST(Beatcell, PitchShiftFollowsTheProjectOnceWrapped) {
    struct Case {
        bool follow;
        LONG root, project, transpose, shift;
    };
    // The interval is project minus root, moved by an octave when it is too wide, plus the
    // transpose: 10 - 3 = 7 becomes -5, and 2 more gives -3. If either pitch is -1, or following
    // is off, the transpose stands alone.
    const Case cases[] = {
        {true, 3, 10, 2, -3},  // 7 wraps to -5
        {true, 10, 3, 0, 5},   // -7 wraps to 5
        {true, 3, 8, 0, 5},    // 5 stays
        {true, 9, 3, 0, -6},   // -6 stays
        {true, -1, 7, 4, 4},   // no root
        {true, 3, -1, 1, 1},   // no project pitch
        {false, 3, 10, 2, 2},  // not following
    };
    for (const Case& c : cases) {
        CBeatcell clip(nullptr, nullptr);
        clip.SetPitchFollow(c.follow);
        clip.SetRootPitch(c.root);
        clip.SetTranspose(c.transpose);
        EXPECT_EQ(clip.GetPitchShift(c.project), c.shift) << c.root << " " << c.project;
    }
}

TEST(Beatcell, CopiesShareAudioAndReferencesPlayTheFirstSource) {
    FixedHost host(120, 48000);
    CBeatcellPool pool;
    CBeatcell* original = ClipWithAudio(&host, nullptr, 480, 48000);
    // Set before copying, so that the copy can be seen to take over the transpose but not the
    // name.
    original->SetName("orig");
    original->SetTranspose(3);

    const DWORD copyKey = 7, refKey = 8, refOfRefKey = 9;
    CBeatcell* copy = nullptr;
    ASSERT_EQ(pool.RegisterCopy("copy", original, &copyKey, &copy), S_OK);
    // Starts out non-null so that the check below proves a refused call clears the caller's
    // pointer.
    CBeatcell* refused = original;
    EXPECT_EQ(pool.RegisterCopy("again", original, &copyKey, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(pool.RegisterCopy("none", nullptr, nullptr, &refused), E_INVALIDARG);
    ASSERT_EQ(pool.Find(copyKey), copy);
    ASSERT_NE(original->GetWave(), nullptr);
    // The wave is shared by pointer, while each clip has slice objects of its own that point at
    // that wave.
    EXPECT_EQ(copy->GetWave(), original->GetWave());
    EXPECT_EQ(copy->Slice(0)->Wave(), original->GetWave());
    ASSERT_EQ(copy->SliceCount(), 1u);
    EXPECT_NE(copy->Slice(0), original->Slice(0));
    EXPECT_EQ(copy->GetTranspose(), 3);
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_EQ(copy->GetKey(), copyKey);

    CBeatcell* ref = nullptr;
    ASSERT_EQ(pool.RegisterReference("ref", copy, &refKey, &ref), S_OK);
    EXPECT_TRUE(ref->IsReference());
    // A reference holds no audio itself, yet it reports the format of its source's wave.
    EXPECT_TRUE(ref->IsEmpty());
    EXPECT_EQ(ref->GetSource(), copy);
    EXPECT_EQ(ref->GetWaveFormat(false), &copy->GetWave()->Format());
    CBeatcell* refOfRef = nullptr;
    ASSERT_EQ(pool.RegisterReference("ref2", ref, &refOfRefKey, &refOfRef), S_OK);
    // A reference to a reference is tied to the clip at the root, so no chains form and both
    // references hold `copy` directly.
    EXPECT_EQ(refOfRef->GetSource(), copy);
    EXPECT_EQ(pool.RegisterCopyOfRegistered("x", 1234, nullptr, &refused), E_FAIL);

    // Released by the pool, the copy stays registered while references hold it; a second release
    // gives back nothing.
    EXPECT_EQ(pool.Release(copyKey), 0);
    EXPECT_EQ(pool.Find(copyKey), copy);
    // Answers 1 where the first release answered 0. The holds of `ref` and `refOfRef` must survive
    // this call, or their source would vanish under them.
    EXPECT_EQ(pool.Release(copyKey), 1);
    EXPECT_EQ(pool.Release(refKey), 0);
    EXPECT_EQ(pool.Find(refKey), nullptr);
    EXPECT_EQ(pool.Release(refOfRefKey), 0);
    // The last reference gone, the copy leaves the pool.
    EXPECT_EQ(pool.Count(), 0u);
    // The original was made without a pool, so emptying the pool did not release it.
    original->Release();
}

TEST(Beatcell, AClipOutlivingItsPoolForgetsIt) {
    CBeatcell* held = nullptr;
    {
        CBeatcellPool pool;
        CBeatcell* original = ClipWithAudio(nullptr, nullptr, 10, 8000);
        ASSERT_EQ(pool.RegisterCopy("c", original, nullptr, &held), S_OK);
        original->Release();
        // A reference of the test's own, which keeps the copy alive when the pool's destructor
        // runs at the end of this block.
        held->AddRef();
    }
    EXPECT_EQ(held->GetPool(), nullptr);
    // The slice outlives both the pool and the original clip. The Release() below reaching 0 shows
    // that the pool had given up its own reference.
    EXPECT_EQ(held->SliceCount(), 1u);
    EXPECT_EQ(held->Release(), 0u);
}

TEST(Beatcell, PeaksKeepEachPointsOwnFrames) {
    CBeatcellWave* w = CBeatcellWave::Create(2, 100, 5);
    const float frames[5][2] = {{0.1f, -0.2f}, {0.5f, 0.0f}, {-0.3f, 0.4f}, {0.2f, 0.2f}, {-0.9f, 0.8f}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 2; ++c) w->Data()[2 * i + c] = frames[i][c];
    // Each point stores the minimum and then the maximum of channel 0, followed by the same pair
    // for channel 1. Point 0 sees 0.1, 0.5 and -0.3 on the left, hence -0.3 and 0.5.
    ASSERT_EQ(w->BuildPeaks(2), S_OK);
    // Frames 0..2 belong to point 0 (i x 2 / 5 < 1), frames 3..4 to point 1.
    EXPECT_EQ(w->Peak(0)[0], -0.3f);
    EXPECT_EQ(w->Peak(0)[1], 0.5f);
    EXPECT_EQ(w->Peak(0)[2], -0.2f);
    EXPECT_EQ(w->Peak(0)[3], 0.4f);
    EXPECT_EQ(w->Peak(1)[0], -0.9f);
    EXPECT_EQ(w->Peak(1)[1], 0.2f);
    EXPECT_EQ(w->BuildPeaks(0), E_INVALIDARG);
    w->Release();
}
