// A video player over one clip of an ffmpeg-made file, outside any engine (the surroundings of
// VideoPlayerEnvironment.h), and what its renderer showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/video/VideoPlayerEnvironment.h"
#include "video/VideoClip.h"
#include "video/VideoGraph.h"
#include "video/VideoPlayer.h"

namespace videotest {

// testsrc at 25 fps, 320 x 240, a key frame every 5 frames.
inline std::string MakeClipFile(const talvotest::TempDir& dir, const std::string& name, int seconds,
                                const std::string& extra = "") {
    const std::string file = dir.file(name);
    EXPECT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=" +
                                   std::to_string(seconds) + " " + extra + " -c:v mpeg4 -g 5 -q:v 5 '" + file + "'")
                    .Ok());
    return file;
}

}  // namespace videotest
