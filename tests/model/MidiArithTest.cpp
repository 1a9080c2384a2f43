#include <gtest/gtest.h>

#include <string>

#include "model/MidiArith.h"

// Keys moved out of range keep their pitch class: playback folds into 116..127, the file export
// into 108..119, and both fold below 0 into 0..11. Figures worked by hand.
TEST(MidiArith, KeyFoldRules) {
    struct {
        long long key;
        int playback, file;
    } cases[] = {{0, 0, 0},       {127, 127, 127}, {128, 116, 116}, {131, 119, 119}, {132, 120, 108},
                 {139, 127, 115}, {140, 116, 116}, {-1, 11, 11},    {-12, 0, 0},     {-133, 11, 11},
                 {-5000, 4, 4},   {100000, 124, 112}};
    for (const auto& c : cases) {
        EXPECT_EQ(FoldKey(c.key, KeyFold::kPlayback), c.playback) << c.key;
        EXPECT_EQ(FoldKey(c.key, KeyFold::kExport), c.file) << c.key;
        EXPECT_EQ(FoldKey(c.key, KeyFold::kPlayback) % 12, ((c.key % 12) + 12) % 12) << c.key;
        EXPECT_EQ(FoldKey(c.key, KeyFold::kExport) % 12, ((c.key % 12) + 12) % 12) << c.key;
    }
    EXPECT_EQ(TransposeKey(120, 12), 120);
    EXPECT_EQ(TransposeKey(120, 12, KeyFold::kExport), 108);
    EXPECT_EQ(TransposeKey(200, 0, KeyFold::kExport), 200);  // no offset: the key is left alone
}

// The keyboard's colours, one octave from C and the same classes far below and above it.
TEST(MidiArith, BlackKeysByPitchClass) {
    const std::string octave = "wbwbwwbwbwbw";
    for (long long key : {-24LL, -12LL, 0LL, 12LL, 60LL, 120LL}) {
        std::string got;
        for (int k = 0; k < 12; ++k) got += IsBlackKey(key + k) ? 'b' : 'w';
        EXPECT_EQ(got, octave) << key;
    }
}

TEST(MidiArith, InputPortsEncodeUndoesDecode) {
    for (LONG n : {-1, 0, 3, -2, -3, -40}) EXPECT_EQ(EncodeInputPort(DecodeInputPort(n, 4), 4), n);
    EXPECT_EQ(DecodeInputPort(-2, 4), 4);
    EXPECT_EQ(EncodeInputPort(-9, 4), -1);
}
