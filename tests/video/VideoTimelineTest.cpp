// The video track through an editing timeline: trimmed, moved and several clips exported to files
// that ffprobe and ffmpeg read back (frame counts, lengths, sound, and frames compared with the
// source's own by PSNR or found black), played through the timeline's graph (what the renderer
// shows, no sound branch), and the failures of a build: a missing file, no graph left, a rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/VideoInfo.h"
#include "tests/support/RequireTool.h"
#include "tests/video/VideoPlayerRig.h"
#include "tests/video/media/MediaGraphRig.h"

namespace {

using videotest::Environment;

// Times are counted in units of 100 ns, so a second is 10,000,000 of them: a clip placed at 4.0 s
// starts at 40,000,000.
constexpr int64_t kUnits = 10000000;

// Each test fills the track with clips and then either exports through the player or builds the
// graph itself. The order of the members matters: env and out take their paths from dir, track
// takes opener, and player takes env, so each stands below what it needs and is destroyed before
// it.
class VideoTimeline : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        // The graph gets the track's address while the track is still empty. The clips a test
        // places afterwards are therefore seen by the next build, and no new graph is needed.
        graph = std::make_unique<CVideoGraph>(Environment::Document(), nullptr, &track, env, &hr);
        ASSERT_EQ(S_OK, hr);
        // ExportAvi is handed no graph, and the player is constructed from env alone, so env has
        // to know the graph before a test exports.
        env.graph = graph.get();
        settings.outputFileName = AnsiToUtf16(out, CP_UTF8);
    }
    // The graph goes first, while the track and env it was constructed with still exist.
    void TearDown() override { graph.reset(); }

    // A clip of the file placed at start (seconds), trimmed to in..out (seconds; out < 0: its end).
    void Place(const std::string& file, double start, double in = 0.0, double out = -1.0) {
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, track.AddFile(AnsiToUtf16(file, CP_UTF8).c_str(), &entry, TRUE));
        // A clip placed without a trim keeps the bounds AddFile gave it. With in 2.0 and out 5.0
        // SetTrim gets 20,000,000 and 50,000,000; a negative out stands for the entry's own
        // length.
        if (in > 0.0 || out >= 0.0) {
            ASSERT_EQ(S_OK, entry->SetTrim(int64_t(in * kUnits), out < 0.0 ? entry->length : int64_t(out * kUnits)));
        }
        // SetStartTime takes an index, but AddFile hands back an entry, so the index is looked up.
        // Comparing pointers and not file names keeps two clips of the same file apart.
        for (LONG i = 0; i < track.GetCount(); ++i) {
            if (track.GetAt(i) == entry) {
                ASSERT_EQ(S_OK, track.SetStartTime(i, int64_t(start * kUnits)));
            }
        }
    }
    // The entries are pasted into the command line, so a caller can append further options such as
    // -select_streams. The csv form without section names leaves bare values, and the line's
    // newline stays in the result, which is why the expected strings end in one.
    std::string Probe(const std::string& file, const std::string& entries) {
        return talvotest::ToolOutput("ffprobe -v error -count_frames -show_entries " + entries + " -of csv=p=0 '" + file + "'");
    }
    // ffmpeg's PSNR of frame n of a against frame m of b; 1000 for identical frames.
    double Psnr(const std::string& a, int n, const std::string& b, int m) {
        // select picks one frame by its index from 0, and setpts=N restamps it to time 0 in both
        // inputs. Without that, frames 0 and 25 would carry different times and the filter could
        // not pair them as intended. The average appears in ffmpeg's log, hence the info level and
        // stderr joined to stdout.
        const std::string text = talvotest::ToolOutput(
            "ffmpeg -v info -i '" + a + "' -i '" + b + "' -lavfi \"[0:v]select=eq(n\\," + std::to_string(n) +
            "),setpts=N[x];[1:v]select=eq(n\\," + std::to_string(m) + "),setpts=N[y];[x][y]psnr\" -f null - 2>&1 | "
            "grep -o 'average:[0-9.inf]*'");
        // "average:" is eight characters long, so a text no longer than that holds no figure. The
        // -1 then fails each check against 30 dB.
        if (text.size() <= 8) return -1.0;
        return text.substr(8).rfind("inf", 0) == 0 ? 1000.0 : std::stod(text.substr(8));
    }
    // The brightest grey level of frame n of the file.
    int Brightest(const std::string& file, int n) {
        // As raw grey the frame is one byte per pixel; od prints the bytes as decimal numbers, and
        // the last one after the numeric sort is the maximum.
        const std::string text = talvotest::ToolOutput(
            "ffmpeg -v error -i '" + file + "' -vf \"select=eq(n\\," + std::to_string(n) +
            ")\" -frames:v 1 -f rawvideo -pix_fmt gray - | od -An -tu1 -v | tr -s ' ' '\\n' | sort -n | tail -1");
        // With no output the answer is -1 and not 0, so a frame that could not be read is not
        // taken for a black one.
        return text.empty() ? -1 : std::stoi(text);
    }

    talvotest::TempDir dir;
    videotest::Resources resources;
    Environment env{dir.file("AUD.INI")};
    CVideoClipOpener opener{nullptr};  // no thumbnail cache bound
    CVideoFileList track{opener};
    std::unique_ptr<CVideoGraph> graph;
    CVideoPlayer player{env};
    std::string out = dir.file("export.avi");
    AviExportSettings settings;
};

