// Reading read-ahead blocks in place: the pinned frames are the file's, a span across a block
// joint or past what a block holds is refused (the caller copies), and a pinned block is left
// alone by passes that recycle every other slot until it is let go.
#include <gtest/gtest.h>

#include <vector>

#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace diskpin {

constexpr LONG kFrames = 120000;
constexpr LONG kBlock = 512;  // 4 KB of stereo floats

float Sample(LONG frame, LONG channel) { return float((frame * 2 + channel) % 10007) / 10007.0f - 0.5f; }

struct DiskPin : ::testing::Test {
    talvotest::TempDir dir;
    CClipFrameReader frames;
    CDiskReader reader{frames};
    aud::CAudTrack track;
    std::unique_ptr<tracktest::ClipFiles> files;
    const CAudEventImp* imp = nullptr;

    void SetUp() override {
        std::vector<float> samples(size_t(kFrames) * 2);
        for (LONG f = 0; f < kFrames; ++f)
            for (LONG c = 0; c < 2; ++c) samples[size_t(f) * 2 + size_t(c)] = Sample(f, c);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), samples));
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        CAudClip* clip = files->Clip(dir.file("f.wav"), 0, kFrames);
        ASSERT_NE(clip, nullptr);
        imp = clip->GetImp();
        track.PlaceClip(0, clip, nullptr, nullptr, FALSE);
        ASSERT_TRUE(reader.Configure(4, 2048));
        reader.SetLists({&track.Clips()});
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 0));
    }
    void TearDown() override { track.RemoveAllClips(); }
    void PassAt(LONG position) {
        reader.SetPlayPosition(position);
        ASSERT_EQ(reader.RunPass(), S_OK);
    }
    static void ExpectFileFrames(const float* p, LONG from, LONG count) {
        for (LONG f = 0; f < count; ++f)
            for (LONG c = 0; c < 2; ++c) ASSERT_EQ(p[size_t(f) * 2 + size_t(c)], Sample(from + f, c)) << "frame " << from + f;
    }
};

TEST_F(DiskPin, PinnedFramesAreTheFilesAndSpansOutsideOneHeldBlockAreRefused) {
    PassAt(0);
    struct Case {
        LONG from, count;
        bool inPlace;
    } cases[] = {
        {0, 64, true},           {448, 64, true},        {kBlock, kBlock, true}, {1000, 24, true},
        {480, 64, false},        // across the joint at 512
        {kBlock - 1, 2, false},  // two frames, two blocks
        {60000, 64, false},      // not read ahead
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "+" << c.count);
        void* pin = reinterpret_cast<void*>(1);
        const float* p = reader.PinFrames(imp, 2, c.from, c.count, &pin);
        EXPECT_EQ(p != nullptr, c.inPlace);
        if (!p) {
            EXPECT_EQ(pin, nullptr);
            continue;
        }
        EXPECT_NE(pin, nullptr);
        ExpectFileFrames(p, c.from, c.count);
        // The copy gives the same frames.
        std::vector<float> copy(size_t(c.count) * 2);
        EXPECT_EQ(reader.CopyFrames(imp, 2, c.from, c.count, copy.data()), c.count);
        EXPECT_EQ(std::vector<float>(p, p + copy.size()), copy);
        CDiskReader::Unpin(pin);
    }
    EXPECT_EQ(reader.GetUnderrunCount(), 0);
}

TEST_F(DiskPin, APinnedBlockOutlivesPassesThatRecycleTheRestUntilLetGo) {
    PassAt(0);
    void* pin = nullptr;
    const float* p = reader.PinFrames(imp, 2, 64, 64, &pin);
    ASSERT_NE(p, nullptr);
    // Each pass wants blocks far from the first: together far more than the pool has.
    for (LONG at = 20000; at <= 100000; at += 20000) PassAt(at);
    ExpectFileFrames(p, 64, 64);
    void* again = nullptr;
    const float* q = reader.PinFrames(imp, 2, 0, kBlock, &again);
    ASSERT_EQ(q, p - 64 * 2);
    CDiskReader::Unpin(again);
    CDiskReader::Unpin(pin);
    // Let go, the slot is taken by the next passes like any other.
    for (LONG at = 30000; at <= 110000; at += 20000) PassAt(at);
    EXPECT_EQ(reader.PinFrames(imp, 2, 64, 64, &pin), nullptr);
    std::vector<float> copy(64 * 2, 1.0f);
    EXPECT_EQ(reader.CopyFrames(imp, 2, 64, 64, copy.data()), 0);
    EXPECT_EQ(copy, std::vector<float>(64 * 2, 0.0f));
    EXPECT_GT(reader.GetUnderrunCount(), 0);
}

TEST_F(DiskPin, ASlotHintIsTriedFirstAndNeverGivesAnotherBlocksFrames) {
    PassAt(0);
    void* pin = nullptr;
    LONG hint = -1;
    const float* p = reader.PinFrames(imp, 2, 64, 64, &pin, &hint);
    ASSERT_NE(p, nullptr);
    ExpectFileFrames(p, 64, 64);
    CDiskReader::Unpin(pin);
    const LONG first = hint;
    ASSERT_GE(first, 0);
    ASSERT_LT(first, reader.GetSlotCount());
    struct Case {
        LONG hint, from;
        bool sameSlot;
    } cases[] = {
        {first, 200, true},              // the block the hint holds
        {first, kBlock + 10, false},     // the hinted slot holds block 0, not block 1
        {1 << 20, 64, true},             // past the pool: looked up
        {-5, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hint << " @" << c.from);
        hint = c.hint;
        const float* q = reader.PinFrames(imp, 2, c.from, 64, &pin, &hint);
        ASSERT_NE(q, nullptr);
        ExpectFileFrames(q, c.from, 64);
        EXPECT_EQ(hint == first, c.sameSlot);
        EXPECT_GE(hint, 0);
        CDiskReader::Unpin(pin);
    }
    // Passes far away recycle the hinted slot: the hint finds another block there and the
    // frames, no longer held, are refused.
    for (LONG at = 20000; at <= 100000; at += 20000) PassAt(at);
    hint = first;
    EXPECT_EQ(reader.PinFrames(imp, 2, 64, 64, &pin, &hint), nullptr);
    EXPECT_EQ(pin, nullptr);
}

}  // namespace diskpin
