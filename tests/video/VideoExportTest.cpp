// The AVI export of a project's one clip with a sox-made stereo WAV beside it, through the
// player's export graph: ffprobe reads back 50 FFV1 frames of 320 x 240 at 25 fps and 2.00 s of
// 16-bit stereo sound at 44.1 kHz, and ffmpeg's PSNR of the 26th frame against the source's; a
// cancel from the progress sink ends with E_ABORT and no file; a failed build leaves the user's
// older file whole; a name too long is refused. Each codec of the AVI list, the Windows Media file
// (with its header texts) and the QuickTime file (with and without codec options) as ffprobe
// reads them; an option the codec does not know fails the export and writes nothing. DV streams
// of PAL and NTSC clips, a frame's colour as ffmpeg decodes it, and a picture DV cannot hold refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>
#include <unistd.h>

#include "audio/engine/EngineError.h"
#include "platform/dshow/AudioCompressor.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/DvFilters.h"
#include "platform/dshow/PropertyBag.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/wm/AsfWriterFilter.h"
#include "platform/dshow/VideoCompressor.h"
#include "platform/wm/ProfileText.h"
#include "video/media/DeviceEnum.h"
#include "video/media/WMProfiles.h"
#include "video/media/MediaFilters.h"
#include "tests/support/RequireTool.h"
#include "tests/video/VideoPlayerRig.h"
#include "tests/video/media/MediaGraphRig.h"

namespace {

using videotest::Environment;

// Goes on until the asks counted reach the limit (0: always).
class CountingSink final : public CAudProgressAdvise {
public:
    explicit CountingSink(int stopAt = 0) : m_stopAt(stopAt) {}
    BOOL OnProgress(LONG position, LONG range, LPCWSTR, LPCWSTR, DWORD) override {
        if (range == 0) return TRUE;
        ++asks;
        last = range > 0 ? position * 100 / range : 0;
        return m_stopAt == 0 || asks < m_stopAt;
    }
    int asks = 0;
    LONG last = -1;

private:
    int m_stopAt;
};

// Whether the system's ffmpeg, built on the codec library the export uses, lists an encoder: asked
// of it rather than of the code under test, which must then find the encoder too.
bool FfmpegEncodes(const std::string& name) {
    return talvotest::ToolOutput("ffmpeg -hide_banner -encoders 2>/dev/null").find(" " + name + " ") != std::string::npos;
}

#define REQUIRE_ENCODER(name) TALVO_REQUIRE_TOOL(FfmpegEncodes(name), std::string("ffmpeg has no ") + (name) + " encoder")

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 26th picture of the file is the source's, by ffmpeg's PSNR (30 dB or better).
void ExpectTwentySixthFrameMatches(const std::string& file, const std::string& source) {
    const std::string psnr = talvotest::ToolOutput(
        "ffmpeg -v info -i '" + file + "' -i '" + source + "' -lavfi \"[0:v]select=eq(n\\,25)[a];[1:v]select=eq(n\\,25)[b];"
        "[a][b]psnr\" -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    ASSERT_FALSE(psnr.empty());
    EXPECT_TRUE(psnr.substr(8).rfind("inf", 0) == 0 || std::stod(psnr.substr(8)) >= 30.0) << psnr;
}

class VideoExport : public ::testing::Test {
protected:
    void SetUp() override {
        clip = videotest::MakeClipFile(dir, "clip.avi", 2);
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, track.AddFile(AnsiToUtf16(clip, CP_UTF8).c_str(), &entry, TRUE));
        HRESULT hr = S_OK;
        graph = std::make_unique<CVideoGraph>(Environment::Document(), nullptr, &track, env, &hr);
        ASSERT_EQ(S_OK, hr);
        env.graph = graph.get();
        settings.outputFileName = AnsiToUtf16(out, CP_UTF8);
    }
    void TearDown() override { graph.reset(); }

    talvotest::TempDir dir;
    videotest::Resources resources;
    Environment env{dir.file("AUD.INI")};
    CVideoClipOpener opener{nullptr};  // no thumbnail cache bound
    CVideoFileList track{opener};
    std::unique_ptr<CVideoGraph> graph;
    CVideoPlayer player{env};
    std::string clip, out = dir.file("export.avi");
    AviExportSettings settings;
};

TEST_F(VideoExport, TheClipAndTheSoundFileBecomeAnAviFileAsFfprobeReadsIt) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string sound = dir.file("mix.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + sound + "' synth 2 sine 440 sine 660 gain -6"));
    settings.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    CountingSink sink;
    ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &settings, &sink));
    EXPECT_GE(sink.asks, 2) << "the progress was reported";
    const auto probe = [&](const std::string& entries) {
        return talvotest::ToolOutput("ffprobe -v error -count_frames -show_entries " + entries + " -of csv=p=0 '" + out + "'");
    };
    EXPECT_EQ(probe("stream=codec_name,width,height,r_frame_rate,nb_read_frames -select_streams v:0"),
              "ffv1,320,240,25/1,50\n");
    EXPECT_EQ(probe("stream=codec_name,sample_rate,channels -select_streams a:0"), "pcm_s16le,44100,2\n");
    EXPECT_EQ(talvotest::ToolOutput("ffmpeg -v error -i '" + out + "' -map 0:a -c copy -f s16le - | wc -c"), "352800\n")
        << "2.00 s of sound";
    ExpectTwentySixthFrameMatches(out, clip);
    // The playback graph is not the export's: it still plays.
    EXPECT_EQ(S_OK, player.CueAt(nullptr, 0));
}