TEST_F(VideoTimeline, ATrimmedClipExportsItsStretchBesideTheSound) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string clip = videotest::MakeClipFile(dir, "clip.avi", 4);
    ASSERT_NO_FATAL_FAILURE(Place(clip, 0.0, 1.0, 3.0));
    ASSERT_TRUE(graph->NeedsVideoProcessing());
    const std::string sound = dir.file("mix.wav");
    // Two sines make two different channels, and the two seconds match the trimmed clip, so
    // picture and sound end together.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + sound + "' synth 2 sine 440 sine 660 gain -6"));
    settings.audioFileName = AnsiToUtf16(sound, CP_UTF8);
    ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &settings, nullptr));
    EXPECT_EQ(Probe(out, "stream=codec_name,width,height,r_frame_rate,nb_read_frames -select_streams v:0"),
              "ffv1,320,240,25/1,50\n");
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels -select_streams a:0"), "pcm_s16le,44100,2\n");
    // 2 s × 44100 samples × 2 channels × 2 bytes = 352800 bytes.
    EXPECT_EQ(talvotest::ToolOutput("ffmpeg -v error -i '" + out + "' -map 0:a -c copy -f s16le - | wc -c"), "352800\n")
        << "2.00 s of sound";
    // The export's first frame is the source's at 1.0 s, its last the source's at 2.96 s.
    EXPECT_GE(Psnr(out, 0, clip, 25), 30.0);
    // The clip starts at source frame 25 (1.0 s × 25 fps), so export frame 49 has to be source
    // frame 25 + 49 = 74.
    EXPECT_GE(Psnr(out, 49, clip, 74), 30.0);
    // Neighbouring frames can be alike enough to pass 30 dB, so the match must also be better than
    // with frame 24; this catches an offset of one frame.
    EXPECT_LT(Psnr(out, 0, clip, 24), Psnr(out, 0, clip, 25)) << "not the frame before";
}

TEST_F(VideoTimeline, ClipsAlongTheTimeShowWhereTheyArePlacedAndBlackBetween) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string a = videotest::MakeClipFile(dir, "a.avi", 4);
    // Mirrored, b differs from a even at the same frame number, so a match also tells which file
    // was shown.
    const std::string b = videotest::MakeClipFile(dir, "b.avi", 6, "-vf hflip");
    // b trimmed to 2..5 s at 10 s: timeline 10..13 s plays b's media 2..5 s.
    ASSERT_NO_FATAL_FAILURE(Place(a, 0.0));
    ASSERT_NO_FATAL_FAILURE(Place(a, 4.0));
    ASSERT_NO_FATAL_FAILURE(Place(b, 10.0, 2.0, 5.0));
    // The clips follow one another without overlap, so one row holds all three.
    ASSERT_EQ(1, track.GetRowCount());
    ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &settings, nullptr));
    EXPECT_EQ(Probe(out, "stream=nb_read_frames -select_streams v:0"), "325\n") << "13.00 s at 25 fps";
    // The frames lie on both sides of each seam. Clip a fills frames 0 to 99 and again 100 to 199,
    // and the gap from 8 to 10 s is 200 to 249. Frame 250 is 10 s, where b begins at its own 2 s,
    // frame 50; frame 324 is 74 frames later, b's 124.
    const struct {
        int frame;
        const std::string* source;  // null: black
        int sourceFrame;
    } frames[] = {
        {0, &a, 0}, {99, &a, 99}, {100, &a, 0}, {199, &a, 99}, {200, nullptr, 0}, {249, nullptr, 0},
        {250, &b, 50}, {324, &b, 124},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        if (f.source) {
            EXPECT_GE(Psnr(out, f.frame, *f.source, f.sourceFrame), 30.0);
        } else {
            const int brightest = Brightest(out, f.frame);
            EXPECT_GE(brightest, 0) << "the frame was read";
            // A level of 1 still counts as black.
            EXPECT_LE(brightest, 1);
        }
    }
}

