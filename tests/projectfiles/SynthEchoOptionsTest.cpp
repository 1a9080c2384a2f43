/*
 * Points the sequencer settings at an INI file in a temporary folder and checks two options that
 * are read from it. Setting the echo option changes the value in memory and the file together,
 * while a rack value written straight to the file shows only after the next LoadSynthEchoOptions.
 */
#include "projectfiles/SynthEchoOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "model/SeqEngineSettings.h"
#include "tests/support/TempDir.h"

namespace {

class SynthEchoOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string ini = dir.file("REDOZO.INI");
        // Widens char by char, which is right only for an ASCII path.
        path.assign(ini.begin(), ini.end());
        SetSeqSettingsPath(path.c_str());
    }
    void TearDown() override {
        SetSeqSettingsPath(nullptr);
        // Must follow the path reset, or it would read this test's file again.
        LoadSynthEchoOptions();
    }
    std::string Text() {
        std::ifstream in(dir.file("REDOZO.INI"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    talvotest::TempDir dir;
    std::u16string path;
};

TEST_F(SynthEchoOptionsTest, BothAreOffWithoutTheKeysAndTheEchoIsWrittenAtOnce) {
    LoadSynthEchoOptions();
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 0);
    EXPECT_EQ(GetUseCritSectForRack(), 0);

    ASSERT_TRUE(SetEchoDxiInputToAllMidiTracks(1));
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 1);  // seen without a reload
    const std::string text = Text();
    EXPECT_NE(text.find("[Options]"), std::string::npos);
    EXPECT_NE(text.find("EchoDxiInputToAllMidiTracks=1"), std::string::npos) << text;

    // The rack option comes only from the file.
    ASSERT_TRUE(SetSeqOptionInt(u"UseCritSectForRack", 1));
    EXPECT_EQ(GetUseCritSectForRack(), 0);
    // Memory still holds 1 here, so the 0 read below proves that loading replaces the earlier
    // value.
    ASSERT_TRUE(SetSeqOptionInt(u"EchoDxiInputToAllMidiTracks", 0));
    LoadSynthEchoOptions();
    EXPECT_EQ(GetUseCritSectForRack(), 1);
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 0);
}

}  // namespace
