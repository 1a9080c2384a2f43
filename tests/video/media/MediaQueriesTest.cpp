// The media queries of a file (its first stream of a kind: length, frame rate, media type) on
// ffmpeg-made files, measured against ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dshow/MediaDet.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/video/media/MediaFiles.h"
#include "video/media/WMProfiles.h"

namespace {

// Asks the media queries and ffprobe the same questions about the same file and compares the
// answers, so the expected values come from the files and not from the code under test.
// ProbeEntries and ProbedLength supply ffprobe's side. The first test walks through the pictures
// and then the sound of each file in MediaFiles(); the second uses a sound-only file, bad
// arguments and a missing path. Out values are preset to something recognisable, to show whether a
// failing call wrote to them.
std::string ProbeEntries(const std::string& path, const char* stream, const char* entries) {
    return talvotest::ToolFirstLine(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries " +
                                    entries + " -of csv=p=0 " + path);
}

// The stream's own duration, else the file's, as ffprobe tells them.
double ProbedLength(const std::string& path, const char* stream) {
    std::string d = ProbeEntries(path, stream, "stream=duration");
    if (d.empty() || d == "N/A") d = talvotest::ToolFirstLine("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path);
    // Text that is no number becomes 0, so a failed probe shows up as a length that does not
    // match.
    return std::atof(d.c_str());
}

}  // namespace

TEST(MediaQueries, LengthRateAndTypeOfEachKindOfStreamAgreeWithFfprobe) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    ASSERT_FALSE(videotest::MediaFiles().empty());
    for (const auto& file : videotest::MediaFiles()) {
        SCOPED_TRACE(file.name);
        const std::u16string name = Utf8ToUtf16(file.path);

        IMediaDet* det = nullptr;
        // Starts at a value other than that of current below, so the two cannot compare equal
        // merely because neither was written.
        LONG stream = -2;
        ASSERT_EQ(S_OK, OpenMediaDetStream(name.c_str(), MEDIATYPE_Video, &det, &stream));
        ASSERT_NE(det, nullptr);
        LONG current = -1;
        det->get_CurrentStream(&current);
        EXPECT_EQ(current, stream);
        GUID type = GUID_NULL;
        det->get_StreamType(&type);
        EXPECT_TRUE(type == MEDIATYPE_Video);
        det->Release();

        double seconds = 0;
        ASSERT_EQ(S_OK, GetMediaStreamLength(name.c_str(), MEDIATYPE_Video, &seconds));
        // The tolerance is the length of one picture: 1 / 25 s = 0.04 s.
        EXPECT_NEAR(seconds, ProbedLength(file.path, "v:0"), 0.04);
        double rate = 0;
        ASSERT_EQ(S_OK, GetVideoFrameRate(name.c_str(), &rate));
        EXPECT_EQ(ProbeEntries(file.path, "v:0", "stream=r_frame_rate"), "25/1");
        EXPECT_DOUBLE_EQ(rate, 25.0);

        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(S_OK, GetMediaStreamType(name.c_str(), MEDIATYPE_Video, &mt));
        EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
        ASSERT_TRUE(mt.formattype == FORMAT_VideoInfo);
        // The size is checked before the cast, since the fields read below lie inside the format
        // block.
        ASSERT_GE(mt.cbFormat, kVideoInfoMinimum);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        // For the 320x240 picture both sides read "320,240". The height is compared with its sign,
        // so a negative biHeight would not match.
        EXPECT_EQ(ProbeEntries(file.path, "v:0", "stream=width,height"),
                  std::to_string(vih->bmiHeader.biWidth) + "," + std::to_string(vih->bmiHeader.biHeight));
        // The caller owns the format block. It is freed here because mt is filled again for the
        // sound stream.
        FreeMediaType(mt);

        if (!file.audio) {
            // No sound: the queries of that kind say so, and a detector is still handed out.
            det = nullptr;
            // Neither a real index nor the -1 expected back, so the check shows that the call set
            // it.
            stream = 7;
            EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, OpenMediaDetStream(name.c_str(), MEDIATYPE_Audio, &det, &stream));
            EXPECT_EQ(stream, -1);
            ASSERT_NE(det, nullptr);
            // The detector comes with a reference even though the call failed, so a failure code
            // alone does not mean there is nothing to release.
            det->Release();
            seconds = -1;
            EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, GetMediaStreamLength(name.c_str(), MEDIATYPE_Audio, &seconds));
            // Unlike the stream index, the length is left as it was when there is no such stream.
            EXPECT_EQ(seconds, -1);
            continue;
        }
        ASSERT_EQ(S_OK, OpenMediaDetStream(name.c_str(), MEDIATYPE_Audio, &det, &stream));
        EXPECT_GE(stream, 0);
        det->Release();
        ASSERT_EQ(S_OK, GetMediaStreamLength(name.c_str(), MEDIATYPE_Audio, &seconds));
        // Wider than for pictures. One AAC frame of 1024 samples at 44100 Hz lasts about 23 ms, so
        // coded sound need not end exactly at 4 s.
        EXPECT_NEAR(seconds, ProbedLength(file.path, "a:0"), 0.05);
        ASSERT_EQ(S_OK, GetMediaStreamType(name.c_str(), MEDIATYPE_Audio, &mt));
        EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
        ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
        const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        EXPECT_EQ(ProbeEntries(file.path, "a:0", "stream=sample_rate,channels"),
                  std::to_string(w->nSamplesPerSec) + "," + std::to_string(w->nChannels));
        FreeMediaType(mt);
    }
}

TEST(MediaQueries, ASoundOnlyFileHasNoPicturesAndBadCallsAreRefused) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 " + wav).Ok());
    const std::u16string name = Utf8ToUtf16(wav);
    double value = -1;
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, GetMediaStreamLength(name.c_str(), MEDIATYPE_Video, &value));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, GetVideoFrameRate(name.c_str(), &value));
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, GetMediaStreamType(name.c_str(), MEDIATYPE_Video, &mt));
    // One check covers both calls above: neither the length nor the frame rate query touched the
    // value.
    EXPECT_EQ(value, -1);
    ASSERT_EQ(S_OK, GetMediaStreamLength(name.c_str(), MEDIATYPE_Audio, &value));
    EXPECT_NEAR(value, 2.0, 0.01);

    // Null out-pointers, and a file that is not there: the detector's own failure, nothing handed out.
    EXPECT_EQ(E_INVALIDARG, OpenMediaDetStream(name.c_str(), MEDIATYPE_Audio, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, GetMediaStreamLength(name.c_str(), MEDIATYPE_Audio, nullptr));
    EXPECT_EQ(E_INVALIDARG, GetVideoFrameRate(name.c_str(), nullptr));
    EXPECT_EQ(E_INVALIDARG, GetMediaStreamType(name.c_str(), MEDIATYPE_Audio, nullptr));
    // With a missing file the detector pointer is cleared, whereas a file that merely lacks the
    // kind of stream still yields a detector.
    IMediaDet* det = reinterpret_cast<IMediaDet*>(1);
    LONG stream = 3;
    EXPECT_EQ(VFW_E_NOT_FOUND, OpenMediaDetStream(u"/no/such/file.mp4", MEDIATYPE_Video, &det, &stream));
    EXPECT_EQ(det, nullptr);
    EXPECT_EQ(stream, -1);
    EXPECT_EQ(VFW_E_NOT_FOUND, GetVideoFrameRate(u"/no/such/file.mp4", &value));
}