TEST_F(VideoTimeline, TwoClipsAtZeroAndFourSecondsMakeEightSeconds) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string a = videotest::MakeClipFile(dir, "a.avi", 4);
    ASSERT_NO_FATAL_FAILURE(Place(a, 0.0));
    ASSERT_NO_FATAL_FAILURE(Place(a, 4.0));
    ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &settings, nullptr));
    // The second clip begins exactly where the first ends: 200 frames at 25 fps are 8 s, while one
    // frame too many would give 8.04 s.
    EXPECT_EQ(Probe(out, "format=duration"), "8.000000\n");
}

TEST_F(VideoTimeline, AnOverlappingClipShowsOverTheEarlierOne) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    const std::string a = videotest::MakeClipFile(dir, "a.avi", 4);
    const std::string b = videotest::MakeClipFile(dir, "b.avi", 2, "-vf hflip");
    ASSERT_NO_FATAL_FAILURE(Place(a, 0.0));
    ASSERT_NO_FATAL_FAILURE(Place(b, 1.0));
    ASSERT_EQ(2, track.GetRowCount()) << "b lies in a row of its own";
    ASSERT_EQ(S_OK, player.ExportAvi(nullptr, &settings, nullptr));
    // b covers 1 to 3 s, frames 25 to 74. At frame 75 the picture returns to a's own frame 75 and
    // not to 50: the covered clip goes on running underneath.
    const struct {
        int frame;
        const std::string* source;
        int sourceFrame;
    } frames[] = {{24, &a, 24}, {25, &b, 0}, {74, &b, 49}, {75, &a, 75}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        EXPECT_GE(Psnr(out, f.frame, *f.source, f.sourceFrame), 30.0);
    }
}

TEST_F(VideoTimeline, TheVideoGroupHoldsRowsOfTheOutputSize) {
    const struct {
        LONG width, height;
        DWORD image;
    } cases[] = {{640, 480, 921600}, {641, 480, 1924 * 480}, {1, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(S_OK, MakeVideoGroupType(c.width, c.height, &type));
        // 88 bytes are a VIDEOINFOHEADER: 48 bytes ahead of the bitmap header and 40 for the
        // header itself.
        ASSERT_EQ(type.cbFormat, 88u);
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        EXPECT_EQ(v->bmiHeader.biSizeImage, c.image);
        EXPECT_EQ(type.lSampleSize, c.image);
        EXPECT_EQ(v->bmiHeader.biBitCount, 24);
        EXPECT_EQ(v->AvgTimePerFrame, 0);
        EXPECT_EQ(v->rcSource.right, 0) << "all but the bitmap header is zero";
        // v points into the format block that is freed here, so the checks on it come first.
        FreeMediaType(type);
    }
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(E_INVALIDARG, MakeVideoGroupType(0, 480, &type));
}

TEST_F(VideoTimeline, PlaybackShowsTheTrimmedStretchWithoutASoundBranch) {
    const std::string clip = videotest::MakeClipFile(dir, "clip.avi", 4);
    ASSERT_NO_FATAL_FAILURE(Place(clip, 2.0, 1.0, 3.0));
    // An audio file named for an export stays out of a playback graph.
    settings.audioFileName = AnsiToUtf16(dir.file("mix.wav"), CP_UTF8);
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    IGraphBuilder* g = graph->GetFilterGraph();
    ASSERT_NE(g, nullptr);
    int count = 0;
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(S_OK, g->EnumFilters(&filters));
    IBaseFilter* f = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        ++count;
        f->Release();
    }
    filters->Release();
    for (LPCWSTR name : {u"Timeline Video Source", u"Video Renderer"}) {
        EXPECT_EQ(S_OK, g->FindFilterByName(name, &f)) << Utf16ToAnsi(name, CP_UTF8);
        if (f) f->Release();
        // Cleared so that the next round does not release the pointer of this one again.
        f = nullptr;
    }
    g->Release();
    EXPECT_EQ(count, 2) << "the pictures' source and renderer, nothing else";
    EXPECT_GE(env.clockAsks, 1) << "on the engine clock";
    // Timeline 3.0 s is the file's 2.0 s: frame 75 of the timeline shows it.
    ASSERT_EQ(S_OK, graph->Seek(3 * kUnits, nullptr));
    ASSERT_EQ(S_OK, graph->Cue());
    env.engine.Start(3 * videotest::ScriptedEngine::kRate);
    ASSERT_EQ(S_OK, graph->Run());
    std::vector<VideoFrameRecord> shown;
    for (int i = 0; i < 4000 && shown.size() < 5; ++i) {  // a poll of what is shown, bounded at 20 s
        shown = videotest::ShownFrames(*graph);
        usleep(5000);
    }
    ASSERT_GE(shown.size(), 5u) << "frames are shown";
    // 3 s × 25 fps = 75. The number counts along the timeline and not in the file, where this
    // picture is frame 50.
    EXPECT_EQ(shown.front().frame, 75);
    EXPECT_EQ(shown.front().mediaTime, 3 * kUnits);
    EXPECT_EQ(S_OK, graph->Stop());
}

