// Importing decoded media as clips: FLAC, Ogg Vorbis and MP3 files that ffmpeg made from a sox
// WAV come back as clips whose files numpy compares with the source (bit for bit for FLAC, by
// length and correlation for the lossy ones); the sound of a video ffmpeg made; one file per
// channel named by speaker; damaged, missing and over-long paths refused with nothing left
// behind; a stream that never ends stopped by a cancel; runs from a start inside the file cut as
// sox trims; 8-bit files widened as sox widens them.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/engine/EngineError.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/mediagraph/WaveFileSource.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/wm/WMFormat.h"
#include "tests/audio/mediagraph/MediaGraphFixture.h"

namespace {

using mediagraphtest::Compare;
using mediagraphtest::CTestSource;
using mediagraphtest::MediaGraphTest;
using mediagraphtest::N;
using mediagraphtest::W;
using talvotest::RunTool;

constexpr LONG kFrames = 44100 * 3 / 2;  // 1.5 s at 44.1 kHz

class DecodedImportTest : public MediaGraphTest {
protected:
    void TearDown() override {
        if (m_module) {
            AfxSetResourceHandle(m_previous);
            FreeLibrary(m_module);
        }
        MediaGraphTest::TearDown();
    }
    // The speaker names come from the resource library, as the program loads it.
    void UseResources() {
        if (m_module) return;
        m_module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(m_module, nullptr);
        m_previous = AfxGetResourceHandle();
        AfxSetResourceHandle(m_module);
    }
    HMODULE m_module = nullptr;
    HINSTANCE m_previous = nullptr;
    void SetUp() override {
        MediaGraphTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("ffmpeg");
        TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import numpy'"), "python3-numpy missing");
        source = dir.file("tone.wav");
        ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 24 " + source + " synth 1.5 sine 440 sine 660 gain -6").Ok());
    }
    // ffmpeg's encoding of the source into name with the codec arguments.
    std::string Encode(const std::string& name, const std::string& codec) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(RunTool("ffmpeg -v error -y -i " + source + " " + codec + " " + path).Ok()) << name;
        return path;
    }
    // The clip's file is the source's sound: as long within slack frames, correlating (aligned by
    // numpy) at least 0.99.
    void ExpectSourceSound(size_t clip, long slack) {
        const auto w = Compare(script, "corr", source, ClipPath(clip), 0);
        ASSERT_EQ(w.size(), 4u);
        EXPECT_NEAR(std::stol(w[1]), kFrames, slack);
        EXPECT_GE(std::stod(w[3]), 0.99);
    }
    HRESULT Import(const std::string& path, LONG maxPerRenderer = 8, WORD bits = 24, BOOL perChannel = FALSE) {
        return ImportDecodedAudio(services, W(path).c_str(), &clips, maxPerRenderer, bits, perChannel, nullptr);
    }
    std::string source;
};

TEST_F(DecodedImportTest, CompressedFilesBecomeClipsOfTheSourceSound) {
    struct Case {
        const char* name;
        const char* codec;
        bool lossless;
    } cases[] = {
        {"tone.flac", "-c:a flac", true},
        {"tone.ogg", "-c:a libvorbis -q:a 6", false},
        {"tone.mp3", "-c:a libmp3lame -b:a 192k", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CAudClip* clip : clips) delete clip;
        clips.clear();
        const std::string file = Encode(c.name, c.codec);
        ASSERT_EQ(S_OK, Import(file));
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0]->GetChannelCount(), 2);
        const std::string got = ClipPath(0);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(namer.bases.back(), u"tone");
        if (c.lossless) {
            const auto w = Compare(script, "raw", source, got);
            ASSERT_EQ(w.size(), 3u);
            EXPECT_EQ(w[0], "same");
            EXPECT_EQ(w[2], std::to_string(kFrames));
            EXPECT_EQ(clips[0]->GetLength(), kFrames);
            continue;
        }
        for (int channel = 0; channel < 2; ++channel) {
            const auto w = Compare(script, "corr", source, got, channel);
            ASSERT_EQ(w.size(), 4u) << (w.empty() ? "" : w[0]);
            // The decoder's delay is taken out: the lengths agree within one coded frame.
            EXPECT_NEAR(std::stol(w[1]), kFrames, 1152);
            EXPECT_LE(std::abs(std::stol(w[2])), 1152);
            EXPECT_GE(std::stod(w[3]), 0.99) << "channel " << channel;
        }
    }
}

