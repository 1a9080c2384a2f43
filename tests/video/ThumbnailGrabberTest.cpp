// Thumbnails of ffmpeg-made files: one grabber per file shared by its clips, times snapped to
// frames, pictures against ffmpeg's own scaled frame (PSNR), and one cache bound over
// all grabbers that still holds after a file closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/MediaDet.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "video/ThumbnailGrabber.h"

namespace {

// The cache bound the grabbers are given, as the engine settings would give it.
struct TestLimit final : IThumbnailCacheLimit {
    LONGLONG bytes = 0;
    LONGLONG CacheLimitBytes() override { return bytes; }
};
TestLimit limit;

class Thumbnails : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new talvotest::TempDir();
        const std::string src = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 ";
        video = dir->file("clip.mp4");
        other = dir->file("other.mkv");
        sound = dir->file("sound.wav");
        ok = talvotest::RunTool(src + "-c:v libx264 -pix_fmt yuv420p " + video).Ok() &&
             talvotest::RunTool(src + "-c:v mpeg4 " + other).Ok() &&
             talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=duration=1 " + sound).Ok();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("ffmpeg");
        ASSERT_TRUE(ok);
        // A bound of 0 unless a test sets one.
        limit.bytes = 0;
    }

    static std::u16string Wide(const std::string& s) { return AnsiToUtf16(s, CP_UTF8); }

    static talvotest::TempDir* dir;
    static std::string video, other, sound;
    static bool ok;
};
talvotest::TempDir* Thumbnails::dir = nullptr;
std::string Thumbnails::video, Thumbnails::other, Thumbnails::sound;
bool Thumbnails::ok = false;

struct Releaser {
    void operator()(CThumbnailGrabber* g) const { g->Release(); }
};
using Grabber = std::unique_ptr<CThumbnailGrabber, Releaser>;

Grabber Acquire(const std::u16string& path) {
    CThumbnailGrabber* g = nullptr;
    EXPECT_EQ(CThumbnailGrabber::Acquire(path.c_str(), &limit, &g), S_OK);
    return Grabber(g);
}

// Frame n of the file as ffmpeg scales it, bottom-up BGR rows without padding.
std::vector<unsigned char> FfmpegFrame(const std::string& file, int n, int cx, int cy) {
    const std::string out = talvotest::ToolOutput("ffmpeg -v error -i " + file + " -vf \"select=eq(n\\," +
                                                  std::to_string(n) + "),scale=" + std::to_string(cx) +
                                                  ":" + std::to_string(cy) + "\" -frames:v 1 -pix_fmt bgr24 -f rawvideo -");
    std::vector<unsigned char> rows(out.size());
    const size_t row = size_t(cx) * 3;
    if (out.size() != row * size_t(cy)) return {};
    for (int y = 0; y < cy; ++y) std::memcpy(&rows[size_t(cy - 1 - y) * row], &out[size_t(y) * row], row);
    return rows;
}

// PSNR of a 32-bit bottom-up DIB's colour bytes against BGR rows.
double Psnr(const void* bits, const std::vector<unsigned char>& bgr, int cx, int cy) {
    const auto* p = static_cast<const unsigned char*>(bits);
    double sum = 0.0;
    for (int i = 0; i < cx * cy; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(p[i * 4 + c]) - bgr[size_t(i) * 3 + size_t(c)];
            sum += d * d;
        }
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / (cx * cy * 3.0)));
}