TEST_F(VideoTimeline, AFileThatIsGoneFailsTheBuildAndLeavesNoGraph) {
    const std::string clip = videotest::MakeClipFile(dir, "clip.avi", 2);
    const std::string moved = dir.file("moved.avi");
    ASSERT_NO_FATAL_FAILURE(Place(clip, 1.0));
    // The file is renamed and not deleted, so that it can come back under the path the track still
    // holds.
    ASSERT_EQ(0, std::rename(clip.c_str(), moved.c_str()));
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->Build(FALSE));
    EXPECT_EQ(graph->GetFilterGraph(), nullptr) << "nothing of the half-built graph stays";
    EXPECT_EQ(graph->Flags(), 0u);
    EXPECT_EQ(1, track.GetCount()) << "the project keeps its clip";
    // Back in place, the next build succeeds.
    ASSERT_EQ(0, std::rename(moved.c_str(), clip.c_str()));
    EXPECT_EQ(S_OK, graph->Build(FALSE));
    // The same graph object builds again after a failure; nothing has to be reset in between.
    EXPECT_TRUE(graph->Flags() & CVideoGraph::kBuilt);
}

TEST_F(VideoTimeline, WithoutDynamicSourcesEveryFileIsOpenFromTheBuildOn) {
    const struct {
        const char* dynamic;
        HRESULT run;
    } cases[] = {{"0", S_OK}, {"1", E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dynamic);
        // Set before the case's graph is constructed, so the graph meets the new value from its
        // beginning.
        env.Set("Video", "UseDynamicSources", c.dynamic);
        HRESULT hr = S_OK;
        // Each case has its own list and graph, so no file opened for the first case can serve the
        // second.
        CVideoFileList list{opener};
        const std::string clip = videotest::MakeClipFile(dir, std::string("gone") + c.dynamic + ".avi", 1);
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, list.AddFile(AnsiToUtf16(clip, CP_UTF8).c_str(), &entry, TRUE));
        ASSERT_EQ(S_OK, list.SetStartTime(0, kUnits));
        CVideoGraph exporter(Environment::Document(), nullptr, &list, env, &hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, exporter.SetAviOutput(settings));
        ASSERT_EQ(S_OK, exporter.Build(FALSE));
        // Gone after the build: an open file is still read, a file opened only when it plays is not.
        ASSERT_EQ(0, unlink(clip.c_str()));
        EXPECT_EQ(c.run, exporter.RunExport(nullptr));
        // A failed export must leave no output file behind, and a successful one must leave it.
        EXPECT_EQ(c.run == S_OK, access(out.c_str(), F_OK) == 0);
        // Without this the file of the first case would still be there when the second checks that
        // none exists.
        unlink(out.c_str());
    }
}

}  // namespace
