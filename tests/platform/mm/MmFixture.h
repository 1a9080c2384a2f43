// Virtual clock on and the default virtual MIDI devices for each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/mm/VirtualMidi.h"
#include "platform/win/Time.h"
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

class MmTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        EXPECT_TRUE(TalvoMmWaitIdle());
        TalvoClockUseVirtual(false);
    }
};
