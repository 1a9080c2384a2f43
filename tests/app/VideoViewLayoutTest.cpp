// The video view's placement of the picture by sizing mode and its seek target for a now time,
// against figures worked out by hand: integer zoom of 640 x 480 shrinks to a third in 300 x 300
// and doubles in 1300 x 1000, keep-aspect of 720 x 576 in 800 x 500 gives 625 x 500; a now time
// on a frame's start seeks to that frame's middle, one a hundredth of a frame before the next
// frame's start to the next frame's middle.
#include <gtest/gtest.h>

#include "app/views/VideoView.h"

namespace {

TEST(VideoViewLayout, EachSizingModeGivesTheWindowItsSize) {
    const struct {
        int mode;
        LONG w, h;
        int cx, cy;
        LONG width, height;
    } cases[] = {
        {CVideoView::kNativeSize, 320, 240, 100, 100, 320, 240},
        {CVideoView::kStretch, 320, 240, 500, 120, 500, 120},
        {CVideoView::kStretch, 320, 240, -5, 120, 0, 120},
        {CVideoView::kKeepAspect, 720, 576, 800, 500, 625, 500},
        {CVideoView::kKeepAspect, 720, 576, 400, 900, 400, 320},
        {CVideoView::kIntegerZoom, 640, 480, 300, 300, 213, 160},
        {CVideoView::kIntegerZoom, 640, 480, 1300, 1000, 1280, 960},
        {CVideoView::kIntegerZoom, 640, 480, 640, 480, 640, 480},
        {CVideoView::kIntegerZoom, 640, 480, 0, 300, 0, 0},
    };
    for (const auto& c : cases) {
        LONG width = -1, height = -1;
        ASSERT_TRUE(CVideoView::SizeForMode(c.mode, c.w, c.h, c.cx, c.cy, &width, &height)) << c.mode;
        EXPECT_EQ(width, c.width) << c.mode << " " << c.cx << "x" << c.cy;
        EXPECT_EQ(height, c.height) << c.mode << " " << c.cx << "x" << c.cy;
    }
    LONG width = 7, height = 7;
    EXPECT_FALSE(CVideoView::SizeForMode(CVideoView::kFullScreen, 320, 240, 100, 100, &width, &height));
    EXPECT_FALSE(CVideoView::SizeForMode(CVideoView::kKeepAspect, 0, 240, 100, 100, &width, &height));
    EXPECT_EQ(width, 7) << "a mode that places nothing leaves the size";
}

TEST(VideoViewLayout, TheNowTimeSeeksToTheMiddleOfItsFrame) {
    LONGLONG target = 0;
    // 25 fps: frames of 400,000 units, their middles 200,000 in.
    ASSERT_TRUE(CVideoView::FrameSeekTarget(2.0, 25.0, &target));
    EXPECT_EQ(target, 20200000);
    ASSERT_TRUE(CVideoView::FrameSeekTarget(2.03, 25.0, &target));
    EXPECT_EQ(target, 20200000) << "within the frame that starts at 2.0 s";
    // Within a hundredth of a frame of the next frame's start: that next frame.
    ASSERT_TRUE(CVideoView::FrameSeekTarget(2.04 - 0.0003, 25.0, &target));
    EXPECT_EQ(target, 20600000);
    ASSERT_TRUE(CVideoView::FrameSeekTarget(0.0, 30.0, &target));
    EXPECT_EQ(target, 166666);
    EXPECT_FALSE(CVideoView::FrameSeekTarget(1.0, 0.0, &target));
    EXPECT_FALSE(CVideoView::FrameSeekTarget(1.0, -25.0, &target));
}

// The frame-number read-out: the graph's frame within the video, and past its end a count at the
// video's average rate (250 frames in 10 s: 12 s is frame 300); no video counts 0.
TEST(VideoViewLayout, TheFrameReadoutCountsOnPastTheEndAtTheAverageRate) {
    const LONGLONG second = 10000000;
    const LONGLONG at100 = 100;
    const struct {
        LONGLONG t, length;
        LONG frames;
        const LONGLONG* position;
        LONGLONG shown;
    } cases[] = {
        {4 * second, 10 * second, 250, &at100, 100},
        {4 * second, 10 * second, 250, nullptr, 0},
        {10 * second, 10 * second, 250, &at100, 100},
        {12 * second, 10 * second, 250, &at100, 300},
        {12 * second, 0, 250, &at100, 0},
        // Hours past the end of a long film do not overflow the product.
        {LONGLONG(100000) * 3600 * second, 3600 * second, 90000, nullptr, LONGLONG(90000) * 100000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVideoView::ReadoutFrameNumber(c.t, c.length, c.frames, c.position), c.shown) << c.t << " " << c.length;
}

}  // namespace
