/*
 * Checks how a track's clip list orders entries, cuts them into sounding pieces and refuses bad
 * removals, then how a track reports gain. The fixture places silent clips on a track, seeks a
 * cursor once and gathers consecutive ranges through it, so state carried from one range to the
 * next is under test too. Expected values are frame positions and counts, with no audio compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/streams/tracks/ClipList.h"
#include "audio/streams/tracks/EngineTrack.h"

namespace {

// Clips of silence: the list only measures them.
std::unique_ptr<CAudClip> Silent(LONG frames) {
    std::unique_ptr<CAudClip> clip(CreateAudClip(nullptr));
    EXPECT_TRUE(clip->InsertSilence(0, frames));
    return clip;
}

struct ClipListFixture : ::testing::Test {
    aud::CAudTrack track;
    // Owns the clips while the track is handed raw pointers. Growing the vector moves the
    // unique_ptrs but not the clips, so pointers already placed stay valid.
    std::vector<std::unique_ptr<CAudClip>> clips;
    void Place(LONG start, LONG length) {
        clips.push_back(Silent(length));
        track.PlaceClip(start, clips.back().get(), nullptr, nullptr, FALSE);
    }
    std::vector<CAudClipPiece> Gather(LONG seek, std::vector<std::pair<LONG, LONG>> ranges) {
        CAudClipCursor cursor;
        std::vector<CAudClipPiece> pieces;
        pieces.reserve(CAudClipList::kPieceCapacity);
        EXPECT_TRUE(track.Clips().Seek(seek, cursor));
        std::vector<CAudClipPiece> all;
        // One cursor runs through all ranges, so they must follow on from the seek position in
        // ascending order. The whole of pieces is appended each time, which counts right only when
        // a call leaves just its own range's pieces there.
        for (auto [a, b] : ranges) {
            EXPECT_TRUE(track.Clips().GatherAll(a, b, cursor, pieces, TRUE));
            all.insert(all.end(), pieces.begin(), pieces.end());
        }
        return all;
    }
};

// The start of each piece, the entry's start and the piece's range, as a comparable triple.
std::vector<std::vector<LONG>> Flat(const aud::CAudTrack& t, const std::vector<CAudClipPiece>& pieces) {
    std::vector<std::vector<LONG>> out;
    for (const auto& p : pieces) out.push_back({t.Clips().At(p.entry).event.GetStart(), p.from, p.to});
    return out;
}

TEST_F(ClipListFixture, OverlappingClipsAllSoundInPlayOrder) {
    Place(40, 40);  // C 40-80
    Place(0, 100);  // A 0-100
    Place(20, 40);  // B 20-60
    const auto pieces = Gather(0, {{0, 100}});
    // Order follows the start, not the order of placing: C was placed first but comes last.
    EXPECT_EQ(Flat(track, pieces), (std::vector<std::vector<LONG>>{{0, 0, 100}, {20, 20, 60}, {40, 40, 80}}));
}

TEST_F(ClipListFixture, BufferCutsGiveTheSameSoundingFrames) {
    Place(0, 100);
    Place(20, 40);
    Place(40, 40);
    Place(150, 30);
    // Sounding frames per entry, gathered in one range or in odd cuts from a seek inside.
    auto covered = [&](LONG seek, std::vector<std::pair<LONG, LONG>> ranges) {
        std::vector<LONG> frames(size_t(track.Clips().GetCount()), 0);
        // A cut splits an entry into several pieces, so their lengths are summed: for 20-60, the
        // ranges 30-33 and 33-64 give 3 + 27 = 30.
        for (const auto& p : Gather(seek, ranges)) frames[size_t(p.entry)] += p.to - p.from;
        return frames;
    };
    const auto whole = covered(30, {{30, 200}});
    EXPECT_EQ(whole, (std::vector<LONG>{70, 30, 40, 30}));
    EXPECT_EQ(covered(30, {{30, 33}, {33, 64}, {64, 65}, {65, 151}, {151, 200}}), whole);
}

TEST_F(ClipListFixture, SeekOnOneEntryAnswersBeforeOrAfterTheEnd) {
    Place(10, 50);
    CAudClipCursor cursor;
    track.Clips().Seek(20, cursor);
    EXPECT_EQ(cursor.GetNext(), 0);
    track.Clips().Seek(60, cursor);
    // The entry covers 10-60 with its end exclusive, so a seek to 60 is already past it and yields
    // the index after the last.
    EXPECT_EQ(cursor.GetNext(), 1);
}

TEST_F(ClipListFixture, EqualEntriesPlaceNewestFirstAndLongerBeforeShorter) {
    Place(0, 50);
    const LONG equal = [&] {
        clips.push_back(Silent(50));
        return track.PlaceClip(0, clips.back().get(), nullptr, nullptr, FALSE);
    }();
    EXPECT_EQ(equal, 0);
    clips.push_back(Silent(20));
    // Both 50-frame entries start at 0 as well, so the shorter one lands behind them at index 2.
    EXPECT_EQ(track.PlaceClip(0, clips.back().get(), nullptr, nullptr, FALSE), 2);
}

TEST_F(ClipListFixture, RemovingOutOfRangeIsRefused) {
    Place(0, 10);
    EXPECT_FALSE(track.RemoveClipAt(1, 1));
    EXPECT_FALSE(track.RemoveClipAt(0, 2));
    EXPECT_TRUE(track.RemoveClip(0, clips[0].get(), nullptr));
    EXPECT_EQ(track.Clips().GetCount(), 0);
}

// Entries that hold no clip keep a place in the order but never sound, so the pieces of the
// others are as without them (their sort has nothing undefined to compare).
TEST_F(ClipListFixture, EntriesWithoutAClipSoundNowhere) {
    Place(0, 100);
    track.PlaceClip(10, nullptr, nullptr, nullptr, FALSE);
    Place(20, 40);
    track.PlaceClip(30, nullptr, nullptr, nullptr, FALSE);
    track.Clips().Sort();
    const auto pieces = Gather(0, {{0, 50}, {50, 100}});
    std::vector<LONG> frames(size_t(track.Clips().GetCount()), 0);
    for (const auto& p : pieces) frames[size_t(p.entry)] += p.to - p.from;
    LONG withClip = 0;
    for (LONG i = 0; i < track.Clips().GetCount(); ++i) {
        if (!track.Clips().At(i).event.GetClip()) EXPECT_EQ(frames[size_t(i)], 0);
        else withClip += frames[size_t(i)];
    }
    // 100 frames from the first clip plus 40 from 20-60, which the cut at 50 splits into 30 + 10.
    EXPECT_EQ(withClip, 140);
}

TEST(EngineTrack, GainInDecibelsAndPhase) {
    aud::CAudTrack t;
    t.SetGainDb(-6.0f);
    // 10^(-6/20) is about 0.501187.
    EXPECT_NEAR(t.GetGain(), 0.501187, 1e-5);
    EXPECT_NEAR(t.GetGainDb(), -6.0, 1e-4);
    t.SetGain(0.0f);
    // Zero gain has no finite decibel value, so a bound is tested, which negative infinity would
    // meet too.
    EXPECT_LT(t.GetGainDb(), -1e29);
    t.SetGain(0.5f);
    t.SetBusValue(0);
    // A bus value of 0 turns the sign of the signed gain.
    EXPECT_DOUBLE_EQ(t.GetSignedGain(), -0.5);
    EXPECT_EQ(t.Rebuild(3), E_INVALIDARG);
}

}  // namespace
