// The clip record over ffmpeg-made files: its kind by name, placeholder and trim arithmetic, the
// grabber of the file it names (also after its file changes), and the video file list opening
// files through it: a saved track's file loads with its length, frames, rate and size, and
// damaged files are refused with a code and leave no clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dshow/MediaDet.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/video/media/MediaGraphRig.h"
#include "video/ThumbnailGrabber.h"
#include "video/VideoClip.h"

namespace {

std::u16string Wide(const std::string& s) { return AnsiToUtf16(s, CP_UTF8); }

// The clip is 4 s at 25 frames a second, hence the 100 frames and the length of 40000000 (100 ns
// units) that the tests expect. The codec text follows the input, so it may also carry output
// options such as a scale filter. A failed ffmpeg run marks the test as failed, yet the path is
// still returned.
std::string MakeVideo(const talvotest::TempDir& dir, const std::string& name, const std::string& codec) {
    const std::string file = dir.file(name);
    EXPECT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 " + codec +
                                   " " + file)
                    .Ok());
    return file;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<char> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& file, const std::vector<char>& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Overwrites four bytes in place, so at + 4 must not pass the end of the vector. The bytes are
// stored in the host's own order.
void PutLe32(std::vector<char>* b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }

// Offset of the first match of a four-character tag, or 0 when there is none. An AVI file starts
// with RIFF, so 0 can't be a real hit for the tags looked up here.
size_t Find(const std::vector<char>& b, const char* tag) {
    const auto it = std::search(b.begin(), b.end(), tag, tag + 4);
    return it == b.end() ? 0 : size_t(it - b.begin());
}

TEST(VideoClip, KindsTrimsAndPlaceholders) {
    // QuickTime and Windows Media names are the media filters' own lists, in the string table.
    videotest::Resources resources;
    // Case doesn't matter, and only the file name's own ending counts: in "dir.avi/h" the dot
    // belongs to the folder, so the kind is 0. Note that .mpg is 2 while .mpeg is 0.
    const struct {
        const char16_t* path;
        LONG kind;
    } kinds[] = {{u"a.AVI", 1}, {u"b.mpg", 2}, {u"c.mpeg", 0}, {u"d.MOV", 3}, {u"e.mp4", 3}, {u"f.wmv", 4},
                 {u"g.mkv", 0}, {u"dir.avi/h", 0}, {u"i.M4A", 3}, {u"j.qt", 3},
                 {u"k.wma", 4}, {u"l.asf", 4}, {u"m.wm", 4}, {u"", 0}};
    for (const auto& k : kinds) EXPECT_EQ(ClipKindOf(k.path), k.kind) << Utf16ToAnsi(k.path, CP_UTF8);

    // An empty path: a placeholder of the trimmed length.
    CVideoClip clip;
    // Times are in 100 ns units, so this is 1 s trimmed to 0.2 s through 0.7 s. The placeholder
    // becomes 7000000 - 2000000 = 5000000 long and its out point moves to that new end, while the
    // in point keeps its old value.
    clip.length = 10000000;
    clip.trimIn = 2000000;
    clip.trimOut = 7000000;
    // Set to 0 first, so that the 1 found below must come from SetClipFile.
    clip.kind = 0;
    ASSERT_EQ(SetClipFile(&clip, u"", FALSE, nullptr), S_OK);
    EXPECT_TRUE(clip.blank);
    EXPECT_EQ(clip.kind, 1);
    EXPECT_EQ(clip.length, 5000000);
    EXPECT_EQ(clip.trimOut, 5000000);
    EXPECT_EQ(clip.trimIn, 2000000);

    // Trim points past the new length of 10000000 are pulled back to it. When both lie beyond it,
    // as in the first row, they meet at the end and the trimmed part is empty.
    const struct {
        int64_t in, out, wantIn, wantOut;
    } durations[] = {{12000000, 15000000, 10000000, 10000000}, {3000000, 15000000, 3000000, 10000000}};
    for (const auto& d : durations) {
        CVideoClip c;
        c.trimIn = d.in;
        c.trimOut = d.out;
        SetClipDuration(&c, 10000000, FALSE);
        EXPECT_EQ(c.trimIn, d.wantIn);
        EXPECT_EQ(c.trimOut, d.wantOut);
    }
    CVideoClip c;
    SetClipDuration(&c, 100000000, TRUE);
    EXPECT_EQ(c.trimOut, 100000000);
    EXPECT_EQ(c.SetTrim(0, c.length), S_OK);
    // An out point before the in point and a negative in point are both refused.
    EXPECT_EQ(c.SetTrim(5, 4), E_INVALIDARG);
    EXPECT_EQ(c.SetTrim(-1, 4), E_INVALIDARG);
    // 250 frames over 10 s: 2 s hold 50, 2.02 s hold 50.5, which rounds up.
    c.frameCount = 250;
    ASSERT_EQ(c.SetTrim(0, 20000000), S_OK);
    EXPECT_EQ(c.FrameCount(FALSE), 50);
    ASSERT_EQ(c.SetTrim(0, 20200000), S_OK);
    EXPECT_EQ(c.FrameCount(FALSE), 51);
    // A file of no length has no frames to show.
    c.length = 0;
    // The trimmed count is a share of the length, so a length of 0 needs its own answer. With TRUE
    // the file's whole count comes back regardless of trim and length.
    EXPECT_EQ(c.FrameCount(FALSE), 0);
    EXPECT_EQ(c.FrameCount(TRUE), 250);

    HBITMAP bitmap = nullptr;
    EXPECT_EQ(GetClipThumbnail(clip, 1.0, &bitmap, nullptr, nullptr), E_FAIL);
    // There are three outcomes here: TRUE, FALSE, and E_FAIL for a clip without a file. E_FAIL is
    // non-zero too, so a plain truth test would take it for TRUE.
    EXPECT_EQ(IsClipThumbnailMissing(clip, 1.0, nullptr), E_FAIL);
    EXPECT_EQ(GetClipAverageGrabTime(clip), 0.0);
}

