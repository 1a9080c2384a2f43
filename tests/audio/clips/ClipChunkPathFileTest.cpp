// A clip chunk in a file of its own: a committed save loads back, an uncommitted or failed one
// leaves the file that was there as it was, and a pass is one open at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/clips/ClipChunkPathFile.h"
#include "tests/audio/clips/ClipFixture.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class ClipChunkPathFileTest : public cliptest::ClipFileTest {};

TEST_F(ClipChunkPathFileTest, CommittedSavesLoadAndOthersLeaveTheOldFile) {
    const std::string wave = MakeWave("a.wav", TestFormat(1, 16, false, 8000), 300);
    const std::string path = dir.file("clips.chunk");
    CClipChunkArchive archive(*table);
    CAudClip* clip = ClipOver(wave, &archive);
    ASSERT_NE(clip, nullptr);
    {
        CClipChunkPathFile file;
        ASSERT_TRUE(file.Open(W(path).c_str(), TRUE));
        EXPECT_FALSE(file.Open(W(path).c_str(), FALSE)) << "one pass at a time";
        ASSERT_TRUE(archive.BeginCollect());
        ASSERT_TRUE(archive.Collect(clip->GetImp()));
        ASSERT_TRUE(archive.Save(&file));
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing replaces the path before the commit";
        ASSERT_TRUE(file.Commit());
        EXPECT_FALSE(file.IsOpen());
    }
    const std::vector<char> good = FileBytes(path);
    ASSERT_GT(good.size(), 12u);
    EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "aud1");

    // A save that is not committed, however far it got, goes.
    {
        CClipChunkPathFile file;
        ASSERT_TRUE(file.Open(W(path).c_str(), TRUE));
        ASSERT_TRUE(file.Write("aud1", 4));
    }
    EXPECT_EQ(FileBytes(path), good);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(std::count(left.begin(), left.end(), "clips.chunk.~new"), 0);

    CClipChunkPathFile file;
    EXPECT_FALSE(file.Open(W(dir.file("missing.chunk")).c_str(), FALSE));
    ASSERT_TRUE(file.Open(W(path).c_str(), FALSE));
    EXPECT_FALSE(file.Write("x", 1)) << "a load's file is read-only";
    EXPECT_FALSE(file.Commit());
    ASSERT_TRUE(archive.Load(&file, &doc));
    EXPECT_EQ(file.GetPosition(), file.GetSize());
    ASSERT_NE(archive.FindLoaded(1), nullptr);
    EXPECT_EQ(archive.FindLoaded(1)->GetLength(), 300);
    file.Close();
    EXPECT_EQ(FileBytes(path), good);
    delete clip;
}

}  // namespace