TEST_F(DecodedImportTest, OneFilePerChannelIsNamedBySpeaker) {
    TALVO_REQUIRE_COMMAND("sox");
    UseResources();
    const std::string file = Encode("tone.flac", "-c:a flac");
    ASSERT_EQ(S_OK, Import(file, 8, 24, TRUE));
    ASSERT_EQ(clips.size(), 2u);
    CString left, right;
    ASSERT_EQ(S_OK, GetSpeakerName(ChannelMaskToSpeaker(SPEAKER_FRONT_LEFT, TRUE), &left));
    ASSERT_EQ(S_OK, GetSpeakerName(ChannelMaskToSpeaker(SPEAKER_FRONT_RIGHT, TRUE), &right));
    ASSERT_EQ(namer.bases.size(), 2u);
    EXPECT_EQ(namer.bases[0], std::u16string(left.GetString()) + u", tone");
    EXPECT_EQ(namer.bases[1], std::u16string(right.GetString()) + u", tone");
    EXPECT_NE(namer.bases[0], namer.bases[1]);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(clips[size_t(k)]->GetChannelCount(), 1);
        const auto w = Compare(script, "lsb", source, ClipPath(size_t(k)), k);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[2], "0") << "channel " << k;
    }

    // A maximum of one keeps the first channel's clip and deletes the second file.
    for (CAudClip* clip : clips) delete clip;
    clips.clear();
    const auto before = ProjectFiles().size();
    ASSERT_EQ(S_OK, Import(file, 1, 24, TRUE));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(ProjectFiles().size(), before + 1);
    EXPECT_NE(ClipPath(0).find(Utf16ToUtf8(left.GetString()) + ", tone"), std::string::npos) << ClipPath(0);
}

TEST_F(DecodedImportTest, WaveFilesGoThroughTheEngineReaderUpToTheStopTime) {
    IGraphBuilder* g = nullptr;
    ASSERT_EQ(S_OK, RegisterWaveFileSource());
    ASSERT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&g)));
    IBaseFilter* src = nullptr;
    ASSERT_EQ(S_OK, g->AddSourceFilter(W(source).c_str(), u"Audio File Source", &src));
    CLSID id{};
    src->GetClassID(&id);
    EXPECT_NE(id, CLSID_MediaFileSource);
    src->Release();
    DismantleGraph(g);
    g->Release();

    // Half a second of the file, as sox cuts it.
    const LONGLONG stop = 5000000;
    ASSERT_EQ(S_OK, ImportDecodedAudio(services, W(source).c_str(), &clips, 8, 24, FALSE, &stop));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->GetLength(), 22050);
    const std::string cut = dir.file("cut.wav");
    ASSERT_TRUE(RunTool("sox " + source + " " + cut + " trim 0 22050s").Ok());
    const auto w = Compare(script, "raw", cut, ClipPath(0));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "same");

    // Six channels, one file each: every file is its channel.
    const std::string six = dir.file("six.wav");
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 6 -b 24 " + six +
                        " synth 0.5 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 gain -6")
                    .Ok());
    for (CAudClip* c : clips) delete c;
    clips.clear();
    namer.bases.clear();
    UseResources();
    ASSERT_EQ(S_OK, ImportDecodedAudio(services, W(six).c_str(), &clips, 8, 24, TRUE, nullptr));
    ASSERT_EQ(clips.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        const auto c = Compare(script, "lsb", six, ClipPath(k), int(k));
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[2], "0") << k;
        EXPECT_NE(namer.bases[k].find(u", six"), std::u16string::npos);
        // The file's mask names every channel by its own speaker.
        for (size_t j = 0; j < k; ++j) EXPECT_NE(namer.bases[j], namer.bases[k]);
    }
    // Without the per-channel flag six channels make no clip: a clip holds one or two.
    for (CAudClip* c : clips) delete c;
    clips.clear();
    EXPECT_EQ(AUDERR_ENGINE, ImportDecodedAudio(services, W(six).c_str(), &clips, 8, 24, FALSE, nullptr));
    EXPECT_TRUE(clips.empty());
}