TEST_F(VideoExport, ACancelOrAFailureLeavesTheUsersFileAndNoOther) {
    std::ofstream(out) << "the user's own file";
    // Declined at the first report of the run.
    CountingSink cancel(2);
    EXPECT_EQ(E_ABORT, player.ExportAvi(nullptr, &settings, &cancel));
    EXPECT_EQ(Contents(out), "the user's own file");
    EXPECT_NE(access((out + ".writing").c_str(), F_OK), 0);

    // A sound file that is not there fails the build before anything is written.
    settings.audioFileName = AnsiToUtf16(dir.file("gone.wav"), CP_UTF8);
    EXPECT_TRUE(FAILED(player.ExportAvi(nullptr, &settings, nullptr)));
    EXPECT_EQ(Contents(out), "the user's own file");

    settings.audioFileName.clear();
    settings.outputFileName = std::u16string(260, u'a');
    EXPECT_EQ(E_INVALIDARG, player.ExportAvi(nullptr, &settings, nullptr));
    EXPECT_EQ(E_POINTER, player.ExportAvi(nullptr, nullptr, nullptr));
}

// The writers of the other kinds, entered as the program enters them at its start.
class VideoExportKinds : public VideoExport {
protected:
    void SetUp() override {
        VideoExport::SetUp();
        ASSERT_EQ(S_OK, LoadWindowsMediaRuntime());
        RegisterAsfWriterClass();
        RegisterQuickTimeWriterClass();
        sound = dir.file("mix.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + sound + "' synth 2 sine 440 gain -6"));
    }
    // The track's one clip becomes this file.
    void UseFile(const std::string& file) {
        while (track.GetCount() > 0) track.RemoveAt(0);
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, track.AddFile(AnsiToUtf16(file, CP_UTF8).c_str(), &entry, TRUE));
    }
    // A test picture of ffmpeg's in the given size and rate ("size=WxH:rate=R").
    void UseClip(const std::string& picture, int seconds) {
        const std::string file = dir.file("clip-" + std::to_string(++clips) + ".avi");
        ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=" + picture + ":duration=" +
                                       std::to_string(seconds) + " -c:v mpeg4 -q:v 3 '" + file + "'").Ok());
        UseFile(file);
    }
    int clips = 0;
    std::string Probe(const std::string& file, const std::string& entries) {
        return talvotest::ToolOutput("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file + "'");
    }
    std::string sound;
};

TEST_F(VideoExportKinds, EachKindAndCodecWritesWhatFfprobeReads) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("sox");
    const struct {
        const char* name;
        LONG kind, codec;
        const char* clip;   // ffmpeg's testsrc size and rate of the clip; null: the fixture's own
        const char* video;  // codec_name,width,height,r_frame_rate
        const char* audio;  // codec_name,sample_rate,channels
        int frames;
    } cases[] = {
        {"AVI, FFV1", kVideoAvi, kAviFfv1, nullptr, "ffv1,320,240,25/1", "pcm_s16le,44100,2", 50},
        {"AVI, Motion JPEG", kVideoAvi, kAviMotionJpeg, nullptr, "mjpeg,320,240,25/1", "pcm_s16le,44100,2", 50},
        {"AVI, MPEG-4", kVideoAvi, kAviMpeg4, nullptr, "mpeg4,320,240,25/1", "pcm_s16le,44100,2", 50},
        {"Windows Media", kVideoWindowsMedia, -1, nullptr, "wmv2,320,240,25/1", "wmav2,44100,2", 50},
        {"QuickTime", kVideoQuickTime, -1, nullptr, "mpeg4,320,240,25/1", "pcm_s16le,44100,2", 50},
        {"DV, PAL", kVideoDV, -1, "size=720x576:rate=25", "dvvideo,720,576,25/1", "pcm_s16le,44100,2", 50},
        {"DV, NTSC", kVideoDV, -1, "size=720x480:rate=30000/1001", "dvvideo,720,480,30000/1001", "pcm_s16le,48000,2", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string("out") + std::to_string(&c - cases) + ".media");
        const std::u16string path = AnsiToUtf16(file, CP_UTF8);
        if (c.clip) {
            ASSERT_NO_FATAL_FAILURE(UseClip(c.clip, 2));
        }
        // The sound at the rate the case's format writes.
        const LONG rate = std::stol(std::string(c.audio).substr(std::string(c.audio).find(',') + 1));
        const std::string soundFile = rate == 44100 ? sound : dir.file("mix" + std::to_string(rate) + ".wav");
        if (rate != 44100) {
            ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + soundFile + "' synth 2 sine 440 gain -6"));
        }
        const std::u16string wide = AnsiToUtf16(soundFile, CP_UTF8);
        HRESULT hr = E_FAIL;
        if (c.kind == kVideoAvi) {
            AviExportSettings avi;
            avi.outputFileName = path;
            avi.audioFileName = wide;
            avi.videoCompressorIndex = c.codec;
            hr = player.ExportAvi(nullptr, &avi, nullptr);
        } else if (c.kind == kVideoWindowsMedia) {
            WindowsMediaExportSettings wm;
            wm.outputFileName = path;
            wm.audioFileName = wide;
            wm.title = u"Harbour at dawn";
            wm.author = u"Ada";
            wm.copyright = u"(c) 2026";
            wm.description = u"Two seconds";
            hr = player.ExportWindowsMedia(nullptr, &wm, nullptr);
        } else if (c.kind == kVideoDV) {
            DVOutputSettings dv;
            dv.outputFileName = path;
            dv.audioFileName = wide;
            hr = player.ExportToDV(nullptr, &dv, nullptr);
        } else {
            QuickTimeExportSettings qt;
            qt.outputFileName = path;
            qt.audioFileName = wide;
            hr = player.ExportQuickTime(nullptr, &qt, nullptr);
        }
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(Probe(file, "stream=codec_name,width,height,r_frame_rate -select_streams v:0"), std::string(c.video) + "\n");
        EXPECT_EQ(Probe(file, "stream=codec_name,sample_rate,channels -select_streams a:0"), std::string(c.audio) + "\n");
        // Two seconds of frames, and the sound's two seconds (a compressed one padded to its last frame).
        EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + file + "'"),
                  std::to_string(c.frames) + "\n");
        const std::string seconds = talvotest::ToolOutput("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le -ac 2 - | wc -c");
        ASSERT_FALSE(seconds.empty());
        EXPECT_NEAR(std::stod(seconds) / (double(rate) * 4), 2.0, 0.06);
        if (c.kind == kVideoWindowsMedia) {
            // The header texts under the names the ASF reader gives them.
            const std::pair<const char*, const char*> tags[] = {
                {"title", "Harbour at dawn"}, {"artist", "Ada"}, {"copyright", "(c) 2026"}, {"comment", "Two seconds"}};
            for (const auto& [tag, text] : tags) EXPECT_EQ(Probe(file, std::string("format_tags=") + tag), std::string(text) + "\n");
        }
    }
}

