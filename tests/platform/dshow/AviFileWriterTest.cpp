// The AVI writer over an ffmpeg-made clip and a sox-made stereo WAV, run through our graph with
// no clock: ffprobe reads back the streams, the frame count and the duration of each stream, and
// ffmpeg's PSNR filter compares the written pictures with the source's; each codec writes a file
// ffprobe names it in; a stop before the end leaves no temporary file and a file already under the
// target's name as it was; names too long are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Wide(const std::string& s) { return AnsiToUtf16(s, CP_UTF8); }

// The filter's first output pin whose first offered type is of the major type.
IPin* OutputOf(IBaseFilter* filter, const GUID& major) {
    // Reads only the first type each output offers, so a pin that lists the wanted major type
    // further down is passed over. The result carries its own reference, which the caller
    // releases; null means no pin matched.
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    // The loop gives back the enumerator's reference to every pin it looks at, so the match needs
    // its own AddRef to outlive the round.
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        pin->QueryDirection(&dir);
        IEnumMediaTypes* types = nullptr;
        AM_MEDIA_TYPE* type = nullptr;
        if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &type, nullptr) == S_OK) {
            if (type->majortype == major) {
                found = pin;
                pin->AddRef();
            }
            DeleteMediaType(type);
        }
        if (types) types->Release();
        pin->Release();
    }
    pins->Release();
    return found;
}

// Counts pins in the enumerator's order without asking their direction, so n is a place in that
// list. With n = 1 it takes the first pin, releases it and takes the second. The pointer is
// cleared before each step, so a filter with too few pins gives null and not a pin already
// released. The caller releases the result.
IPin* InputOf(IBaseFilter* filter, int n) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* pin = nullptr;
    for (int i = 0; i <= n; ++i) {
        if (pin) pin->Release();
        pin = nullptr;
        if (pins->Next(1, &pin, nullptr) != S_OK) break;
    }
    pins->Release();
    return pin;
}

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// its expected text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds one graph with the writer already in it. SetUp makes the first three interfaces; control
// stays null until Connect has reached its last line. The members are destroyed after TearDown, so
// the temporary directory outlives the graph that writes into it.
class AviFileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        ASSERT_EQ(S_OK, CreateAviFileWriter(&writer));
        ASSERT_EQ(S_OK, graph->AddFilter(writer, kAviFileWriterName));
        ASSERT_EQ(S_OK, writer->QueryInterface(IID_IAviFileWriter, reinterpret_cast<void**>(&settings)));
    }
    void TearDown() override {
        if (control) {
            // Stops the graph before any interface goes, so that no filter is still streaming
            // while the graph is taken apart. A test that failed inside Connect has no control
            // yet, hence the check.
            control->Stop();
            control->Release();
        }
        if (settings) settings->Release();
        if (writer) writer->Release();
        if (graph) {
            DismantleGraph(graph);
            graph->Release();
        }
    }
    // The clip's pictures into the writer's video input, the sound file's into its audio input
    // (none when empty); the graph without a clock.
    void Connect(const std::string& clip, const std::string& sound) {
        // An ASSERT in here only leaves Connect, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. This pointer serves both files in turn and is
        // released before the second one overwrites it.
        IBaseFilter* source = nullptr;
        ASSERT_EQ(S_OK, graph->AddSourceFilter(Wide(clip).c_str(), u"clip", &source));
        IPin* out = OutputOf(source, MEDIATYPE_Video);
        IPin* in = InputOf(writer, 0);
        ASSERT_TRUE(out && in);
        ASSERT_EQ(S_OK, graph->Connect(out, in));
        out->Release();
        in->Release();
        source->Release();
        if (!sound.empty()) {
            ASSERT_EQ(S_OK, graph->AddSourceFilter(Wide(sound).c_str(), u"sound", &source));
            out = OutputOf(source, MEDIATYPE_Audio);
            ASSERT_NE(out, nullptr);
            IPin* pcm = nullptr;
            // The writer is given the decoder's output, not the file source's own pin; both pins
            // are held by reference here and released below.
            ASSERT_EQ(S_OK, ConnectToAudioDecoder(graph, out, &pcm));
            in = InputOf(writer, 1);
            ASSERT_EQ(S_OK, graph->Connect(pcm, in));
            pcm->Release();
            out->Release();
            in->Release();
            source->Release();
        }
        // With no clock nothing paces the samples, so the export runs as fast as the filters can
        // work and not at the clip's speed.
        IMediaFilter* filter = nullptr;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)));
        filter->SetSyncSource(nullptr);
        filter->Release();
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
    }
    // Runs the graph to its end: the code the graph ended with.
    LONG RunToEnd() {
        // EXPECT is used here because gtest's ASSERT macros need a function returning void. On a
        // timeout the code keeps its 0, which is not EC_COMPLETE, so the caller's own check fails
        // too. The graph is stopped before returning, and the callers look at the file only after
        // that.
        IMediaEvent* events = nullptr;
        EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
        EXPECT_EQ(S_OK, control->Run());
        LONG code = 0;
        EXPECT_EQ(S_OK, events->WaitForCompletion(60000, &code)) << "the export never ended";
        events->Release();
        control->Stop();
        return code;
    }
    // Pastes the entries unquoted into the command, which lets a caller add options such as
    // -select_streams after them. With -count_frames ffprobe decodes the stream, so nb_read_frames
    // is a count of pictures really read and not a number from the header. The csv form prints
    // bare values and a line end.
    std::string Probe(const std::string& file, const std::string& entries) {
        return talvotest::ToolOutput("ffprobe -v error -count_frames -show_entries " + entries + " -of csv=p=0 '" + file + "'");
    }

    talvotest::TempDir dir;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* writer = nullptr;
    IAviFileWriter* settings = nullptr;
    IMediaControl* control = nullptr;
};