TEST_F(DecodedImportTest, TheSoundOfAVideoIsImported) {
    const std::string video = dir.file("clip.mp4");
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i testsrc=duration=1.5:size=64x48:rate=10 -i " + source +
                        " -c:v mpeg4 -c:a aac -b:a 160k -shortest " + video)
                    .Ok());
    ASSERT_EQ(S_OK, Import(video));
    ASSERT_EQ(clips.size(), 1u);
    ExpectSourceSound(0, 2048);
}

TEST_F(DecodedImportTest, UnreadableFilesGiveTheFormatErrorAndNoClip) {
    std::vector<std::string> paths;
    {
        // Noise under a media name, a text file, a FLAC cut inside its header, a file not there.
        std::vector<BYTE> noise(20000);
        unsigned x = 99;
        for (BYTE& b : noise) b = BYTE((x = x * 1103515245u + 12345u) >> 16);
        wavetest::WriteBytes(dir.file("noise.mp3"), noise);
        paths.push_back(dir.file("noise.mp3"));
        const std::string text = "not audio at all\n";
        wavetest::WriteBytes(dir.file("notes.ogg"), std::vector<BYTE>(text.begin(), text.end()));
        paths.push_back(dir.file("notes.ogg"));
        const std::string flac = Encode("whole.flac", "-c:a flac");
        std::ifstream in(flac, std::ios::binary);
        std::vector<BYTE> head(30);
        in.read(reinterpret_cast<char*>(head.data()), 30);
        wavetest::WriteBytes(dir.file("cut.flac"), head);
        paths.push_back(dir.file("cut.flac"));
        paths.push_back(dir.file("missing.flac"));
        // A video without sound.
        const std::string silent = dir.file("silent.mp4");
        ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i testsrc=duration=0.5:size=64x48:rate=10 -c:v mpeg4 " +
                            silent)
                        .Ok());
        paths.push_back(silent);
    }
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(AUDERR_ENGINE, Import(p));
        EXPECT_TRUE(clips.empty());
        EXPECT_TRUE(ProjectFiles().empty());
    }
}

TEST_F(DecodedImportTest, APathOverTheLimitIsRefusedNotCut) {
    const std::string file = Encode("tone.flac", "-c:a flac");
    // The same file through a name longer than 260 characters.
    std::string longDir = dir.file("");
    while (longDir.size() < 270) longDir += "/abcdefghijklmnopqrstuvwxyz";
    std::filesystem::create_directories(longDir);
    const std::string longPath = longDir + "/tone.flac";
    std::filesystem::copy_file(file, longPath);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), Import(longPath));
    EXPECT_TRUE(clips.empty());
    EXPECT_TRUE(ProjectFiles().empty());
}

// A stream that never ends, from a source registered for its extension.
HRESULT MakeEndless(LPCWSTR, IBaseFilter** filter) {
    auto* s = new CTestSource(MakePcmFormat(2, 44100, 16), true);
    s->NonDelegatingAddRef();
    *filter = s;
    return S_OK;
}

TEST_F(DecodedImportTest, AStreamThatNeverEndsStopsOnCancel) {
    ASSERT_EQ(S_OK, RegisterSourceFilter(u"endless", &MakeEndless));
    const std::string path = dir.file("forever.endless");
    wavetest::WriteBytes(path, std::vector<BYTE>(4, 0));
    progress.cancelAt = 6;
    EXPECT_EQ(E_ABORT, Import(path));
    EXPECT_TRUE(clips.empty());
    EXPECT_TRUE(ProjectFiles().empty()) << (ProjectFiles().empty() ? "" : ProjectFiles()[0]);

    // Kept on cancel, what was decoded is a complete clip.
    progress.reports = 0;
    progress.keep = TRUE;
    EXPECT_EQ(S_OK, Import(path));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_GT(clips[0]->GetLength(), 0);
    EXPECT_EQ(ProjectFiles().size(), 1u);
    RevokeSourceFilter(u"endless");
}