TEST_F(VideoExportKinds, ADVFrameKeepsItsColourAndAPictureDVCannotHoldWritesNothing) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    // A PAL clip, red for its first second and blue for the next.
    const std::string coloured = dir.file("colours.avi");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i color=c=red:size=720x576:rate=25:duration=1 -f lavfi -i "
                                   "color=c=blue:size=720x576:rate=25:duration=1 -filter_complex concat=n=2:v=1 "
                                   "-c:v mpeg4 -q:v 2 '" + coloured + "'").Ok());
    ASSERT_NO_FATAL_FAILURE(UseFile(coloured));
    const std::string file = dir.file("tape.dv");
    DVOutputSettings dv;
    dv.outputFileName = AnsiToUtf16(file, CP_UTF8);
    ASSERT_EQ(S_OK, player.ExportToDV(nullptr, &dv, nullptr));
    // Frames 12 and 37 as ffmpeg decodes them, one pixel of their centre in RGB.
    const struct { int frame; int r, g, b; } colours[] = {{12, 255, 0, 0}, {37, 0, 0, 255}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.frame);
        const std::string rgb = talvotest::ToolOutput(
            "ffmpeg -v error -i '" + file + "' -vf \"select=eq(n\\," + std::to_string(c.frame) +
            "),format=rgb24,crop=1:1:360:288\" -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
        int r = -1, g = -1, b = -1;
        ASSERT_EQ(3, std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b)) << rgb;
        EXPECT_NEAR(r, c.r, 24);
        EXPECT_NEAR(g, c.g, 24);
        EXPECT_NEAR(b, c.b, 24);
    }

    // The fixture's 320 x 240 clip is no DV picture: refused, the user's file kept, nothing left beside it.
    ASSERT_NO_FATAL_FAILURE(UseFile(clip));
    std::ofstream(file) << "the user's own tape";
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, player.ExportToDV(nullptr, &dv, nullptr));
    EXPECT_EQ(Contents(file), "the user's own tape");
    EXPECT_NE(access((file + ".writing").c_str(), F_OK), 0);
    // Nor is PAL's size at another rate, nor NTSC with sound at 44.1 kHz.
    ASSERT_NO_FATAL_FAILURE(UseClip("size=720x576:rate=30", 1));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, player.ExportToDV(nullptr, &dv, nullptr));
    ASSERT_NO_FATAL_FAILURE(UseClip("size=720x480:rate=30000/1001", 1));
    dv.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, player.ExportToDV(nullptr, &dv, nullptr));
    EXPECT_EQ(Contents(file), "the user's own tape");
    EXPECT_NE(access((file + ".writing").c_str(), F_OK), 0);
}

TEST_F(VideoExportKinds, TheQuickTimeSettingsTextIsTheCodecsOptionsAndAnUnknownOneWritesNothing) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string file = dir.file("film.mov");
    QuickTimeExportSettings qt;
    qt.outputFileName = AnsiToUtf16(file, CP_UTF8);
    // Every frame a key frame: 50 of them.
    qt.encoderSettings = u"g=1";
    ASSERT_EQ(S_OK, player.ExportQuickTime(nullptr, &qt, nullptr));
    EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -select_streams v:0 -skip_frame nokey -count_frames -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" + file + "'"), "50\n");
    std::ofstream(file) << "the user's own film";
    qt.encoderSettings = u"no_such_option=1";
    EXPECT_EQ(E_INVALIDARG, player.ExportQuickTime(nullptr, &qt, nullptr));
    EXPECT_EQ(Contents(file), "the user's own film");
    EXPECT_NE(access((file + ".writing").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// Whether the file holds an ASF index object ({33000890-E5B1-11CF-89F4-00A0C90349CB}).
bool HasAsfIndex(const std::string& file) {
    static const char kIndex[16] = {'\x90', '\x08', '\x00', '\x33', '\xB1', '\xE5', '\xCF', '\x11',
                                    '\x89', '\xF4', '\x00', '\xA0', '\xC9', '\x03', '\x49', '\xCB'};
    return Contents(file).find(std::string(kIndex, 16)) != std::string::npos;
}

TEST_F(VideoExportKinds, WindowsMediaInTwoPassesAndIndexedAfterwards) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string file = dir.file("film.wmv");
    WindowsMediaExportSettings wm;
    wm.outputFileName = AnsiToUtf16(file, CP_UTF8);
    wm.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    // Without either, the writer indexes the file itself.
    ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
    EXPECT_TRUE(HasAsfIndex(file));
    ASSERT_EQ(0, unlink(file.c_str()));

    wm.multipass = 1;
    wm.index = 1;
    HRESULT hr = S_OK;
    CVideoGraph exporter(Environment::Document(), nullptr, &track, env, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, exporter.SetWindowsMediaOutput(wm));
    ASSERT_EQ(S_OK, exporter.Build(FALSE));
    // The first run analyses and writes nothing; the second, from the start, writes the file
    // without an index; the indexer adds it.
    ASSERT_EQ(S_OK, exporter.RunExport(nullptr));
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the analysis wrote nothing";
    IMediaSeeking* seeking = exporter.GetMediaSeeking();
    ASSERT_NE(seeking, nullptr);
    LONGLONG start = 0;
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    seeking->Release();
    ASSERT_EQ(S_OK, exporter.RunExport(nullptr));
    ASSERT_EQ(access(file.c_str(), F_OK), 0);
    EXPECT_FALSE(HasAsfIndex(file));
    EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" + file + "'"),
              "50\n") << "the file is whole without its index";
    ASSERT_EQ(S_OK, exporter.IndexWindowsMediaFile(nullptr));
    EXPECT_TRUE(HasAsfIndex(file));

    // The driver does the same in one call.
    ASSERT_EQ(0, unlink(file.c_str()));
    ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
    EXPECT_TRUE(HasAsfIndex(file));
    EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=codec_name,nb_read_frames -of csv=p=0 '" + file + "'"),
              "wmv2,50\n");
    EXPECT_EQ(Probe(file, "stream=codec_name -select_streams a:0"), "wmav2\n");
}

}  // namespace

