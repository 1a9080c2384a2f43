// The key and time offset fields' texts and steps, figured by hand from a 4/4 meter: a quarter
// note is 960 internal ticks whatever the display timebase, and every small time step shows as one
// display tick, also at timebases that do not divide 960.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/views/strips/controls/TVOffsetSteps.h"
#include "model/MeterMap.h"
#include "model/TimeServer.h"
#include "platform/win/Text.h"

namespace {

class OffsetSteps : public ::testing::Test {
protected:
    void SetUp() override {
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        map = CreateMeterMap(server);
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        DestroyMeterMap(map);
        server->Release();
    }
    void Timebase(LONG ppq) { ASSERT_EQ(server->SetTimebase(ppq), S_OK); }
    std::string Text(LONG offset) { return Utf16ToUtf8(FormatTimeOffset(offset, *map).GetString()); }

    CTimeServer* server = nullptr;
    CMeterMap* map = nullptr;
};

TEST(KeyOffsetSteps, StepsByOneOrAnOctaveAndStopsAtTheEnds) {
    const struct {
        LONG offset;
        BOOL up, big;
        LONG expected;
    } cases[] = {{0, TRUE, FALSE, 1},     {0, FALSE, FALSE, -1},   {5, TRUE, TRUE, 17},     {5, FALSE, TRUE, -7},
                 {120, TRUE, TRUE, 127},  {127, TRUE, FALSE, 127}, {-120, FALSE, TRUE, -127}, {-127, FALSE, FALSE, -127}};
    for (const auto& c : cases)
        EXPECT_EQ(StepKeyOffset(c.offset, c.up, c.big), c.expected) << c.offset << " " << c.up << c.big;
}

TEST_F(OffsetSteps, BelowAQuarterNoteTicksFromThereADuration) {
    Timebase(480);
    const struct {
        LONG offset;
        const char* text;
    } cases[] = {{0, "0"},         {959, "479"},       {-960, "-480"},     {-1, "0"},
                 {960, "0:1:000"}, {3840, "1:0:000"}, {4800 + 2, "1:1:001"}, {INT32_MIN, "-1073741824"}};
    for (const auto& c : cases) EXPECT_EQ(Text(c.offset), c.text) << c.offset;
}

TEST_F(OffsetSteps, EverySmallStepShowsOneDisplayTick) {
    for (LONG ppq : {960, 480, 72, 144, 168, 216, 48}) {
        SCOPED_TRACE(ppq);
        Timebase(ppq);
        LONG offset = 0;
        for (int i = 1; i <= 3; ++i) {
            offset = StepTimeOffset(offset, TRUE, FALSE, *map);
            EXPECT_EQ(Text(offset), std::to_string(i));
        }
        for (int i = 2; i >= -3; --i) {
            offset = StepTimeOffset(offset, FALSE, FALSE, *map);
            EXPECT_EQ(Text(offset), std::to_string(i));
        }
    }
    Timebase(960);
    EXPECT_EQ(StepTimeOffset(0, TRUE, FALSE, *map), 1);
    Timebase(480);
    EXPECT_EQ(StepTimeOffset(0, TRUE, FALSE, *map), 2);
}

TEST_F(OffsetSteps, BigStepsAreTenTicksNearTheStartElseBeats) {
    Timebase(960);
    const struct {
        LONG offset;
        BOOL up;
        LONG expected;
    } cases[] = {
        {0, TRUE, 10},        {949, TRUE, 959},      // ten ticks while below one beat
        {950, TRUE, 960},     {1000, TRUE, 1920},    // else the next beat
        {1919, FALSE, 1909},  {1000, FALSE, 990},    // ten ticks down while below two beats
        {1920, FALSE, 960},   {2000, FALSE, 1920},   // else the beat's start, or the one before
        {-5, FALSE, -15},
    };
    for (const auto& c : cases) EXPECT_EQ(StepTimeOffset(c.offset, c.up, TRUE, *map), c.expected) << c.offset;
}

TEST_F(OffsetSteps, StepsAreHeldAtTheThirtyTwoBitEnds) {
    for (LONG ppq : {960, 72}) {
        Timebase(ppq);
        EXPECT_EQ(StepTimeOffset(INT32_MIN, FALSE, FALSE, *map), INT32_MIN) << ppq;
        EXPECT_EQ(StepTimeOffset(INT32_MIN, FALSE, TRUE, *map), INT32_MIN) << ppq;
        EXPECT_EQ(StepTimeOffset(INT32_MAX, TRUE, FALSE, *map), INT32_MAX) << ppq;
        EXPECT_EQ(StepTimeOffset(INT32_MAX, TRUE, TRUE, *map), INT32_MAX) << ppq;
    }
}

}  // namespace