TEST_F(DecodedImportTest, GraphManagerIsCreatedByClassAndReportsTheDuration) {
    ASSERT_EQ(S_OK, RegisterFilterGraphClass());
    IGraphBuilder* g = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&g)));
    const std::string file = Encode("tone.flac", "-c:a flac");
    IBaseFilter* src = nullptr;
    ASSERT_EQ(S_OK, g->AddSourceFilter(W(file).c_str(), u"Audio File Source", &src));
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, g->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    // ffprobe's figure for the same file, in 100-ns units.
    const std::string probed = talvotest::ToolFirstLine("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file);
    EXPECT_NEAR(double(duration) / 1e7, std::stod(probed), 0.001);
    // A name already in the graph gets a number.
    IBaseFilter* again = nullptr;
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, g->AddSourceFilter(W(file).c_str(), u"Audio File Source", &again));
    IBaseFilter* found = nullptr;
    EXPECT_EQ(S_OK, g->FindFilterByName(u"Audio File Source 0001", &found));
    EXPECT_EQ(found, again);
    found->Release();
    EXPECT_EQ(S_OK, g->RemoveFilter(again));
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, g->RemoveFilter(again));
    again->Release();
    // A stopped graph has no completion to wait for.
    IMediaEvent* events = nullptr;
    g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    LONG code = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE, events->WaitForCompletion(0, &code));
    events->Release();
    seeking->Release();
    src->Release();
    DismantleGraph(g);
    g->Release();
}

}  // namespace

namespace {

// What the first renderer's own seeking answered: before the run, at its end, after the stop.
struct RendererPositions {
    LONGLONG before = -1, atEnd = -1, afterStop = -1, duration = -1, graphDuration = -2;
};

// Runs the file's graph into one renderer per stream from start to stop (100-ns units); the
// first renderer's file name, or empty when the run failed.
std::string RunRange(const DecodedImportServices& services, const std::string& file, LONGLONG start, LONGLONG stop,
                     LONGLONG* positionBefore, RendererPositions* seen) {
    IGraphBuilder* g = nullptr;
    EXPECT_EQ(S_OK, RegisterWaveFileSource());
    EXPECT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&g)));
    IBaseFilter* src = nullptr;
    EXPECT_EQ(S_OK, g->AddSourceFilter(W(file).c_str(), u"Audio File Source", &src));
    std::vector<CAudioFileRenderer*> renderers;
    IEnumPins* pins = nullptr;
    src->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        CAudioFileRenderer* r = nullptr;
        EXPECT_EQ(S_OK, CreateImportFileRenderer(services, 24, FALSE, &r));
        g->AddFilter(r, u"OVK Audio File Renderer");
        EXPECT_EQ(S_OK, g->Connect(pin, r->GetPin(0)));
        EXPECT_EQ(S_OK, NameAudioFileRendererFiles(r, services, u"range", FALSE));
        renderers.push_back(r);
        pin->Release();
    }
    pins->Release();
    src->Release();
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEvent* events = nullptr;
    IMediaFilter* filter = nullptr;
    g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    g->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    g->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    filter->SetSyncSource(nullptr);
    EXPECT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    seeking->GetCurrentPosition(positionBefore);
    seeking->GetDuration(&seen->graphDuration);
    // The renderer's own seeking, made on the first request and the same face after it.
    IMediaSeeking* own = nullptr;
    IMediaSeeking* again = nullptr;
    EXPECT_EQ(S_OK, renderers.at(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&own)));
    EXPECT_EQ(S_OK, renderers.at(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(own, again);
    again->Release();
    own->GetCurrentPosition(&seen->before);
    own->GetDuration(&seen->duration);
    std::string name;
    LONG code = 0;
    if (SUCCEEDED(control->Run())) {
        EXPECT_EQ(VFW_E_NOT_STOPPED,
                  seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
        EXPECT_EQ(S_OK, events->WaitForCompletion(10000, &code));
        EXPECT_EQ(code, EC_COMPLETE);
        own->GetCurrentPosition(&seen->atEnd);
    }
    EXPECT_EQ(S_OK, control->Stop());
    own->GetCurrentPosition(&seen->afterStop);
    own->Release();
    CString path;
    if (code == EC_COMPLETE && !renderers.empty() && SUCCEEDED(renderers[0]->GetFileName(0, &path)))
        name = N(path.GetString());
    control->Release();
    seeking->Release();
    events->Release();
    filter->Release();
    DismantleGraph(g);
    g->Release();
    for (CAudioFileRenderer* r : renderers) r->Release();
    return name;
}

}  // namespace

TEST_F(DecodedImportTest, ARunFromAnyStartGivesTheFramesSoxTrims) {
    // The engine's own WAV reader and a FLAC decoded by the media libraries, each from 0.25 s (a
    // seek into the file) to 1 s: the frames sox's trim gives, bit for bit.
    const std::string flac = Encode("tone.flac", "-c:a flac");
    const std::string cut = dir.file("trimmed.wav");
    ASSERT_TRUE(RunTool("sox " + source + " " + cut + " trim 11025s =44100s").Ok());
    for (const std::string& file : {source, flac}) {
        SCOPED_TRACE(file);
        LONGLONG before = -1;
        RendererPositions seen;
        const std::string got = RunRange(services, file, 2500000, 10000000, &before, &seen);
        EXPECT_EQ(before, 2500000);
        // The renderer passes seeking upstream (through the decoder for the FLAC) until it has
        // written something, and gives the stop position once its stream has ended.
        EXPECT_EQ(seen.before, 2500000);
        EXPECT_EQ(seen.duration, seen.graphDuration);
        EXPECT_EQ(seen.atEnd, 10000000);
        EXPECT_EQ(seen.afterStop, 2500000);
        ASSERT_FALSE(got.empty());
        const auto w = Compare(script, "raw", cut, got);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[0], "same") << w[1] << " against " << w[2] << " frames";
    }

    // Positions the sources refuse, and a refused one leaves the start as it was.
    IGraphBuilder* g = nullptr;
    ASSERT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&g)));
    IBaseFilter* src = nullptr;
    ASSERT_EQ(S_OK, g->AddSourceFilter(W(flac).c_str(), u"Audio File Source", &src));
    IMediaSeeking* s = nullptr;
    ASSERT_EQ(S_OK, src->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)));
    LONGLONG start = 5000000, stop = 4000000, negative = -1, now = 0;
    const DWORD abs = AM_SEEKING_AbsolutePositioning;
    EXPECT_EQ(E_INVALIDARG, s->SetPositions(&start, abs, &stop, abs));
    EXPECT_EQ(E_INVALIDARG, s->SetPositions(&negative, abs, nullptr, 0));
    EXPECT_EQ(E_NOTIMPL, s->SetPositions(&start, 2 /* relative */, nullptr, 0));
    EXPECT_EQ(S_OK, s->GetCurrentPosition(&now));
    EXPECT_EQ(now, 0);
    s->Release();
    src->Release();
    DismantleGraph(g);
    g->Release();
}

