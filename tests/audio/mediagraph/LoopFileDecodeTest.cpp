// The loop-file import's fallback with the decoding import given: a loop file the clip import
// cannot read (FLAC, which ffmpeg made from a sox WAV) is decoded into a new wave file in the
// project folder and comes back as a whole loop of its length, held in memory, its frames the
// source's bit for bit (numpy). Without the decoding import the same file gives no clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "audio/clips/AudClip.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/tracks/LoopFileImport.h"
#include "tests/audio/mediagraph/MediaGraphFixture.h"

namespace {

using mediagraphtest::Compare;
using mediagraphtest::N;
using mediagraphtest::W;
using talvotest::RunTool;

class LoopFileDecode : public mediagraphtest::MediaGraphTest {};

TEST_F(LoopFileDecode, AFileTheClipImportCannotReadIsDecodedIntoAWholeLoopHeldInMemory) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import numpy'"), "python3-numpy missing");
    constexpr LONG kFrames = 22050;
    const std::string source = dir.file("beat.wav"), flac = dir.file("beat.flac");
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 24 " + source + " synth 0.5 sine 300 sine 450 gain -6").Ok());
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -i " + source + " -c:a flac " + flac).Ok());
    for (bool decoding : {false, true}) {
        SCOPED_TRACE(decoding ? "with the decoding import" : "without it");
        LoopFileImportServices loops;
        loops.fileSys = &fs;
        loops.names = &namer;
        loops.table = table.get();
        loops.document = &doc;
        loops.rate = 44100;
        loops.decoded = decoding ? &services : nullptr;
        CLoopFileImport import(loops);
        std::unique_ptr<CAudClip> clip(import.LoadLoopFile(W(flac).c_str()));
        if (!decoding) {
            EXPECT_EQ(clip, nullptr);
            EXPECT_TRUE(ProjectFiles().empty()) << "nothing left behind";
            continue;
        }
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetLength(), kFrames);
        EXPECT_EQ(clip->GetChannelCount(), 2);
        EXPECT_TRUE(clip->GetLoopEnabled());
        EXPECT_TRUE(clip->IsLoopClip());
        EXPECT_EQ(clip->GetLoopSourceLength(), kFrames);
        ASSERT_NE(clip->GetSegment(0), nullptr);
        CFileRef* ref = clip->GetSegment(0)->fileRef;
        ASSERT_NE(ref, nullptr);
        EXPECT_TRUE(ref->IsRangePreloaded(0, kFrames));
        const std::string got = clip->GetSegmentFilePath(0) ? N(clip->GetSegmentFilePath(0)) : std::string();
        EXPECT_EQ(std::filesystem::path(got).parent_path(), std::filesystem::path(out));
        const auto w = Compare(script, "raw", source, got);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[0], "same");
        EXPECT_EQ(w[2], std::to_string(kFrames));
    }
}

}  // namespace