namespace {

// A profile of a picture (160 x 120 unless given; 0 x 0: the source's) at 300 kbit/s and, when
// asked, 128 kbit/s of sound.
IWMProfile* MakeProfile(bool sound, LONG width = 160, LONG height = 120) {
    std::vector<ProfileTextStream> streams(sound ? 2 : 1);
    ProfileTextStream& video = streams[0];
    video.number = 1;
    video.name = u"Video";
    video.connection = u"Video1";
    video.major = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_RGB24;
    video.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER info{};
    info.dwBitRate = 300000;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 24;
    const BYTE* b = reinterpret_cast<const BYTE*>(&info);
    video.format.assign(b, b + sizeof info);
    if (sound) {
        ProfileTextStream& audio = streams[1];
        audio.number = 2;
        audio.name = u"Audio";
        audio.connection = u"Audio2";
        audio.major = MEDIATYPE_Audio;
        audio.subtype = WMMEDIASUBTYPE_WMAudioV8;
        audio.formattype = FORMAT_WaveFormatEx;
        const BYTE wave[18] = {0x61, 0x01, 2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 0x40, 0, 16, 0, 0, 0};
        audio.format.assign(wave, wave + sizeof wave);
    }
    IWMProfileManager* manager = nullptr;
    EXPECT_EQ(S_OK, CreateWMProfileManager(&manager));
    IWMProfile* profile = nullptr;
    EXPECT_EQ(S_OK, manager->LoadProfileByData(WriteProfileText(streams).c_str(), &profile));
    manager->Release();
    return profile;
}

DWORD StreamCount(IWMProfile* profile) {
    DWORD n = 0;
    profile->GetStreamCount(&n);
    return n;
}

TEST_F(VideoExportKinds, AWindowsMediaProfileShapesTheFileAndStaysTheUsers) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string file = dir.file("sized.wmv");
    WindowsMediaExportSettings wm;
    wm.outputFileName = AnsiToUtf16(file, CP_UTF8);
    wm.profile = MakeProfile(true);
    ASSERT_NE(wm.profile, nullptr);
    // Without sound the export takes the sound stream out of a copy, not out of the user's profile.
    ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
    EXPECT_EQ(Probe(file, "stream=codec_name,width,height -select_streams v:0"), "wmv2,160,120\n");
    EXPECT_EQ(Probe(file, "stream=codec_type"), "video\n");
    EXPECT_EQ(StreamCount(wm.profile), 2u);
    // With sound, both streams.
    wm.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
    EXPECT_EQ(Probe(file, "stream=codec_name -select_streams a:0"), "wmav2\n");
    EXPECT_EQ(Probe(file, "stream=width -select_streams v:0"), "160\n");

    // A profile without a sound stream cannot take the sound asked for: refused, nothing written.
    wm.profile->Release();
    wm.profile = MakeProfile(false);
    std::ofstream(file) << "the user's own film";
    EXPECT_TRUE(FAILED(player.ExportWindowsMedia(nullptr, &wm, nullptr)));
    EXPECT_EQ(Contents(file), "the user's own film");
    EXPECT_NE(access((file + ".writing").c_str(), F_OK), 0);

    // A profile that leaves the size to the source gets the playback window's; the user's
    // profile still leaves it to the source.
    wm.profile->Release();
    wm.profile = MakeProfile(true, 0, 0);
    IVideoWindow* window = nullptr;
    ASSERT_EQ(S_OK, player.GetVideoInterfaces(nullptr, &window));
    ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 200, 150));
    window->Release();
    ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
    EXPECT_EQ(Probe(file, "stream=width,height -select_streams v:0"), "200,150\n");
    EXPECT_EQ(S_OK, IsSourceSizedVideoProfile(wm.profile));
}

}  // namespace

namespace {

// Each offered profile, as the export dialog hands it on, writes the picture size and sound rate
// it names; the one of the video's own size takes the playback window's.
TEST_F(VideoExportKinds, EachOfferedProfileWritesThePictureAndSoundItNames) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    IVideoWindow* window = nullptr;
    ASSERT_EQ(S_OK, player.GetVideoInterfaces(nullptr, &window));
    ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 200, 150));
    window->Release();
    const char* const written[] = {"wmv2,200,150", "wmv2,640,480", "wmv2,320,240", "wmv2,160,120"};
    const char* const sound[] = {"wmav2,128000", "wmav2,96000", "wmav2,64000", "wmav2,48000"};
    std::vector<std::u16string> names;
    ASSERT_EQ(S_OK, ListSystemProfiles(&names));
    ASSERT_EQ(names.size(), std::size(written));
    for (DWORD i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string file = dir.file("offered-" + std::to_string(i) + ".wmv");
        WindowsMediaExportSettings wm;
        wm.outputFileName = AnsiToUtf16(file, CP_UTF8);
        wm.audioFileName = AnsiToUtf16(this->sound, CP_UTF8);
        ASSERT_EQ(S_OK, LoadSystemProfile(i, &wm.profile));
        ASSERT_EQ(S_OK, player.ExportWindowsMedia(nullptr, &wm, nullptr));
        EXPECT_EQ(Probe(file, "stream=codec_name,width,height -select_streams v:0"), std::string(written[i]) + "\n");
        EXPECT_EQ(Probe(file, "stream=codec_name,bit_rate -select_streams a:0"), std::string(sound[i]) + "\n");
    }
}

}  // namespace