TEST_F(DecodedImportTest, EightBitWaveFilesImportAsSoxWidensThem) {
    // 8-bit PCM is unsigned: widened to 16 bits, each value moves up by exactly 8 bits.
    const std::string eight = dir.file("eight.wav");
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 8 -e unsigned-integer " + eight + " synth 0.5 sine 300 sine 500 gain -3").Ok());
    const std::string wide = dir.file("wide.wav");
    ASSERT_TRUE(RunTool("sox " + eight + " -b 16 -e signed-integer " + wide).Ok());
    ASSERT_EQ(S_OK, Import(eight, 8, 16));
    ASSERT_EQ(clips.size(), 1u);
    const auto w = Compare(script, "raw", wide, ClipPath(0));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "same");
    EXPECT_EQ(w[1], "22050");
}

namespace {

// The UI's progress sink as the engine's message reaches it.
struct RecordingAdvise final : CAudProgressAdvise {
    struct Call {
        LONG position, range;
        std::u16string text;
        DWORD flags;
    };
    std::vector<Call> calls;
    int stopAt = -1;  // the call (1-based) that answers stop
    BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR, DWORD flags) override {
        calls.push_back({position, range, text ? text : u"", flags});
        return int(calls.size()) != stopAt;
    }
};

BOOL g_shiftHeld = FALSE;
BOOL ShiftForTest() { return g_shiftHeld; }

}  // namespace

