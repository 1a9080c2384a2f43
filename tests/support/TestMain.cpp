// Test entry point: settings go to a private temporary folder and devices to the stand-ins,
// so no test touches the user's configuration, sound card or display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
    talvotest::TempDir home;
    setenv("TALVO_HOME", home.path().c_str(), 1);
    setenv("TALVO_DISPLAY", "headless", 1);
    setenv("TALVO_AUDIO", "virtual", 1);
    setenv("TALVO_MIDI", "virtual", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