TEST(VideoClip, AClipHasTheGrabberOfTheFileItNamesAndCopiesShareIt) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    // The kind of 3 expected for the .mp4 below rests on the name lists in these resources.
    videotest::Resources resources;
    talvotest::TempDir dir;
    const std::string a = MakeVideo(dir, "a.mp4", "-c:v libx264 -pix_fmt yuv420p");
    const std::string b = MakeVideo(dir, "b.avi", "-c:v rawvideo -pix_fmt bgr24 -vf scale=160:120");
    CVideoClip clip;
    ASSERT_EQ(SetClipFile(&clip, Wide(a).c_str(), TRUE, nullptr), S_OK);
    EXPECT_EQ(clip.kind, 3);
    EXPECT_EQ(clip.length, 40000000);
    EXPECT_EQ(clip.frameCount, 100);
    EXPECT_DOUBLE_EQ(clip.frameRate, 25.0);
    EXPECT_EQ(clip.width, 320);
    EXPECT_EQ(clip.height, 240);
    EXPECT_EQ(clip.thumbWidth, 50);
    // 240 * 50 / 320 is 37.5, and the fraction is dropped.
    EXPECT_EQ(clip.thumbHeight, 37);
    EXPECT_EQ(clip.trimOut, 40000000);
    {
        // The picture is grabbed through the copy and then found through the original, since both
        // use one grabber and its cache. The copy has to be gone before the clip changes file
        // below, or it would keep the first file's grabber findable.
        CVideoClip copy = clip;
        EXPECT_EQ(ClipGrabber(copy), ClipGrabber(clip));
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(IsClipThumbnailMissing(copy, 2.0, nullptr), TRUE);
        ASSERT_EQ(GetClipThumbnail(copy, 2.0, &bitmap, nullptr, nullptr), S_OK);
        EXPECT_EQ(IsClipThumbnailMissing(clip, 2.0, nullptr), FALSE);
        EXPECT_GT(GetClipAverageGrabTime(clip), 0.0);
    }
    ASSERT_NE(CThumbnailGrabber::Find(Wide(a).c_str()), nullptr);
    // Another file: that file's grabber and pictures, and the old file's grabber is let go.
    ASSERT_EQ(SetClipFile(&clip, Wide(b).c_str(), TRUE, nullptr), S_OK);
    ASSERT_NE(ClipGrabber(clip), nullptr);
    EXPECT_EQ(ClipGrabber(clip)->Path(), Wide(b));
    EXPECT_EQ(CThumbnailGrabber::Find(Wide(a).c_str()), nullptr);
    EXPECT_EQ(clip.kind, 1);
    EXPECT_EQ(clip.width, 160);
    EXPECT_EQ(clip.thumbWidth, 50);
    EXPECT_EQ(clip.thumbHeight, 37);
    // Without a probe the rate is still the file's.
    CVideoClip quick;
    ASSERT_EQ(SetClipFile(&quick, Wide(b).c_str(), FALSE, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(quick.frameRate, 25.0);
    EXPECT_EQ(quick.kind, 1);
    // Both clips hold the second file's grabber and are still in scope, so each must be freed
    // explicitly before the lookup can come back empty.
    FreeClipResources(&quick);
    FreeClipResources(&clip);
    EXPECT_EQ(CThumbnailGrabber::Find(Wide(b).c_str()), nullptr);
}

TEST(VideoClip, TheFileListOpensFilesThroughTheClipAndASavedTrackLoadsThemBack) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string file = MakeVideo(dir, "take.mkv", "-c:v mpeg4");
    std::vector<BYTE> saved;
    CVideoClipOpener opener(nullptr);
    {
        // This list ends before the loading starts, so only the saved bytes carry the entry over.
        CVideoFileList list(opener);
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(list.AddFile(Wide(file).c_str(), &entry, TRUE), S_OK);
        ASSERT_EQ(list.SetStartTime(0, 30000000), S_OK);
        ASSERT_EQ(list.GetAt(0)->SetTrim(5000000, 25000000), S_OK);
        ASSERT_EQ(list.Save(&saved), S_OK);
    }
    CVideoFileList loaded(opener);
    ASSERT_EQ(loaded.Load(saved.data(), saved.size(), TRUE), S_OK);
    ASSERT_EQ(loaded.GetCount(), 1);
    const CVideoFileEntry& e = *loaded.GetAt(0);
    EXPECT_FALSE(e.missing);
    EXPECT_EQ(e.path, Wide(file));
    EXPECT_EQ(e.length, 40000000);
    EXPECT_EQ(e.frameCount, 100);
    EXPECT_DOUBLE_EQ(e.frameRate, 25.0);
    EXPECT_EQ(e.width, 320);
    EXPECT_EQ(e.height, 240);
    EXPECT_EQ(e.start, 30000000);
    EXPECT_EQ(e.trimIn, 5000000);
    EXPECT_EQ(e.trimOut, 25000000);
    // The trim keeps 20000000 of 40000000, so half of the 100 frames.
    EXPECT_EQ(e.FrameCount(FALSE), 50);
    EXPECT_NE(ClipGrabber(e), nullptr);
}

