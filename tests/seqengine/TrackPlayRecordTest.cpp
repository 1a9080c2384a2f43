/*
 * Checks a sorted value set and a play record that shifts, filters and mutes MIDI messages. Short
 * messages travel as one DWORD: status and channel in the low byte, then the two data bytes. The
 * offset test feeds such words through ApplyOffsets, while the filter test builds up entries on a
 * single record, so its later expectations depend on the earlier SetFilter calls.
 */
#include <gtest/gtest.h>

#include "seqengine/TrackPlayRecord.h"

namespace {

// Nothing is masked, so the channel must stay within 0..15 and key and velocity within 0..127, or
// bits spill into the neighbouring field. NoteOn(3, 62, 100) gives 0x643E93.
DWORD NoteOn(int channel, int key, int velocity) {
    return 0x90u | channel | (static_cast<DWORD>(key) << 8) | (static_cast<DWORD>(velocity) << 16);
}

TEST(ValueSetTest, SortedWithoutDuplicatesInBlocksOfSixteen) {
    CValueSet set;
    // Add also returns true for a value already held: six calls succeed, four values remain.
    for (LONG v : {5, -3, 5, 100, -3, 0}) EXPECT_TRUE(set.Add(v));
    EXPECT_EQ(set.GetCount(), 4u);
    EXPECT_EQ(set.GetCapacity(), 16u);
    for (LONG v : {-3, 0, 5, 100}) EXPECT_TRUE(set.Contains(v));
    for (LONG v : {-4, 1, 6, 101}) EXPECT_FALSE(set.Contains(v));
    // Thirteen more values make 17, the first count that needs a second block of sixteen.
    for (LONG v = 200; v < 213; ++v) set.Add(v);
    EXPECT_EQ(set.GetCount(), 17u);
    EXPECT_EQ(set.GetCapacity(), 32u);
    for (LONG v = 200; v < 213; ++v) set.Remove(v);
    set.Remove(7);  // absent
    EXPECT_EQ(set.GetCapacity(), 16u);
    for (LONG v : {-3, 0, 5, 100}) set.Remove(v);
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(set.GetCapacity(), 0u);
}

TEST(TrackPlayRecordTest, KeyAndVelocityOffsetsOnNoteOnsOnly) {
    struct Case { int keyA, keyB, velA, velB, key, velocity, wantKey, wantVelocity; };
    // Out-of-range keys move by octaves: 2 - 5 = -3 becomes 9, 125 + 5 = 130 becomes 118, and 0 -
    // 256 becomes 8.
    const Case cases[] = {
        {-5, 0, 0, 0, 2, 64, 9, 64},       // below 0: same pitch class in the lowest octave
        {5, 0, 0, 0, 125, 64, 118, 64},    // above 127: same pitch class in the top octave
        {3, -3, 0, 0, 60, 64, 60, 64},     // A and B add up to nothing
        {10, 2, 0, 0, 60, 64, 72, 64},
        {-128, -128, 0, 0, 0, 64, 8, 64},  // the lowest sum stays in range
        {0, 0, -10, 0, 60, 1, 60, 1},      // velocity clamps at 1
        {0, 0, 20, 20, 60, 100, 60, 127},  // and at 127
        {0, 0, -10, 0, 60, 0, 60, 0},      // a note-on used as note-off stays one
    };
    for (const Case& c : cases) {
        CTrackPlayRecord r;
        r.SetKeyOffsetA(c.keyA);
        r.SetKeyOffsetB(c.keyB);
        r.SetVelocityOffsetA(c.velA);
        r.SetVelocityOffsetB(c.velB);
        EXPECT_EQ(r.ApplyOffsets(NoteOn(2, c.key, c.velocity)), NoteOn(2, c.wantKey, c.wantVelocity))
            << c.key << " " << c.keyA << "+" << c.keyB;
    }
    CTrackPlayRecord r;
    r.SetKeyOffsetA(12);
    EXPECT_EQ(r.ApplyOffsets(0x403C80), 0x403C80u);  // note-off unchanged
    r.ResetForStart();
    EXPECT_EQ(r.GetKeyOffset(), 0);
}

TEST(TrackPlayRecordTest, FiltersByChannelAndKind) {
    CTrackPlayRecord r;
    // Channel -1 covers all channels, hence the checks of key 60 on 0, 3 and 15.
    r.SetFilter(CTrackPlayRecord::kNoteFilter, true, -1, 60);
    r.SetFilter(CTrackPlayRecord::kNoteFilter, true, 3, 62);
    r.SetFilter(CTrackPlayRecord::kNoteFilter, true, 16, 64);  // no such channel
    r.SetFilter(CTrackPlayRecord::kControllerFilter, true, 0, 7);
    r.SetFilter(CTrackPlayRecord::kWheelFilter, true, 1, 0);
    r.SetFilter(CTrackPlayRecord::kChannelPressureFilter, true, -1, 0);
    r.SetFilter(CTrackPlayRecord::kKeyPressureFilter, true, 5, 40);
    for (int ch : {0, 3, 15}) EXPECT_FALSE(r.PassesShortMsg(NoteOn(ch, 60, 100)));
    EXPECT_FALSE(r.PassesShortMsg(NoteOn(3, 62, 100)));
    EXPECT_TRUE(r.PassesShortMsg(NoteOn(4, 62, 100)));
    EXPECT_TRUE(r.PassesShortMsg(NoteOn(0, 64, 100)));
    EXPECT_TRUE(r.PassesShortMsg(0x003C80));   // note-off always passes
    EXPECT_TRUE(r.PassesShortMsg(0x0007C0));   // patch change always passes
    EXPECT_FALSE(r.PassesShortMsg(0x7F07B0));  // volume on channel 0
    EXPECT_TRUE(r.PassesShortMsg(0x7F07B1));
    EXPECT_FALSE(r.PassesShortMsg(0x4000E1));
    EXPECT_TRUE(r.PassesShortMsg(0x4000E2));
    // Pressure 64 is stopped although the filter was set with 0, so the value plays no part here.
    EXPECT_FALSE(r.PassesShortMsg(0x0040D9));
    EXPECT_FALSE(r.PassesShortMsg(0x1028A5));
    EXPECT_TRUE(r.PassesShortMsg(0x1028A4));

    r.SetFilter(CTrackPlayRecord::kRpnFilter, true, -1, 0);
    r.SetFilter(CTrackPlayRecord::kNrpnFilter, true, 2, 300);
    EXPECT_FALSE(r.PassesParameter(false, 9, 0));
    EXPECT_TRUE(r.PassesParameter(false, 9, 1));
    EXPECT_TRUE(r.PassesParameter(true, 9, 0));
    EXPECT_FALSE(r.PassesParameter(true, 2, 300));
    EXPECT_TRUE(r.PassesParameter(true, 20, 300));

    // Adding twice keeps one copy: one removal frees the set.
    r.SetFilter(CTrackPlayRecord::kNoteFilter, true, 3, 62);
    r.SetFilter(CTrackPlayRecord::kNoteFilter, false, 3, 62);
    // Key 60 is still filtered through -1, so a null set shows that such entries are kept apart
    // from channel 3's own.
    EXPECT_EQ(r.GetFilterSet(CTrackPlayRecord::kNoteFilter, 3), nullptr);
    EXPECT_TRUE(r.PassesShortMsg(NoteOn(3, 62, 100)));

    // The second argument selects the bits to change, the first gives their new state. A set bit
    // blocks even the note-off that filters let through.
    r.SetMuteBits(0x04, 0x04);
    EXPECT_FALSE(r.PassesShortMsg(0x003C80));
    EXPECT_FALSE(r.PassesParameter(false, 0, 5));
    r.SetMuteBits(0x00, 0x04);
    EXPECT_TRUE(r.PassesShortMsg(0x003C80));
}

}  // namespace