namespace {

// A compressor filter from the system's list between the pictures and the AVI writer, on the
// direct route (the untrimmed clip) and through the editing timeline (one trimmed by its last
// picture, black in its place as long as the sound): the file holds the codec's pictures; the record's key frames, quality and data rate reach the codec,
// and one the codec does not have fails the export and writes nothing.
class VideoCompressorExport : public VideoExportKinds {
protected:
    IBaseFilter* Compressor(LONG codec, REFCLSID category = CLSID_VideoCompressorCategory) {
        ICreateDevEnum* devices = nullptr;
        IEnumMoniker* list = nullptr;
        IMoniker* device = nullptr;
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(S_OK, CreateSystemDeviceEnum(&devices));
        EXPECT_EQ(S_OK, devices->CreateClassEnumerator(category, &list, 0));
        while (!filter && list->Next(1, &device, nullptr) == S_OK) {
            LONG c = -1;
            if (SUCCEEDED(ReadCompressorCodec(device, &c)) && c == codec) {
                EXPECT_EQ(S_OK, device->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
            }
            device->Release();
        }
        list->Release();
        devices->Release();
        return filter;
    }
    // Exports the track with the codec's compressor and the settings; the file's name.
    HRESULT Export(LONG codec, LONG keyFrames, double quality, LONG dataRate, const std::string& name) {
        AviExportSettings avi;
        avi.outputFileName = AnsiToUtf16(dir.file(name), CP_UTF8);
        avi.audioFileName = AnsiToUtf16(sound, CP_UTF8);
        avi.videoCompressor = Compressor(codec);
        avi.keyFrameRate = keyFrames;
        avi.quality = quality;
        avi.dataRate = dataRate;
        return avi.videoCompressor ? player.ExportAvi(nullptr, &avi, nullptr) : E_FAIL;
    }
    // Frame numbers of the key frames, as ffprobe reads the packets' flags.
    std::string KeyFrames(const std::string& name) {
        return talvotest::ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                     dir.file(name) + "' | grep -n K | cut -d: -f1 | awk '{printf \"%d \", $1 - 1}'");
    }
    // Bytes of the file's pictures.
    long VideoBytes(const std::string& name) {
        const std::string sum = talvotest::ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                                      dir.file(name) + "' | awk '{s += $1} END {print s}'");
        return sum.empty() ? -1 : std::stol(sum);
    }
    void Trim() {
        CVideoFileEntry* entry = track.GetAt(0);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(S_OK, entry->SetTrim(0, entry->length - 10000000 / 25));
    }
};

TEST_F(VideoCompressorExport, TheChosenCompressorWritesItsCodecOnBothRoutes) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    const struct {
        LONG codec;
        const char* video;
    } codecs[] = {{kAviFfv1, "ffv1,320,240,25/1"}, {kAviMotionJpeg, "mjpeg,320,240,25/1"}, {kAviMpeg4, "mpeg4,320,240,25/1"}};
    for (bool timeline : {false, true}) {
        if (timeline) {
            ASSERT_NO_FATAL_FAILURE(Trim());
        }
        for (const auto& c : codecs) {
            const std::string encoder = std::string(c.video).substr(0, std::string(c.video).find(','));
            REQUIRE_ENCODER(encoder);
            ASSERT_TRUE(AviVideoCodecAvailable(c.codec)) << encoder;
            SCOPED_TRACE(std::string(c.video) + (timeline ? " through the timeline" : " direct"));
            const std::string name = "c" + std::to_string(c.codec) + (timeline ? "t" : "d") + ".avi";
            ASSERT_EQ(S_OK, Export(c.codec, -1, -1.0, -1, name));
            const std::string file = dir.file(name);
            EXPECT_EQ(Probe(file, "stream=codec_name,width,height,r_frame_rate -select_streams v:0"), std::string(c.video) + "\n");
            EXPECT_EQ(Probe(file, "stream=codec_name,sample_rate,channels -select_streams a:0"), "pcm_s16le,44100,2\n");
            EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" + file + "'"),
                      "50\n");
            ExpectTwentySixthFrameMatches(file, clip);
        }
    }
}

// The sound through each audio compressor: the codec ffprobe names, and what ffmpeg decodes is the
// sox tone (440 Hz, RMS of a sine at -6 dB: 0.5 / sqrt 2) over the whole two seconds.
TEST_F(VideoCompressorExport, TheChosenAudioCompressorWritesItsCodecOnBothRoutes) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("sox");
    const struct {
        LONG codec;
        const char* audio;  // codec_name,sample_rate,channels
        const char* encoder;
    } codecs[] = {{kAviAudioMp2, "mp2,44100,2", "mp2"},
                  {kAviAudioMp3, "mp3,44100,2", "libmp3lame"},
                  {kAviAudioImaAdpcm, "adpcm_ima_wav,44100,2", "adpcm_ima_wav"}};
    int exported = 0;
    for (bool timeline : {false, true}) {
        if (timeline) {
            ASSERT_NO_FATAL_FAILURE(Trim());
        }
        for (const auto& c : codecs) {
            REQUIRE_ENCODER(c.encoder);
            ASSERT_TRUE(AviAudioCodecAvailable(c.codec)) << c.encoder;
            SCOPED_TRACE(std::string(c.audio) + (timeline ? " through the timeline" : " direct"));
            const std::string name = "a" + std::to_string(c.codec) + (timeline ? "t" : "d") + ".avi";
            AviExportSettings avi;
            avi.outputFileName = AnsiToUtf16(dir.file(name), CP_UTF8);
            avi.audioFileName = AnsiToUtf16(sound, CP_UTF8);
            avi.videoCompressorIndex = kAviFfv1;
            avi.audioCompressor = Compressor(c.codec, CLSID_AudioCompressorCategory);
            ASSERT_NE(avi.audioCompressor, nullptr);
            ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &avi, nullptr));
            ++exported;
            const std::string file = dir.file(name);
            EXPECT_EQ(Probe(file, "stream=codec_name,sample_rate,channels -select_streams a:0"), std::string(c.audio) + "\n");
            EXPECT_EQ(Probe(file, "stream=codec_name -select_streams v:0"), "ffv1\n");
            const std::string decoded = dir.file(name + ".wav");
            ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -i '" + file + "' -map 0:a -c:a pcm_s16le '" + decoded + "'").Ok());
            // Two seconds, give or take the codec's last frame and lead-in.
            const double seconds = std::stod(talvotest::ToolOutput("soxi -D '" + decoded + "'"));
            EXPECT_GE(seconds, 1.99);
            EXPECT_LE(seconds, 2.06);
            const std::string stat = talvotest::ToolOutput("sox '" + decoded + "' -n trim 0.1 1.8 remix 1 stat 2>&1");
            const auto figure = [&stat](const std::string& label) {
                const size_t at = stat.find(label);
                return at == std::string::npos ? -1.0 : std::stod(stat.substr(stat.find(':', at) + 1));
            };
            EXPECT_NEAR(figure("RMS     amplitude"), 0.3536, 0.02) << stat;
            EXPECT_NEAR(figure("Rough   frequency"), 440.0, 5.0) << stat;
        }
    }
    EXPECT_GT(exported, 0) << "no audio compressor to export with";
}

