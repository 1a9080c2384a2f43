// Take numbers of recorded clips on one track: clips that overlap those before them count up,
// one wholly before or after them starts again at 0.
#include <gtest/gtest.h>

#include <vector>

#include "model/SeqAudioLink.h"

namespace {

TEST(RecordedTakeNumbers, OverlappingClipsCountUpAndOneOutsideStartsAgain) {
    struct Clip {
        LONGLONG start, end;
        LONG take;
    };
    const struct {
        const char* name;
        std::vector<Clip> clips;
    } cases[] = {
        {"second inside the first, third after both", {{0, 1000, 0}, {500, 1500, 1}, {2000, 3000, 0}}},
        {"three loop passes at one place", {{0, 44100, 0}, {0, 44100, 1}, {0, 44100, 2}}},
        {"one wholly before the span", {{1000, 2000, 0}, {1500, 2500, 1}, {0, 500, 0}}},
        {"touching the span's ends overlaps nothing", {{1000, 2000, 0}, {2000, 2500, 0}, {0, 1000, 0}}},
        {"the span grows with each clip", {{0, 1000, 0}, {3000, 4000, 0}, {900, 3100, 1}}},
    };
    for (const auto& c : cases) {
        CRecordedTakeNumbers numbers;
        for (const Clip& clip : c.clips) EXPECT_EQ(numbers.Next(clip.start, clip.end), clip.take) << c.name;
    }
}

}  // namespace
