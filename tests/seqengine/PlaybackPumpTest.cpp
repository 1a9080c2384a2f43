// The playback pump over a real project: what reaches the play block, in which order, with
// which bytes, and how windows, loops and full blocks follow each other.
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

// The first block sets the core's tempo and meter itself; later blocks carry the notes of their
// window only, each once, on the track's output with its display index.
TEST_F(PumpTest, FirstBlockSetsTempoAndMeterAndWindowsFollowEachOther) {
    CStream* c = NewClip(0, 2);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 4; ++i) c->AppendEvent(Note(480 * i, 60 + i, 100, 240));
    EXPECT_EQ(Pump(0, 960, true), (std::vector<std::string>{"0 k1 643C90 o102 x240 t0", "480 k1 643D90 o102 x240 t0"}));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"ppq 960", "tempo 10000", "offset 0", "beats 4", "clocks 24"}));
    EXPECT_EQ(Pump(960, 1920), (std::vector<std::string>{"960 k1 643E90 o102 x240 t0", "1440 k1 643F90 o102 x240 t0"}));
    EXPECT_TRUE(Pump(1920, 2880).empty());
    EXPECT_EQ(pump->GetPumpPosition(), 2880);
}

}  // namespace
}  // namespace pumptest
