// Onsets of a clip's resident audio, on click tracks made with sox, against the places the clicks
// were built at and against aubioonset's onsets of the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/dxframework/offline/ClipTransients.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/Onsets.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

using talvotest::RunTool;

void SoxRun(const std::string& args) {
    const auto run = RunTool("sox " + args + " 2>&1");
    ASSERT_TRUE(run.Ok()) << args << "\n" << run.out;
}

struct Found {
    std::vector<long> positions;
    std::vector<float> strengths;
    HRESULT result = E_FAIL;
};

class TransientTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
    }
    // Eight hits of a 1 kHz tone every 0.5 s (120 beats a minute) at 48 kHz, each dying away
    // over 0.2 s, the first at frame 0.
    std::string Clicks(const std::string& format, const std::string& name) {
        const std::string out = dir.file(name + ".wav");
        SoxRun("-D -n -r 48000 " + format + " '" + out + "' synth 0.2 sine 1000 vol 0.8 fade q 0 0.2 0.2 pad 0 0.3 repeat 7");
        return out;
    }
    static Found Detect(const CAudClip& clip) {
        Found f;
        FWArray<long> positions(16), strengths(16);
        f.result = DetectClipTransients(clip, &positions, &strengths, nullptr);
        EXPECT_EQ(positions.GetCount(), strengths.GetCount());
        for (int i = 0; i < positions.GetCount(); ++i) {
            f.positions.push_back(positions.GetAt(i));
            f.strengths.push_back(TransientStrengthAt(strengths, i));
        }
        return f;
    }
    // A clip over the file whose first segment starts at fileStart, with [first, end) of the file
    // resident.
    CAudClip* ResidentClip(const std::string& path, LONG fileStart, LONG first, LONG end) {
        CAudClip* clip = ClipOver(path);
        if (!clip) return nullptr;
        CAudSegment* s = clip->GetSegment(0);
        s->fileStart = fileStart;
        s->length -= fileStart;
        EXPECT_TRUE(s->fileRef->PreloadRange(first, end)) << std::hex << PeekLastEngineErrorWord();
        return clip;
    }
};

// Every hit is found within 5 ms (240 frames) of where sox put it, in every format the resident
// memory holds (16-bit integers, or floats for 24-bit, 32-bit integer and float files); the
// strengths are finite and within 0 to 100. The spacing agrees with aubioonset's within 5 ms.
TEST_F(TransientTest, AClickTracksTransientsLieWithinFiveMillisecondsOfTheClicks) {
    TALVO_REQUIRE_COMMAND("aubioonset");
    const char* formats[] = {"-b 16 -c 1", "-b 16 -c 2", "-b 24 -c 2", "-b 32 -e floating-point -c 1",
                             "-b 32 -e signed-integer -c 1"};
    int index = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string path = Clicks(format, "c" + std::to_string(index++));
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->GetLength(), 8 * 24000);
        ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
        const Found f = Detect(*clip);
        ASSERT_EQ(f.result, S_OK);
        ASSERT_EQ(f.positions.size(), 8u) << ::testing::PrintToString(f.positions);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(f.positions[k], long(24000 * k), 240) << "hit " << k;
            EXPECT_TRUE(std::isfinite(f.strengths[k])) << k;
            EXPECT_GT(f.strengths[k], 0.0f) << k;
            EXPECT_LE(f.strengths[k], 100.0f) << k;
        }
        const std::vector<double> onsets = talvotest::OnsetsOf("'" + path + "'");
        ASSERT_EQ(onsets.size(), 8u) << ::testing::PrintToString(onsets);
        for (size_t k = 2; k < 8; ++k)
            EXPECT_NEAR(double(f.positions[k] - f.positions[k - 1]) / 48000.0, onsets[k] - onsets[k - 1], 0.005) << k;
    }
}

