// The clips view's peak buffer: its bound (twice the screen width, never written past whatever the
// zoom), the choice between the overview and the samples, every call recomputed, and its entries
// against sox's statistics of the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/PeakBuffer.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RequireTool.h"

namespace peak_buffer_test {

using filereftest::TestFormat;

class PeakBufferTest : public cliptest::ClipFileTest {
protected:
    // Mono 16-bit entries: (minimum, maximum) as 32-bit values, the sample in the upper half.
    static double Max16(const LONG* peaks, LONG entry) { return double(peaks[2 * entry + 1]) / 2147483648.0; }
    static double Min16(const LONG* peaks, LONG entry) { return double(peaks[2 * entry]) / 2147483648.0; }
    double Sox(const std::string& path, LONG from, LONG to, const char* label) {
        const std::string stat = wavetest::RunTool("sox '" + path + "' -n trim " + std::to_string(from) + "s =" +
                                                   std::to_string(to) + "s stat 2>&1");
        const size_t at = stat.find(label);
        return at == std::string::npos ? 99.0 : std::stod(stat.substr(at + std::strlen(label)));
    }
};

TEST_F(PeakBufferTest, AllocationIsOnceAndRequestsAreBoundedByTwiceTheWidth) {
    CPeakBuffer buffer;
    EXPECT_EQ(buffer.GetPeaks(nullptr, 0, 10, 1.0, 1, nullptr), nullptr);
    EXPECT_FALSE(buffer.Allocate(0));
    ASSERT_TRUE(buffer.Allocate(16));
    EXPECT_EQ(buffer.GetCapacity(), 16 * 8 + 8);
    // A second allocation keeps the first buffer.
    EXPECT_FALSE(buffer.Allocate(64));
    EXPECT_EQ(buffer.GetWidth(), 16);
    const std::string path = MakeWave("tone.wav", TestFormat(1, 16, false, 8000), 40000);
    CAudClip* clip = ClipOver(path);
    ASSERT_NE(clip, nullptr);
    // 32 pixels are served at any zoom, 33 are not; every case fits the buffer (the sanitizer
    // sees a write past it).
    for (double zoom : {0.25, 0.5, 1.0, 4.0}) {
        SCOPED_TRACE(zoom);
        BOOL building = FALSE;
        const LONG* direct = buffer.GetPeaks(clip, 0, 40000, zoom, 32, &building);
        EXPECT_TRUE(direct || building);
        EXPECT_EQ(buffer.GetPeaks(clip, 0, 40000, zoom, 33, &building), nullptr);
        EXPECT_FALSE(building);
    }
    EXPECT_EQ(buffer.GetPeaks(clip, 10, 10, 0.5, 4, nullptr), nullptr);
    EXPECT_EQ(buffer.GetPeaks(clip, 0, 40001, 0.5, 4, nullptr), nullptr);
    buffer.Free();
    EXPECT_EQ(buffer.GetPeaks(clip, 0, 100, 0.5, 4, nullptr), nullptr);
    EXPECT_TRUE(buffer.Allocate(8));
    delete clip;
}

TEST_F(PeakBufferTest, DirectAndOverviewPeaksAgreeWithSox) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is needed");
    const std::string path = MakeWave("tone.wav", TestFormat(1, 16, false, 8000), 40000);
    CAudClip* clip = ClipOver(path);
    ASSERT_NE(clip, nullptr);
    CPeakBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(40));
    ASSERT_EQ(CPeakBuffer::GetEntryBytes(clip), 8);
    // Below zoom 1 the samples are read even with 1000 of them a pixel.
    BOOL building = TRUE;
    const LONG* peaks = buffer.GetPeaks(clip, 2000, 42000 - 2000, 0.5, 38, &building);
    ASSERT_NE(peaks, nullptr);
    EXPECT_FALSE(building);
    std::vector<LONG> direct(peaks, peaks + 2 * 38);
    for (LONG k : {0L, 17L, 37L}) {
        SCOPED_TRACE(k);
        const LONG from = 2000 + k * 1000, to = from + 1000;
        EXPECT_NEAR(Max16(peaks, k), Sox(path, from, to, "Maximum amplitude:"), 1.0 / 32768);
        EXPECT_NEAR(Min16(peaks, k), Sox(path, from, to, "Minimum amplitude:"), 1.0 / 32768);
    }
    // At zoom 1 the overview serves, once it is built; its extremes over the range are sox's.
    peaks = buffer.GetPeaks(clip, 2000, 40000, 1.0, 38, &building);
    if (!peaks) {
        EXPECT_TRUE(building);
        ASSERT_EQ(WaitBuilt(clip->GetSegment(0)->fileRef), S_OK);
        peaks = buffer.GetPeaks(clip, 2000, 40000, 1.0, 38, &building);
    }
    ASSERT_NE(peaks, nullptr);
    EXPECT_FALSE(building);
    double top = -2, bottom = 2, directTop = -2, directBottom = 2;
    for (LONG k = 0; k < 38; ++k) {
        top = std::max(top, Max16(peaks, k));
        bottom = std::min(bottom, Min16(peaks, k));
        directTop = std::max(directTop, Max16(direct.data(), k));
        directBottom = std::min(directBottom, Min16(direct.data(), k));
    }
    EXPECT_NEAR(top, Sox(path, 2000, 40000, "Maximum amplitude:"), 1.0 / 32768);
    EXPECT_NEAR(bottom, Sox(path, 2000, 40000, "Minimum amplitude:"), 1.0 / 32768);
    EXPECT_DOUBLE_EQ(top, directTop);
    EXPECT_DOUBLE_EQ(bottom, directBottom);
    delete clip;
}

TEST_F(PeakBufferTest, FewerSamplesThanPixelsShowEachSampleAndNoStaleEntries) {
    const std::string path = MakeWave("tone.wav", TestFormat(1, 16, false, 8000), 40000);
    CAudClip* clip = ClipOver(path);
    ASSERT_NE(clip, nullptr);
    CPeakBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16));
    std::vector<SHORT> frames(5);
    ASSERT_TRUE(clip->ReadFrames16(300, 305, frames.data()));
    // Five samples over 20 pixels, at zoom 4: each pixel shows the sample it lies on.
    const LONG* peaks = buffer.GetPeaks(clip, 300, 305, 4.0, 20, nullptr);
    ASSERT_NE(peaks, nullptr);
    for (LONG p = 0; p < 20; ++p) {
        const LONG want = LONG(frames[size_t(p * 5 / 20)]) * 65536;
        EXPECT_EQ(peaks[2 * p], want) << p;
        EXPECT_EQ(peaks[2 * p + 1], want) << p;
    }
    // Another range refills the buffer: nothing of the last request is left.
    ASSERT_TRUE(clip->ReadFrames16(9000, 9002, frames.data()));
    peaks = buffer.GetPeaks(clip, 9000, 9002, 4.0, 2, nullptr);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(peaks[0], LONG(frames[0]) * 65536);
    EXPECT_EQ(peaks[3], LONG(frames[1]) * 65536);
    delete clip;
}

}  // namespace peak_buffer_test
