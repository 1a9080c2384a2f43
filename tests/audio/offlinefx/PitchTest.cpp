// The pitch analysis's plumbing, through a stand-in filter that passes its input on and reports
// fixed pitches: what the filter is told, what reaches it (a stereo clip as sox's average of
// its channels) and what reaches the sink; without the filter, on a cancel and for a bad range.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/dxframework/offline/ClipPitch.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/TimeStretch.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineFxSupport.h"
#include "tests/audio/offlinefx/PitchTestFilter.h"

namespace {

using namespace offlinefxtest;
using pitchtest::CPitchTestFilter;

struct Sink final : IPitchAdviseSink {
    std::vector<std::pair<LONG, double>> got;
    void OnPeriod(LONG value, double strength) override { got.emplace_back(value, strength); }
};

class PitchTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
        filter = new CPitchTestFilter;
        filter->NonDelegatingAddRef();
        stretch = static_cast<IBaseFilter*>(filter);
    }
    void TearDown() override {
        filter->NonDelegatingRelease();
        ClipFileTest::TearDown();
    }
    std::string Make(const std::string& name, const std::string& options, const std::string& synth) {
        const std::string path = dir.file(name);
        Sox("-n -r 48000 " + options + " '" + path + "' " + synth);
        return path;
    }
    size_t FilesInDir() const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    CPitchTestFilter* filter = nullptr;
    IUnknown* stretch = nullptr;  // the engine's filter as the caller hands it
};

// The filter is set up in the order the analysis needs, gets frames [12000, 40000) of a stereo
// 24-bit clip as one channel equal to sox's average of the two, and every pitch it reports (one
// a buffer; a buffer holds the stereo read, 8192 frames: four) reaches the sink as it was
// reported. The renderer writes no file.
TEST_F(PitchTest, TheFiltersPitchesReachTheSinkAndAStereoClipArrivesAsItsAverage) {
    const std::string in = Make("in.wav", "-b 24 -c 2", "synth 1 sine 440 sine 660 vol 0.7");
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    const size_t files = FilesInDir();
    Sink sink;
    SetLastEngineErrorWord(E_FAIL);
    ASSERT_TRUE(DetectClipPitch(stretch, *clip, 12000, 40000, 110.0, 1760.0, &sink, 0, nullptr)) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    const std::vector<std::string> calls = {"SourceType 1", "TimeRatio 1", "Pitch 0", "Mode 1", "AnalysisParams 110 1760",
                                            "PitchSink", "PitchSink none"};
    EXPECT_EQ(filter->calls, calls);
    EXPECT_EQ(filter->channels, 1);
    ASSERT_EQ(filter->received.size(), 28000u);
    Sox("'" + in + "' -t f32 '" + dir.file("avg.f32") + "' trim 12000s 28000s remix 1v0.5,2v0.5");
    const std::vector<float> avg = RawFloats(dir.file("avg.f32"));
    ASSERT_EQ(avg.size(), 28000u);
    double worst = 0;
    for (size_t i = 0; i < avg.size(); ++i) worst = std::max(worst, std::fabs(double(filter->received[i]) - avg[i]));
    EXPECT_LT(worst, 3e-7);
    ASSERT_EQ(filter->reported.size(), 4u);
    EXPECT_EQ(sink.got, filter->reported);
    // sox's average is the one file more.
    EXPECT_EQ(FilesInDir(), files + 1);
}

// The source type handed on is always 0 to 13: the argument modulo 14, negative ones brought
// into range, 0 (and 14, -14) standing for the clip's own type.
TEST_F(PitchTest, TheSourceTypeHandedOnStaysWithinZeroToThirteen) {
    const std::string in = Make("mono.wav", "-b 16 -c 1", "synth 0.2 sine 440");
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    struct Case {
        LONG argument, clipType, expected;
    } cases[] = {{0, 1, 1}, {0, 0, 0}, {3, 5, 3}, {14, 5, 5}, {-14, 5, 5}, {-1, 5, 13},
                 {27, 5, 13}, {-15, 5, 13}, {-28, 0, 0}, {0, 20, 6}, {0x7FFFFFFF, 5, 1}, {LONG(0x80000000), 5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.argument) + " on a clip of type " + std::to_string(c.clipType));
        clip->SetSourceType(c.clipType);
        filter->calls.clear();
        Sink sink;
        ASSERT_TRUE(DetectClipPitch(stretch, *clip, 0, clip->GetLength(), 110.0, 1760.0, &sink, c.argument, nullptr));
        ASSERT_FALSE(filter->calls.empty());
        EXPECT_EQ(filter->calls[0], "SourceType " + std::to_string(c.expected));
        EXPECT_EQ(PitchSourceType(c.argument, c.clipType), c.expected);
    }
}