// Short bursts over exact silence, and plucked notes at uneven spacing: every hit is found within
// 5 ms (220 frames) of where sox put it, with no marker besides, and every onset aubioonset reports
// lies within 5 ms of a marker. A 5 ms click holds the ratio flat while it crosses the short
// window, which once put most of its markers a window (about 90 ms) early.
TEST_F(TransientTest, BurstsAndPlucksAreFoundWhereTheyStart) {
    TALVO_REQUIRE_COMMAND("aubioonset");
    struct Case {
        const char* name;
        const char* format;
        std::vector<std::string> hits;  // sox effects of each piece, the pieces played one after another
        std::vector<double> at;         // seconds of each hit
    };
    const std::string pluck = "pluck A2 vol 0.7";
    // -D: undithered, so the silence between clicks stays exact in 16 bits too.
    const Case cases[] = {
        {"clicks", "", {"synth 0.005 square 1000 pad 0 0.495 repeat 7"}, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}},
        {"clicks16", "-D -b 16", {"synth 0.005 square 1000 pad 0 0.495 repeat 7"}, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}},
        {"plucks",
         "-b 16",
         {"synth 0.3 " + pluck, "synth 0.45 " + pluck, "synth 0.2 " + pluck, "synth 0.6 " + pluck,
          "synth 0.35 " + pluck, "synth 0.5 " + pluck},
         {0, 0.3, 0.75, 0.95, 1.55, 1.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".wav");
        std::string join;
        for (size_t k = 0; k < c.hits.size(); ++k) {
            const std::string piece = dir.file(std::string(c.name) + std::to_string(k) + ".wav");
            SoxRun(std::string("-R -n -r 44100 -c 1 ") + c.format + " '" + piece + "' " + c.hits[k]);
            join += "'" + piece + "' ";
        }
        SoxRun(join + "'" + path + "'");
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
        const Found f = Detect(*clip);
        ASSERT_EQ(f.result, S_OK);
        ASSERT_EQ(f.positions.size(), c.at.size()) << ::testing::PrintToString(f.positions);
        for (size_t k = 0; k < c.at.size(); ++k) {
            EXPECT_NEAR(f.positions[k], std::lround(c.at[k] * 44100), 220) << "hit " << k;
            EXPECT_GT(f.strengths[k], 0.0f) << k;
            EXPECT_LE(f.strengths[k], 100.0f) << k;
        }
        const std::vector<double> onsets = talvotest::OnsetsOf("'" + path + "'");
        ASSERT_FALSE(onsets.empty());
        for (double t : onsets) {
            long nearest = f.positions[0];
            for (long p : f.positions)
                if (std::abs(double(p) / 44100 - t) < std::abs(double(nearest) / 44100 - t)) nearest = p;
            EXPECT_NEAR(double(nearest) / 44100, t, 0.005) << "aubioonset's onset at " << t;
        }
    }
}

// Audio that never rises clearly above what went before (a quiet tone dying away) commits the
// pending marker at 0 once, before any onset was seen: strength 0, not minus infinity.
TEST_F(TransientTest, TheMarkerCommittedBeforeAnyOnsetHasStrengthZero) {
    const std::string path = dir.file("quiet.wav");
    SoxRun("-n -r 48000 -b 16 -c 1 '" + path + "' synth 2 sine 440 vol 0.002 fade q 0 2 2");
    std::unique_ptr<CAudClip> clip(ClipOver(path));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
    const Found f = Detect(*clip);
    ASSERT_EQ(f.result, S_OK);
    ASSERT_EQ(f.positions.size(), 1u) << ::testing::PrintToString(f.positions);
    EXPECT_EQ(f.positions[0], 0);
    EXPECT_EQ(f.strengths[0], 0.0f);
}

// Positions count from the segment's start, and only resident frames are read: a block that ends
// before the segment does ends the analysis there. Without resident audio, or without a file,
// nothing is found and the lists are left as they were.
TEST_F(TransientTest, OnlyTheResidentFramesOfTheFirstSegmentAreRead) {
    const std::string path = Clicks("-b 16 -c 2", "part");
    {
        // The segment from frame 12000, resident to 100000: hits at 24000, 48000 and 72000 of the
        // file lie at 12000, 36000 and 60000 of the segment; the one at 96000 of the file has not
        // died away when the block ends, so it is never committed.
        std::unique_ptr<CAudClip> clip(ResidentClip(path, 12000, 0, 100000));
        ASSERT_TRUE(clip);
        const Found f = Detect(*clip);
        ASSERT_EQ(f.result, S_OK);
        ASSERT_EQ(f.positions.size(), 3u) << ::testing::PrintToString(f.positions);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(f.positions[k], long(12000 + 24000 * k), 240) << k;
    }
    {
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        ASSERT_TRUE(clip);
        FWArray<long> positions(4), strengths(4);
        positions.InsertAt(0, 7);
        strengths.InsertAt(0, 7);
        EXPECT_EQ(DetectClipTransients(*clip, &positions, &strengths, nullptr), S_FALSE);
        // The lists are appended to, never emptied.
        ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
        EXPECT_EQ(DetectClipTransients(*clip, &positions, &strengths, nullptr), S_OK);
        ASSERT_EQ(positions.GetCount(), 9);
        EXPECT_EQ(positions.GetAt(0), 7);
    }
    {
        std::unique_ptr<CAudClip> silent(CreateAudClip());
        ASSERT_TRUE(silent->InsertSilence(0, 48000));
        const Found f = Detect(*silent);
        EXPECT_EQ(f.result, S_FALSE);
        EXPECT_TRUE(f.positions.empty());
    }
}

// A rate that gives no frames for the 50 ms window is refused, not divided by (the file layer
// already refuses a rate of 0).
TEST_F(TransientTest, ARateTooLowForTheWindowIsRefused) {
    for (DWORD rate : {10u, 19u}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.file("r" + std::to_string(rate) + ".wav");
        SoxRun("-n -r 8000 -b 16 -c 1 '" + path + "' synth 1 sine 440");
        {
            // sox writes the 16-byte format at offset 20: the rate at 24, bytes a second at 28.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            const DWORD bytes = rate * 2;
            f.seekp(24);
            f.write(reinterpret_cast<const char*>(&rate), 4);
            f.write(reinterpret_cast<const char*>(&bytes), 4);
        }
        doc.rate = 0;
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
        SetLastEngineErrorWord(S_OK);
        const Found f = Detect(*clip);
        EXPECT_EQ(f.result, E_INVALIDARG);
        EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
        EXPECT_TRUE(f.positions.empty());
    }
}

}  // namespace