TEST_F(DecodedImportTest, TheEngineProgressMessageShowsTheImportAndItsCancel) {
    UseResources();
    WCHAR expected[256] = {};
    ASSERT_GT(LoadStringW(AfxGetResourceHandle(), 27051, expected, 256), 0);
    const std::string flac = Encode("tone.flac", "-c:a flac");
    const struct {
        const char* name;
        int stopAt;
        BOOL shift;
        HRESULT result;
        size_t clips;
    } cases[] = {{"to the end", -1, FALSE, S_OK, 1},
                 {"cancelled", 2, FALSE, E_ABORT, 0},
                 {"cancelled with Shift held", 3, TRUE, S_OK, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (CAudClip* clip : clips) delete clip;
        clips.clear();
        RecordingAdvise sink;
        sink.stopAt = c.stopAt;
        g_shiftHeld = c.shift;
        {
            CEngineImportProgress display(&sink, &ShiftForTest);
            services.progress = &display;
            EXPECT_EQ(c.result, Import(flac));
            services.progress = &progress;
        }
        EXPECT_EQ(clips.size(), c.clips);
        ASSERT_GE(sink.calls.size(), 2u);
        // Every report carries the message's text and flag; the first is 0 of 100, the last ends it.
        for (const auto& call : sink.calls) {
            EXPECT_EQ(call.text, std::u16string(expected));
            EXPECT_EQ(call.flags, 1u);
        }
        EXPECT_EQ(sink.calls.front().position, 0);
        EXPECT_EQ(sink.calls.front().range, 100);
        EXPECT_EQ(sink.calls.back().range, 0);
        for (size_t i = 1; i + 1 < sink.calls.size(); ++i) {
            EXPECT_LE(sink.calls[i].position, sink.calls[i].range);
            if (sink.calls[i].range == 100 && sink.calls[i - 1].range == 100) {
                EXPECT_GE(sink.calls[i].position, sink.calls[i - 1].position);
            }
        }
        // No report is asked of the sink after it said stop, but the one that ends the display.
        if (c.stopAt > 0) {
            EXPECT_EQ(sink.calls.size(), size_t(c.stopAt) + 1);
        }
        if (c.result == S_OK && c.stopAt < 0) {
            EXPECT_EQ(sink.calls[sink.calls.size() - 2].position, 1);
            EXPECT_EQ(sink.calls[sink.calls.size() - 2].range, 1);
        }
    }
}

TEST_F(DecodedImportTest, WindowsMediaAndQuickTimeFilesOpenWithTheirOwnReaders) {
    UseResources();
    const bool wasLoaded = GetWindowsMediaRuntime() != nullptr;
    ASSERT_EQ(S_OK, LoadWindowsMediaRuntime());
    const std::string wma = Encode("tone.wma", "-c:a wmav2 -b:a 160k");
    const std::string m4a = Encode("tone.m4a", "-c:a aac -b:a 160k");
    const std::string flac = Encode("tone.flac", "-c:a flac");
    const std::string upper = dir.file("TONE.WMV");
    std::filesystem::copy_file(wma, upper);
    const std::string mov = dir.file("tone.mov");
    std::filesystem::copy_file(m4a, mov);
    const struct {
        std::string path;
        CLSID reader;
    } cases[] = {{wma, CLSID_WMAsfReader},
                 {upper, CLSID_WMAsfReader},
                 {m4a, CLSID_QuickTimeSource},
                 {mov, CLSID_QuickTimeSource},
                 {flac, CLSID_MediaFileSource}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        IGraphBuilder* g = nullptr;
        ASSERT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&g)));
        IBaseFilter* src = nullptr;
        ASSERT_EQ(S_OK, AddDecodedImportSource(g, W(c.path), &src));
        CLSID id{};
        src->GetClassID(&id);
        EXPECT_EQ(id, c.reader);
        IBaseFilter* named = nullptr;
        EXPECT_EQ(S_OK, g->FindFilterByName(u"Audio File Source", &named));
        EXPECT_EQ(named, src);
        if (named) named->Release();
        src->Release();
        DismantleGraph(g);
        g->Release();
    }
    // Both become clips of the source's sound.
    for (const std::string& file : {wma, m4a}) {
        SCOPED_TRACE(file);
        for (CAudClip* clip : clips) delete clip;
        clips.clear();
        ASSERT_EQ(S_OK, Import(file));
        ASSERT_EQ(clips.size(), 1u);
        ExpectSourceSound(0, 4096);
    }
    // Without the Windows Media layer its files are refused with the layer's answer, nothing kept.
    UnloadWindowsMediaRuntime();
    for (CAudClip* clip : clips) delete clip;
    clips.clear();
    const size_t before = ProjectFiles().size();
    EXPECT_EQ(E_ACCESSDENIED, Import(wma));
    EXPECT_TRUE(clips.empty());
    EXPECT_EQ(ProjectFiles().size(), before);
    if (wasLoaded) LoadWindowsMediaRuntime();
}