TEST_F(VideoCompressorExport, TheRecordsSettingsReachTheCodecAndOnesItLacksFailTheExport) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    for (const char* encoder : {"mpeg4", "mjpeg", "ffv1"}) REQUIRE_ENCODER(encoder);
    ASSERT_TRUE(AviVideoCodecAvailable(kAviMpeg4) && AviVideoCodecAvailable(kAviMotionJpeg) &&
                AviVideoCodecAvailable(kAviFfv1));
    // Key frames every 10 pictures, on both routes.
    ASSERT_EQ(S_OK, Export(kAviMpeg4, 10, -1.0, -1, "keys.avi"));
    EXPECT_EQ(KeyFrames("keys.avi"), "0 10 20 30 40 ");
    // Quality 0.0 is applied (smaller than the best), as is a data rate (smaller than a high
    // one, on a noisy picture that the codec cannot make small at any rate).
    ASSERT_EQ(S_OK, Export(kAviMotionJpeg, -1, 0.0, -1, "worst.avi"));
    ASSERT_EQ(S_OK, Export(kAviMotionJpeg, -1, 1.0, -1, "best.avi"));
    EXPECT_LT(VideoBytes("worst.avi") * 2, VideoBytes("best.avi"));
    // Without a compressor filter the writer's own codec takes the quality the same way.
    for (const auto& [quality, name] : {std::pair{0.0, "own-worst.avi"}, std::pair{1.0, "own-best.avi"}}) {
        AviExportSettings avi;
        avi.outputFileName = AnsiToUtf16(dir.file(name), CP_UTF8);
        avi.videoCompressorIndex = kAviMotionJpeg;
        avi.quality = quality;
        ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &avi, nullptr));
    }
    EXPECT_LT(VideoBytes("own-worst.avi") * 2, VideoBytes("own-best.avi"));
    const std::string noisy = dir.file("noisy.avi");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i \"testsrc=size=320x240:rate=25:duration=2,noise=alls=30:allf=t\" "
                                   "-c:v mpeg4 -q:v 2 '" + noisy + "'").Ok());
    ASSERT_NO_FATAL_FAILURE(UseFile(noisy));
    ASSERT_EQ(S_OK, Export(kAviMpeg4, -1, -1.0, 100000, "slow.avi"));
    ASSERT_EQ(S_OK, Export(kAviMpeg4, -1, -1.0, 4000000, "fast.avi"));
    EXPECT_LT(VideoBytes("slow.avi") * 2, VideoBytes("fast.avi"));
    // Through the timeline too; the black picture after the trimmed clip's end is a new scene,
    // which the codec starts with a key frame of its own.
    ASSERT_NO_FATAL_FAILURE(Trim());
    ASSERT_EQ(S_OK, Export(kAviMpeg4, 10, -1.0, -1, "trimmed-keys.avi"));
    EXPECT_EQ(KeyFrames("trimmed-keys.avi"), "0 10 20 30 40 49 ");

    // What the codec does not have: refused with the reason, the user's older file kept.
    const struct {
        const char* name;
        LONG codec, keyFrames;
        double quality;
        LONG dataRate;
        HRESULT expected;
    } lacking[] = {
        {"quality of lossless FFV1", kAviFfv1, -1, 0.5, -1, E_NOTIMPL},
        {"a data rate of lossless FFV1", kAviFfv1, -1, -1.0, 500000, E_INVALIDARG},
        {"key frames of Motion JPEG (each picture is one)", kAviMotionJpeg, 5, -1.0, -1, E_NOTIMPL},
    };
    for (const auto& l : lacking) {
        SCOPED_TRACE(l.name);
        const std::string kept = dir.file("kept.avi");
        std::ofstream(kept) << "the user's own film";
        EXPECT_EQ(l.expected, Export(l.codec, l.keyFrames, l.quality, l.dataRate, "kept.avi"));
        WORD code = 0;
        HRESULT last = S_OK;
        GetLastEngineError(&code, &last);
        EXPECT_EQ(last, l.expected);
        EXPECT_EQ(Contents(kept), "the user's own film");
        EXPECT_NE(access((kept + ".writing").c_str(), F_OK), 0);
    }
}


// A DV tape deck as the transmit category would list it, standing in for a device: it takes
// interleaved DV frames as a renderer, keeps them, notes which of the DV branch's filters are in
// its graph when the graph starts it, and records every transport mode it is told.
const CLSID CLSID_FakeDvDeck = {0x3C1B8E21, 0x6A0F, 0x4D2B, {0x9E, 0x51, 0x7A, 0x33, 0x0C, 0x84, 0x1D, 0x6E}};