// Two seconds at 25 pictures a second give the 50 pictures the tests count on. A key frame comes
// every 5 pictures, so most of the source's pictures can be decoded only after earlier ones.
std::string MakeClip(const talvotest::TempDir& dir) {
    const std::string clip = dir.file("clip.avi");
    EXPECT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mpeg4 "
                                       "-q:v 2 -g 5 '" + clip + "'"));
    return clip;
}

TEST_F(AviFileWriter, WritesThePicturesAndTheSoundAsFfprobeAndFfmpegReadThem) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string clip = MakeClip(dir), sound = dir.file("sound.wav"), out = dir.file("out.avi");
    // Two seconds of 16-bit stereo with a different tone in each channel, the same length as the
    // clip.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + sound + "' synth 2 sine 440 sine 660 gain -6"));
    ASSERT_EQ(S_OK, settings->SetFileName(Wide(out).c_str()));
    ASSERT_NO_FATAL_FAILURE(Connect(clip, sound));
    ASSERT_EQ(RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(access(out.c_str(), R_OK), 0) << "no file under the target's name";
    EXPECT_NE(access((out + ".writing").c_str(), F_OK), 0) << "the temporary file is left";

    // No codec was set in this test, so ffv1 is what the writer uses by default. The 50 is 2 s at
    // 25 pictures a second.
    EXPECT_EQ(Probe(out, "stream=codec_name,width,height,r_frame_rate,nb_read_frames -select_streams v:0"),
              "ffv1,320,240,25/1,50\n");
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels -select_streams a:0"), "pcm_s16le,44100,2\n");
    // 2.00 s of sound: 88,200 frames of 4 bytes.
    EXPECT_EQ(talvotest::ToolOutput("ffmpeg -v error -i '" + out + "' -map 0:a -c copy -f s16le - | wc -c"), "352800\n");
    // The tolerance of 0.05 s is a little more than one picture, which lasts 0.04 s.
    const double duration = std::stod(Probe(out, "format=duration"));
    EXPECT_NEAR(duration, 2.0, 0.05);

    // Each picture against the source's (PSNR over all frames, and the 26th frame alone).
    const std::string all = talvotest::ToolOutput("ffmpeg -v info -i '" + out + "' -i '" + clip +
                                                  "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    // This check must come before the cut below, since substr(8) throws on a string shorter than 8
    // characters. The filter logs its summary at info level on the error stream, hence -v info and
    // 2>&1 in the command.
    ASSERT_FALSE(all.empty()) << "ffmpeg gave no PSNR";
    // Drops the 8 characters of "average:". What is left is a figure in dB, or "inf" when the
    // pictures are identical.
    const std::string avg = all.substr(8);
    EXPECT_TRUE(avg.rfind("inf", 0) == 0 || std::stod(avg) >= 30.0) << all;
    // The filter counts from 0, so n = 25 is the 26th picture. The escaped comma keeps the filter
    // parser from ending the select filter there.
    const std::string one = talvotest::ToolOutput(
        "ffmpeg -v info -i '" + out + "' -i '" + clip + "' -lavfi \"[0:v]select=eq(n\\,25)[a];[1:v]select=eq(n\\,25)[b];"
        "[a][b]psnr\" -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one.substr(8).rfind("inf", 0) == 0 || std::stod(one.substr(8)) >= 30.0) << one;
}

TEST_F(AviFileWriter, EachCodecWritesItsStream) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string clip = MakeClip(dir);
    const struct {
        LONG codec;
        const char* name;
        // For MPEG-4, 50 pictures with a key frame every 10 give 5.
        const char* keyFrames;  // of 50, one every ten asked for (every picture of Motion JPEG is one)
    } cases[] = {{kAviMotionJpeg, "mjpeg", "50\n"}, {kAviMpeg4, "mpeg4", "5\n"}};
    for (const auto& c : cases) {
        // SetUp has already run once for the test, so each round drops that graph and builds a
        // fresh one; no codec or file name carries over from the round before.
        TearDown();
        // TearDown releases the pointers but does not clear them. Without this, a round that
        // failed before Connect set control again would have the final TearDown use a released
        // interface.
        graph = nullptr, writer = nullptr, settings = nullptr, control = nullptr;
        SetUp();
        const std::string out = dir.file(std::string(c.name) + ".avi");
        ASSERT_EQ(S_OK, settings->SetFileName(Wide(out).c_str()));
        ASSERT_EQ(S_OK, settings->SetVideoCodec(c.codec));
        ASSERT_EQ(S_OK, settings->SetKeyFrameRate(10));
        ASSERT_EQ(S_OK, settings->SetQuality(1.0));
        ASSERT_NO_FATAL_FAILURE(Connect(clip, ""));
        ASSERT_EQ(RunToEnd(), EC_COMPLETE) << c.name;
        EXPECT_EQ(Probe(out, "stream=codec_name,nb_read_frames"), std::string(c.name) + ",50\n");
        // ffprobe prints one line of flags for each packet, with a K for a key frame, so counting
        // the lines with K counts the key frames.
        EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                        out + "' | grep -c K"),
                  c.keyFrames)
            << c.name;
    }
}