TEST_F(Thumbnails, ClipsOfOneFileShareItsGrabberUntilTheLastLetsGo) {
    const std::u16string path = Wide(video);
    Grabber a = Acquire(path);
    Grabber b = Acquire(path);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(CThumbnailGrabber::Find(path.c_str()), a.get());
    // Opened when made: the picture's size and the default size fitted to it.
    EXPECT_EQ(a->Open(), S_FALSE);
    EXPECT_EQ(a->VideoWidth(), 320);
    EXPECT_EQ(a->VideoHeight(), 240);
    EXPECT_EQ(a->BitCount(), 12);  // the stream's own 4:2:0 pixels
    SIZE size{};
    ASSERT_EQ(a->GetThumbnailSize(&size), S_OK);
    EXPECT_EQ(size.cx, 50);
    EXPECT_EQ(size.cy, 37);
    b.reset();
    EXPECT_EQ(CThumbnailGrabber::Find(path.c_str()), a.get());
    a.reset();
    EXPECT_EQ(CThumbnailGrabber::Find(path.c_str()), nullptr);

    CThumbnailGrabber* none = nullptr;
    EXPECT_EQ(CThumbnailGrabber::Acquire(nullptr, &limit, &none), E_INVALIDARG);
    EXPECT_EQ(CThumbnailGrabber::Acquire(path.c_str(), &limit, nullptr), E_INVALIDARG);

    // Sound only: no picture stream, and the default size stays.
    Grabber s = Acquire(Wide(sound));
    EXPECT_EQ(s->Open(), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(s->GetThumbnailSize(&size), S_OK);
    EXPECT_EQ(size.cx, 50);
    EXPECT_EQ(size.cy, 50);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(s->GetThumbnail(1.0, &bitmap, nullptr, nullptr, FALSE), VFW_E_INVALIDMEDIATYPE);
}

TEST_F(Thumbnails, TimesSnapToFramesAndPicturesMatchFfmpegsFrame) {
    Grabber g = Acquire(Wide(video));
    const struct {
        double seconds, snapped;
        int frame;
    } cases[] = {{1.24, 1.24, 31}, {1.25, 1.24, 31}, {1.5, 1.52, 38}, {1.75, 1.76, 44}, {1.0, 1.0, 25}};
    HBITMAP first = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(g->SnapToFrame(c.seconds), c.snapped);
        HBITMAP bitmap = nullptr;
        void* bits = nullptr;
        ASSERT_EQ(g->GetThumbnail(c.seconds, &bitmap, &bits, nullptr, FALSE), S_OK);
        ASSERT_TRUE(bitmap && bits);
        if (c.seconds == 1.24) first = bitmap;
        if (c.seconds == 1.25) {
            EXPECT_EQ(bitmap, first);  // one grab for both
        }
        EXPECT_EQ(g->IsNotCached(c.seconds, SIZE{50, 37}), FALSE);
        const auto theirs = FfmpegFrame(video, c.frame, 50, 37);
        ASSERT_FALSE(theirs.empty());
        EXPECT_GE(Psnr(bits, theirs, 50, 37), 30.0);
        EXPECT_GT(Psnr(bits, theirs, 50, 37), Psnr(bits, FfmpegFrame(video, c.frame + 1, 50, 37), 50, 37));
    }
    EXPECT_EQ(g->CachedEntries(), 4u);
    EXPECT_GT(g->AverageGrabTime(), 0.0);
    EXPECT_EQ(CThumbnailGrabber::CachedBytes(), 4 * 50 * 37 * 4);

    // Without the cache the same request grabs again, and the bitmap is the caller's.
    HBITMAP own = nullptr;
    void* bits = nullptr;
    ASSERT_EQ(g->GetThumbnail(1.24, &own, &bits, nullptr, TRUE), S_OK);
    EXPECT_NE(own, first);
    EXPECT_EQ(g->CachedEntries(), 4u);
    EXPECT_GE(Psnr(bits, FfmpegFrame(video, 31, 50, 37), 50, 37), 30.0);
    EXPECT_TRUE(DeleteObject(own));
    // Another size is another entry; a full size grab is the frame itself.
    const SIZE full{320, 240};
    EXPECT_EQ(g->IsNotCached(1.24, full), TRUE);
    ASSERT_EQ(g->GetThumbnail(1.24, &own, &bits, &full, FALSE), S_OK);
    EXPECT_GE(Psnr(bits, FfmpegFrame(video, 31, 320, 240), 320, 240), 30.0);
    HBITMAP unused = nullptr;
    EXPECT_EQ(g->GetThumbnail(-0.01, &unused, nullptr, nullptr, FALSE), E_INVALIDARG);
    EXPECT_EQ(g->GetThumbnail(1.0, nullptr, nullptr, nullptr, FALSE), E_INVALIDARG);
    g.reset();
    EXPECT_EQ(CThumbnailGrabber::CachedBytes(), 0);
    EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 0u);
}

TEST_F(Thumbnails, OneBoundHoldsOverAllGrabbersAlsoAfterOneFileCloses) {
    // A limit of 0: nothing goes below ten entries, from then on each new one takes the oldest.
    Grabber a = Acquire(Wide(video));
    {
        Grabber b = Acquire(Wide(other));
        HBITMAP bitmap = nullptr;
        for (int i = 0; i < 6; ++i) ASSERT_EQ(a->GetThumbnail(i * 0.4, &bitmap, nullptr, nullptr, FALSE), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(b->GetThumbnail(i * 0.4, &bitmap, nullptr, nullptr, FALSE), S_OK);
        EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 9u);
        // The tenth, of the second file, takes the first file's oldest.
        ASSERT_EQ(b->GetThumbnail(1.2, &bitmap, nullptr, nullptr, FALSE), S_OK);
        EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 9u);
        EXPECT_EQ(a->CachedEntries(), 5u);
        EXPECT_EQ(a->IsNotCached(0.0, SIZE{50, 37}), TRUE);
        EXPECT_EQ(b->CachedEntries(), 4u);
    }
    // The second file closed: its entries and bytes went with it, and the bound still holds.
    EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 5u);
    EXPECT_EQ(CThumbnailGrabber::CachedBytes(), 5 * 50 * 37 * 4);
    HBITMAP bitmap = nullptr;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(a->GetThumbnail(2.5 + i * 0.16, &bitmap, nullptr, nullptr, FALSE), S_OK);
    EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 9u);
    EXPECT_EQ(a->CachedEntries(), 9u);
    EXPECT_EQ(CThumbnailGrabber::CachedBytes(), 9 * 50 * 37 * 4);

    // A limit that holds everything removes nothing.
    limit.bytes = 100 * 1048576;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(a->GetThumbnail(0.08 + i * 0.04, &bitmap, nullptr, nullptr, FALSE), S_OK);
    EXPECT_EQ(CThumbnailGrabber::CachedEntriesOfAll(), 14u);
}

// A grabber made where no bound is known trims as under a bound of 0, and takes the bound of the
// first one who acquires it with one.
TEST_F(Thumbnails, AGrabberMadeWithoutABoundTakesTheFirstOneGiven) {
    CThumbnailGrabber* made = nullptr;
    ASSERT_EQ(CThumbnailGrabber::Acquire(Wide(video).c_str(), nullptr, &made), S_OK);
    Grabber unbound(made);
    HBITMAP bitmap = nullptr;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(unbound->GetThumbnail(i * 0.3, &bitmap, nullptr, nullptr, FALSE), S_OK);
    EXPECT_EQ(unbound->CachedEntries(), 9u);

    limit.bytes = 100 * 1048576;
    Grabber bound = Acquire(Wide(video));
    ASSERT_EQ(bound.get(), unbound.get());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(bound->GetThumbnail(0.15 + i * 0.3, &bitmap, nullptr, nullptr, FALSE), S_OK);
    EXPECT_EQ(bound->CachedEntries(), 12u);
}

}  // namespace