TEST(VideoClip, DamagedFilesAreRefusedWithACodeAndLeaveNoClip) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string mp4 = MakeVideo(dir, "whole.mp4", "-c:v libx264 -pix_fmt yuv420p");
    const std::string avi = MakeVideo(dir, "whole.avi", "-c:v rawvideo -pix_fmt bgr24");
    std::vector<char> bytes = Bytes(mp4);
    // ffmpeg writes an MP4's index after the media data by default, so the first half lacks it.
    Write(dir.file("cut.mp4"), std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    // The picture's width in the stream format and the main header.
    const std::vector<char> raw = Bytes(avi);
    const size_t strf = Find(raw, "strf"), avih = Find(raw, "avih");
    // A missing tag would give offset 0, and the patches below would land near the file's start.
    ASSERT_TRUE(strf && avih);
    for (int32_t width : {0, 70000}) {
        // A fresh copy for each width keeps one patch out of the next file.
        std::vector<char> b = raw;
        // Tag, chunk size and the header's own size field take 4 bytes each, which puts the width
        // at 12.
        PutLe32(&b, strf + 12, width);
        // Past the 8 bytes of tag and chunk size, the width is 32 bytes into the main header.
        PutLe32(&b, avih + 8 + 32, width);
        Write(dir.file("w" + std::to_string(width) + ".avi"), b);
    }
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=duration=1 " + dir.file("sound.mp4")).Ok());
    // The codes tell the failures apart: an unreadable container, an impossible picture size, a
    // sound file without a picture stream, and a name that was never written.
    const struct {
        const char* name;
        HRESULT code;
    } cases[] = {{"cut.mp4", VFW_E_UNKNOWN_FILE_TYPE},   {"w0.avi", VFW_E_INVALID_FILE_FORMAT},
                 {"w70000.avi", VFW_E_INVALID_FILE_FORMAT}, {"sound.mp4", VFW_E_INVALIDMEDIATYPE},
                 {"none.mp4", VFW_E_NOT_FOUND}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Wide(dir.file(c.name));
        CVideoClipOpener opener(nullptr);
        CVideoFileList list(opener);
        CVideoFileEntry* entry = nullptr;
        EXPECT_EQ(list.AddFile(path.c_str(), &entry, TRUE), c.code);
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(list.GetCount(), 0);
        // Checked while the list is still alive, so the refusal itself must have let the grabber
        // go, not the list's destruction.
        EXPECT_EQ(CThumbnailGrabber::Find(path.c_str()), nullptr);
    }
}

}  // namespace