TEST_F(AviFileWriter, AStopBeforeTheEndLeavesTheUsersFileAndNoTemporaryFile) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    const std::string clip = MakeClip(dir), out = dir.file("keep.avi");
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the writer gets its name.
    std::ofstream(out) << "the user's own file";
    // Names the writer cannot take are refused before anything is written.
    EXPECT_EQ(E_INVALIDARG, settings->SetFileName(std::u16string(260, u'a').c_str()));
    EXPECT_EQ(E_INVALIDARG, settings->SetFileName(u""));
    EXPECT_EQ(E_INVALIDARG, settings->SetVideoCodec(7));
    ASSERT_EQ(S_OK, settings->SetFileName(Wide(out).c_str()));
    ASSERT_NO_FATAL_FAILURE(Connect(clip, ""));
    // Pausing is enough to make the writer open its temporary file, keep.avi.writing, beside the
    // untouched keep.avi.
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(access((out + ".writing").c_str(), F_OK), 0) << "written under a temporary name";
    // Even the name already set is refused here: the state alone decides, not whether the name
    // would change.
    EXPECT_EQ(VFW_E_NOT_STOPPED, settings->SetFileName(Wide(out).c_str()));
    // The graph never ran to its end, so this stop has to discard the temporary file and not move
    // it over the target.
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_NE(access((out + ".writing").c_str(), F_OK), 0) << "the temporary file is left";
    EXPECT_EQ(ReadAll(out), "the user's own file");
}

}  // namespace
