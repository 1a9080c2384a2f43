// The tempos Extract Timing makes of pulse positions: one pulse a resolution note, entries a
// resolution note apart in any meter, only where the tenths of a BPM change, none for gaps below
// the spacing, and a refusal outside 8 to 1000 BPM.
#include <gtest/gtest.h>

#include <vector>

#include "app/documents/AudioProcessCommands.h"

namespace {

std::vector<std::pair<LONG, LONG>> TimingOf(std::vector<LONG> pulses, LONG resolution, LONG pow2, LONG spacing = 0,
                                            LONG start = 0) {
    std::vector<TimingTempo> out;
    EXPECT_TRUE(ExtractTimingTempos(std::move(pulses), 44100, resolution, pow2, spacing, start, &out));
    std::vector<std::pair<LONG, LONG>> pairs;
    for (const TimingTempo& t : out) pairs.emplace_back(t.tick, t.tempo);
    return pairs;
}

TEST(ExtractTiming, TemposFromPulses) {
    using P = std::vector<std::pair<LONG, LONG>>;
    // 0.5 s apart: quarters at 120 BPM, one entry however many pulses, unsorted input too.
    EXPECT_EQ(TimingOf({22050, 0, 44100, 66150}, 4, 4, 0, 1920), (P{{1920, 12000}}));
    // The same pulses as eighths: 60 BPM; a change comes 480 ticks on per pulse, not 240.
    EXPECT_EQ(TimingOf({0, 22050, 44100, 55125}, 8, 4), (P{{0, 6000}, {960, 12000}}));
    // In 6/8 (an eighth beat) the tempo counts eighths; the entries still step by the pulse.
    EXPECT_EQ(TimingOf({0, 22050, 33075}, 4, 8), (P{{0, 24000}, {960, 48000}}));
    // A change below a tenth of a BPM makes no entry; a gap below the spacing counts for nothing
    // but its place.
    EXPECT_EQ(TimingOf({0, 22050, 44091}, 4, 4), (P{{0, 12000}}));
    EXPECT_EQ(TimingOf({0, 100, 22150}, 4, 4, 200), (P{{960, 12000}}));
    // Fewer than two pulses: nothing.
    EXPECT_TRUE(TimingOf({5}, 4, 4).empty());
    std::vector<TimingTempo> out;
    EXPECT_FALSE(ExtractTimingTempos({0, 441000}, 44100, 4, 4, 0, 0, &out)) << "6 BPM";
    EXPECT_FALSE(ExtractTimingTempos({0, 2000}, 44100, 4, 4, 0, 0, &out)) << "1323 BPM";
    EXPECT_FALSE(ExtractTimingTempos({0, 22050}, 44100, 0, 4, 0, 0, &out)) << "no resolution";
}

}  // namespace
