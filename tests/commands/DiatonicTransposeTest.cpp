// Transposing by scale steps of a key signature, against pitches worked out by hand: the result
// takes the key's accidentals and is folded into 0..127 by whole octaves.
#include <gtest/gtest.h>

#include "commands/midi/MidiEventCommands.h"

namespace {

TEST(DiatonicTranspose, StepsOfTheKeyGiveTheKeysPitches) {
    struct Case {
        LONG pitch, key, steps, expected;
    } cases[] = {
        {60, 0, 2, 64},    // C up two steps in C major: E
        {62, 0, -1, 60},   // D down one: C
        {60, 0, -1, 59},   // C down one: B below
        {64, 1, 1, 66},    // E up one in G major: F sharp
        {66, 1, 1, 67},    // F sharp up one: G
        {58, -1, 1, 60},   // B flat up one in F major: C
        {69, -1, 1, 70},   // A up one: B flat
        {60, 0, 7, 72},    // seven steps: the octave
        {60, 0, -14, 36},  // two octaves down
        {127, 0, 1, 117},  // A above G9 folds to A8
        {0, 0, -1, 11},    // B below C0 folds to B0
        {0, 0, -2, 9},     // A below that: A0
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiatonicTransposePitch(c.pitch, 0, c.key, c.steps), c.expected)
            << c.pitch << " in key " << c.key << " by " << c.steps;
}

}  // namespace