class CFakeDvDeck final : public CBaseRenderer, public IAMExtDevice, public IAMExtTransport {
public:
    CFakeDvDeck(LONG type, LONG signal, bool transport, HRESULT* hr)
        : CBaseRenderer(CLSID_FakeDvDeck, "CFakeDvDeck", nullptr, hr), m_type(type), m_signal(signal), m_transport(transport) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IAMExtDevice) return GetInterface(static_cast<IAMExtDevice*>(this), object);
        if (riid == IID_IAMExtTransport && m_transport) return GetInterface(static_cast<IAMExtTransport*>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type->majortype == MEDIATYPE_Interleaved && type->subtype == MEDIASUBTYPE_dvsd ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* bits = nullptr;
        sample->GetPointer(&bits);
        std::lock_guard<std::mutex> g(lock);
        stream.append(reinterpret_cast<const char*>(bits), size_t(sample->GetActualDataLength()));
        ++frames;
        return S_OK;
    }
    // Noted as the graph starts the deck, on the graph's thread before the renderer's own lock is
    // taken (the graph is asked under its lock, as the graph then takes the renderer's).
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        std::string names;
        for (const char16_t* name : {u"Infinite Tee", u"DV video encoder", u"DV Mux", u"DV Output Device"}) {
            IBaseFilter* found = nullptr;
            if (Graph() && SUCCEEDED(Graph()->FindFilterByName(name, &found)) && found) {
                names += Utf16ToUtf8(name) + ";";
                found->Release();
            }
        }
        {
            std::lock_guard<std::mutex> g(lock);
            branch = names;
        }
        return CBaseRenderer::Run(start);
    }
    STDMETHODIMP GetCapability(LONG capability, LONG* value, double*) override {
        if (capability != ED_DEVCAP_DEVICE_TYPE || !value) return E_INVALIDARG;
        *value = m_type;
        return S_OK;
    }
    STDMETHODIMP GetTransportBasicParameters(LONG parameter, LONG* value, LPWSTR*) override {
        if (parameter != ED_TRANSBASIC_INPUT_SIGNAL || !value) return E_INVALIDARG;
        *value = m_signal;
        return S_OK;
    }
    STDMETHODIMP put_Mode(LONG mode) override {
        std::lock_guard<std::mutex> g(lock);
        modes.push_back(mode);
        return S_OK;
    }
    STDMETHODIMP get_Mode(LONG* mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard<std::mutex> g(lock);
        *mode = modes.empty() ? 0 : modes.back();
        return S_OK;
    }

    std::mutex lock;
    std::string stream, branch;
    int frames = 0;
    std::vector<LONG> modes;

private:
    LONG m_type, m_signal;
    bool m_transport;
};

class CFakeDeckBag final : public ComObject<IPropertyBag, IID_IPropertyBag> {
public:
    CFakeDeckBag(std::u16string description, std::u16string friendly) : m_description(std::move(description)), m_friendly(std::move(friendly)) {}
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        const std::u16string key(name);
        const std::u16string* text = key == u"Description" ? &m_description : key == u"FriendlyName" ? &m_friendly : nullptr;
        if (!text || text->empty()) return E_INVALIDARG;
        value->vt = VT_BSTR;
        V_BSTR(value) = SysAllocString(text->c_str());
        return S_OK;
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::u16string m_description, m_friendly;
};

// The deck's moniker: binds to the one deck (or to nothing), its names in a bag.
class CFakeDeckMoniker final : public ComObject<IMoniker, IID_IMoniker> {
public:
    CFakeDeckMoniker(CFakeDvDeck* deck, std::u16string description, std::u16string friendly)
        : m_deck(deck), m_description(std::move(description)), m_friendly(std::move(friendly)) {}
    STDMETHODIMP BindToStorage(void*, IMoniker*, REFIID riid, void** object) override {
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        *object = static_cast<IPropertyBag*>(new CFakeDeckBag(m_description, m_friendly));
        return S_OK;
    }
    STDMETHODIMP BindToObject(void*, IMoniker*, REFIID riid, void** object) override {
        *object = nullptr;
        return m_deck ? static_cast<CBaseRenderer*>(m_deck)->QueryInterface(riid, object) : E_FAIL;
    }
    ULONG Refs() {
        AddRef();
        return Release();
    }

private:
    CFakeDvDeck* m_deck;
    std::u16string m_description, m_friendly;
};

// A deck of the type and signal, entered into the transmit category while this lives.
struct EnteredDeck {
    EnteredDeck(LONG type, LONG signal, bool transport, const char16_t* description, const char16_t* friendly) {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(S_OK, CreateRendererFilter<CFakeDvDeck>(&filter, type, signal, transport));
        deck = static_cast<CFakeDvDeck*>(static_cast<CBaseRenderer*>(filter));
        moniker = new CFakeDeckMoniker(deck, description, friendly);
        EXPECT_EQ(S_OK, EnterCategoryDevice(CLSID_TransmitCategory, moniker));
    }
    ~EnteredDeck() {
        EXPECT_EQ(S_OK, RemoveCategoryDevice(CLSID_TransmitCategory, moniker));
        moniker->Release();
        static_cast<CBaseRenderer*>(deck)->Release();
    }
    // A reference for a record or a call that takes one over.
    IMoniker* Give() {
        moniker->AddRef();
        return moniker;
    }
    CFakeDvDeck* deck = nullptr;
    CFakeDeckMoniker* moniker = nullptr;
};

class VideoDvDevice : public VideoExportKinds {};