// Without the engine's filter the analysis answers FALSE at once and leaves the last error as it
// was; a range outside the clip is refused before the filter is touched; a cancel at the first
// progress report gives E_ABORT and leaves the filter out of the graph, unconnected and usable.
TEST_F(PitchTest, AMissingFilterABadRangeAndACancel) {
    const std::string in = Make("mono.wav", "-b 16 -c 1", "synth 1 sine 440");
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    Sink sink;
    SetLastEngineErrorWord(AUDERR_FILE_105);
    EXPECT_FALSE(DetectClipPitch(nullptr, *clip, 0, 48000, 110.0, 1760.0, &sink, 0, nullptr));
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_FILE_105);
    EXPECT_TRUE(filter->calls.empty());

    for (auto range : {std::pair<LONG, LONG>{-1, 100}, {100, 50}, {0, 48001}}) {
        EXPECT_FALSE(DetectClipPitch(stretch, *clip, range.first, range.second, 110.0, 1760.0, &sink, 0, nullptr));
        EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    }
    EXPECT_TRUE(filter->calls.empty());

    Progress cancel;
    cancel.stopAt = 1;
    EXPECT_FALSE(DetectClipPitch(stretch, *clip, 0, 48000, 110.0, 1760.0, &sink, 0, &cancel));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_ABORT);
    EXPECT_TRUE(filter->received.empty());
    EXPECT_EQ(filter->Graph(), nullptr);
    EXPECT_FALSE(filter->Input()->IsConnected());
    EXPECT_FALSE(filter->Output()->IsConnected());
    EXPECT_TRUE(sink.got.empty());

    // An empty range sends nothing but the end of the stream.
    EXPECT_TRUE(DetectClipPitch(stretch, *clip, 500, 500, 110.0, 1760.0, &sink, 0, nullptr));
    EXPECT_TRUE(filter->received.empty());
    Progress counting;
    ASSERT_TRUE(DetectClipPitch(stretch, *clip, 0, 48000, 110.0, 1760.0, &sink, 0, &counting));
    EXPECT_EQ(filter->received.size(), 48000u);
    EXPECT_GE(counting.calls, 2);
    EXPECT_EQ(sink.got.size(), 3u);
}

}  // namespace

// The real time-stretch plug-in, made through the class registry as the engine makes it: a 220 Hz
// sine at 44100 Hz gives periods of 200 +/- 1 frames.
TEST_F(PitchTest, TheTimeStretchPlugInReportsThePeriodsOfASine) {
    CoInitialize(nullptr);
    HMODULE module = LoadLibraryW(TalvoWidePath(TALVO_STRETCH_LIBRARY).c_str());
    ASSERT_NE(module, nullptr);
    auto* registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_EQ(registerServer ? registerServer() : E_FAIL, S_OK);
    FreeLibrary(module);
    IUnknown* stretch = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&stretch)),
              S_OK);
    const std::string path = dir.file("sine.wav");
    Sox("-n -r 44100 -b 16 -c 1 '" + path + "' synth 2 sine 220 vol 0.5");
    std::unique_ptr<CAudClip> clip(ClipOver(path));
    ASSERT_TRUE(clip);
    Sink sink;
    ASSERT_TRUE(DetectClipPitch(stretch, *clip, 0, 88200, 110.0, 1760.0, &sink, 0, nullptr)) << std::hex << PeekLastEngineErrorWord();
    int voiced = 0, near = 0;
    for (const auto& [period, strength] : sink.got) {
        if (strength < 0) continue;
        ++voiced;
        near += std::abs(period - 200) <= 1;
    }
    EXPECT_GT(voiced, 300);
    EXPECT_EQ(near, voiced);
    stretch->Release();
}