TEST_F(VideoDvDevice, TheTransmitListHoldsTapeDecksWithATransportAndADeckSetsTheStandard) {
    std::vector<IMoniker*> devices;
    EXPECT_EQ(S_FALSE, player.EnumerateDVDevices(&devices, CLSID_TransmitCategory)) << "no DV device is attached";
    EXPECT_TRUE(devices.empty());
    EnteredDeck pal(ED_DEVTYPE_VCR, ED_TRANSBASIC_SIGNAL_625_50_SD, true, u"Studio deck", u"Deck A");
    EnteredDeck camera(0x1009, ED_TRANSBASIC_SIGNAL_625_50_SD, true, u"", u"Camera");
    EnteredDeck mute(ED_DEVTYPE_VCR, ED_TRANSBASIC_SIGNAL_625_50_SD, false, u"", u"No transport");
    EnteredDeck ntsc(ED_DEVTYPE_VCR, ED_TRANSBASIC_SIGNAL_525_60_SD, true, u"", u"Deck B");
    ASSERT_EQ(S_OK, player.EnumerateDVDevices(&devices, CLSID_TransmitCategory));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], pal.moniker);
    EXPECT_EQ(devices[1], ntsc.moniker);
    // The description before the friendly name; the call takes over the reference it is given.
    const struct {
        IMoniker* device;
        const char16_t* name;
    } names[] = {{devices[0], u"Studio deck"}, {devices[1], u"Deck B"}};
    for (const auto& n : names) {
        std::u16string name;
        const ULONG before = static_cast<CFakeDeckMoniker*>(n.device)->Refs();
        n.device->AddRef();
        EXPECT_EQ(S_OK, player.GetDeviceName(n.device, &name));
        EXPECT_EQ(name, n.name);
        EXPECT_EQ(static_cast<CFakeDeckMoniker*>(n.device)->Refs(), before);
    }
    // A second listing lets go of the first.
    EXPECT_EQ(S_OK, player.EnumerateDVDevices(&devices, CLSID_TransmitCategory));
    for (IMoniker* m : devices) m->Release();

    // The deck's signal sets the graph's standard; a moniker binding to nothing clears the device.
    EXPECT_EQ(S_OK, player.SetDVDevice(nullptr, pal.Give()));
    EXPECT_EQ(graph->DVStandard(), DVENCODERVIDEOFORMAT_PAL);
    IMoniker* chosen = player.GetDVDeviceMoniker(nullptr);
    EXPECT_EQ(chosen, pal.moniker);
    if (chosen) chosen->Release();
    EXPECT_EQ(S_OK, player.SetDVDevice(nullptr, ntsc.Give()));
    EXPECT_EQ(graph->DVStandard(), DVENCODERVIDEOFORMAT_NTSC);
    auto* nothing = new CFakeDeckMoniker(nullptr, u"", u"Gone");
    EXPECT_EQ(E_INVALIDARG, player.SetDVDevice(nullptr, nothing));
    EXPECT_EQ(player.GetDVDeviceMoniker(nullptr), nullptr);
    EXPECT_EQ(S_OK, player.SetDVDevice(nullptr, nullptr));
}

// The project's video and sound sent to a PAL deck, straight from the clip and through the
// editing timeline: the branch's encoder, multiplexer and the device are in the graph, the deck takes 50 frames that ffprobe reads as a PAL DV stream with
// the sound, its 26th picture the clip's; the deck is told to stop, also after a cancel; a
// picture that does not suit the deck is refused.
TEST_F(VideoDvDevice, APalDeckTakesTheVideoWithItsSoundAndIsToldToStop) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    ASSERT_NO_FATAL_FAILURE(UseClip("size=720x576:rate=25", 2));
    const std::string source = dir.file("clip-1.avi");
    EnteredDeck pal(ED_DEVTYPE_VCR, ED_TRANSBASIC_SIGNAL_625_50_SD, true, u"", u"Deck A");
    EnteredDeck ntsc(ED_DEVTYPE_VCR, ED_TRANSBASIC_SIGNAL_525_60_SD, true, u"", u"Deck B");
    // The playback graph gives the device up to the export.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    DVOutputSettings dv;
    dv.moniker = pal.Give();
    dv.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    CountingSink sink;
    ASSERT_EQ(S_OK, player.ExportToDV(nullptr, &dv, &sink));
    EXPECT_EQ(graph->Flags() & 2, 0u) << "the playback graph was torn down";
    EXPECT_EQ(pal.deck->branch, "DV video encoder;DV Mux;DV Output Device;");
    EXPECT_EQ(pal.deck->frames, 50);
    EXPECT_EQ(pal.deck->modes, std::vector<LONG>{ED_MODE_STOP});
    const std::string taken = dir.file("taken.dv");
    std::ofstream(taken, std::ios::binary) << pal.deck->stream;
    EXPECT_EQ(Probe(taken, "stream=codec_name,width,height,r_frame_rate -select_streams v:0"), "dvvideo,720,576,25/1\n");
    EXPECT_EQ(Probe(taken, "stream=codec_name,sample_rate,channels -select_streams a:0"), "pcm_s16le,44100,2\n");
    ExpectTwentySixthFrameMatches(taken, source);

    // Through the editing timeline: the clip one frame short, the sound's two seconds still 50
    // frames (the last one black).
    CVideoFileEntry* entry = track.GetAt(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(S_OK, entry->SetTrim(0, entry->length - 10000000 / 25));
    pal.deck->stream.clear();
    pal.deck->frames = 0;
    ASSERT_EQ(S_OK, player.ExportToDV(nullptr, &dv, nullptr));
    EXPECT_EQ(pal.deck->branch, "DV video encoder;DV Mux;DV Output Device;");
    EXPECT_EQ(pal.deck->frames, 50);
    std::ofstream(taken, std::ios::binary | std::ios::trunc) << pal.deck->stream;
    EXPECT_EQ(Probe(taken, "stream=codec_name,width,height -select_streams v:0"), "dvvideo,720,576\n");
    ExpectTwentySixthFrameMatches(taken, source);
    EXPECT_EQ(pal.deck->modes, (std::vector<LONG>{ED_MODE_STOP, ED_MODE_STOP}));

    // Cancelled at the first report of the run: the deck is told to stop all the same.
    CountingSink cancel(2);
    EXPECT_EQ(E_ABORT, player.ExportToDV(nullptr, &dv, &cancel));
    EXPECT_EQ(pal.deck->modes, (std::vector<LONG>{ED_MODE_STOP, ED_MODE_STOP, ED_MODE_STOP}));

    // A PAL picture does not suit an NTSC deck: the branch is refused, nothing reaches the deck
    // and, nothing having started, it is not told anything.
    DVOutputSettings other = dv;
    other.moniker->Release();
    other.moniker = ntsc.Give();
    EXPECT_TRUE(FAILED(player.ExportToDV(nullptr, &other, nullptr)));
    EXPECT_EQ(ntsc.deck->frames, 0);
    EXPECT_TRUE(ntsc.deck->modes.empty());
}

}  // namespace
