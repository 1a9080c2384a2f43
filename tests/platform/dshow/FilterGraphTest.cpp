// The filter graph manager over files ffmpeg made: a source for the file, the decoder the graph
// inserts between it and a renderer that takes float audio, a run that ends with one completion,
// the frames rendered against ffprobe's count, a stop position, and a renderer that takes nothing
// leaving the graph as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/ErrorText.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

class CCountingRenderer final : public CBaseRenderer {
public:
    explicit CCountingRenderer(bool takesAudio) : CBaseRenderer(GUID_NULL, "counting", nullptr, &m_hr), m_takes(takesAudio) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const WAVEFORMATEX* w = WaveFormatOf(type);
        return m_takes && w && w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const WAVEFORMATEX* w = WaveFormatOf(&InputPin()->CurrentMediaType());
        frames += sample->GetActualDataLength() / w->nBlockAlign;
        return S_OK;
    }
    void OnEndOfStream() override { ++ends; }
    std::atomic<LONGLONG> frames{0};
    std::atomic<int> ends{0};

private:
    HRESULT m_hr = S_OK;
    bool m_takes;
};

struct Graph {
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    Graph() {
        EXPECT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&builder)));
        builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    }
    ~Graph() {
        control->Release();
        events->Release();
        seeking->Release();
        DismantleGraph(builder);
        builder->Release();
    }
    int FilterCount() {
        IEnumFilters* e = nullptr;
        builder->EnumFilters(&e);
        int n = 0;
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            ++n;
            f->Release();
        }
        e->Release();
        return n;
    }
};

IPin* FirstPin(IBaseFilter* f) {
    IEnumPins* e = nullptr;
    f->EnumPins(&e);
    IPin* p = nullptr;
    e->Next(1, &p, nullptr);
    e->Release();
    return p;
}

TEST(FilterGraph, DecodesThroughAnInsertedDecoderToTheRenderer) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    talvotest::TempDir dir;
    const std::string file = dir.file("tone.ogg");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=1.3:sample_rate=32000 "
                                   "-ac 2 -c:a libvorbis " + file)
                    .Ok());
    // ffprobe's own decode of the same file.
    const std::string probed = talvotest::ToolFirstLine("ffprobe -v error -count_packets -select_streams a:0 "
                                                        "-show_entries stream=duration_ts -of csv=p=0 " + file);
    const struct {
        const char* name;
        LONGLONG stop;  // 100-ns units, -1 none
    } cases[] = {{"whole", -1}, {"stopped at 0.5 s", 5000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        IBaseFilter* source = nullptr;
        ASSERT_EQ(S_OK, g.builder->AddSourceFilter(Utf8ToUtf16(file).c_str(), u"Src", &source));
        auto* r = new CCountingRenderer(true);
        r->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, g.builder->AddFilter(r, u"Dst"));
        IPin* out = FirstPin(source);
        ASSERT_EQ(VFW_E_TYPE_NOT_ACCEPTED, g.builder->ConnectDirect(out, r->InputPin(), nullptr));
        ASSERT_EQ(S_OK, g.builder->Connect(out, r->InputPin()));
        EXPECT_EQ(g.FilterCount(), 3);  // source, decoder, renderer
        if (c.stop >= 0) {
            LONGLONG current = 0, stop = c.stop;
            ASSERT_EQ(S_OK, g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                    AM_SEEKING_AbsolutePositioning));
        }
        IMediaFilter* mf = nullptr;
        g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        ASSERT_EQ(S_OK, mf->SetSyncSource(nullptr));
        mf->Release();
        ASSERT_EQ(S_OK, g.control->Run());
        LONG code = 0;
        ASSERT_EQ(S_OK, g.events->WaitForCompletion(10000, &code));
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(r->ends.load(), 1);
        if (c.stop < 0) EXPECT_EQ(r->frames.load(), std::stoll(probed));
        else EXPECT_NEAR(double(r->frames.load()), 16000.0, 1024.0);
        LONGLONG at = 0;
        EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&at));
        EXPECT_GT(at, 0);
        EXPECT_EQ(S_OK, g.control->Stop());
        out->Release();
        source->Release();
        r->Release();
    }
}

TEST(FilterGraph, ARendererThatTakesNothingLeavesNoDecoderBehind) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string file = dir.file("tone.flac");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a flac " + file).Ok());
    Graph g;
    IBaseFilter* source = nullptr;
    ASSERT_EQ(S_OK, g.builder->AddSourceFilter(Utf8ToUtf16(file).c_str(), u"Src", &source));
    auto* r = new CCountingRenderer(false);
    r->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, g.builder->AddFilter(r, u"Dst"));
    IPin* out = FirstPin(source);
    EXPECT_EQ(VFW_E_CANNOT_CONNECT, g.builder->Connect(out, r->InputPin()));
    EXPECT_EQ(g.FilterCount(), 2);
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
    // A graph with no renderer connected completes at once.
    ASSERT_EQ(S_OK, g.control->Run());
    LONG code = 0;
    EXPECT_EQ(S_OK, g.events->WaitForCompletion(1000, &code));
    EXPECT_EQ(code, EC_COMPLETE);
    g.control->Stop();
    out->Release();
    source->Release();
    r->Release();
}

}  // namespace

TEST(FilterGraph, ErrorTextsAreFoundCutToTheBufferAndAbsentForUnknownCodes) {
    WCHAR buffer[128];
    const struct {
        HRESULT hr;
        const char16_t* word;  // a word the text must hold
    } known[] = {{VFW_E_CANNOT_CONNECT, u"connect"}, {VFW_E_NOT_STOPPED, u"stopped"},
                 {VFW_E_INVALID_FILE_FORMAT, u"damaged"}, {E_ABORT, u"cancelled"}, {E_OUTOFMEMORY, u"memory"}};
    for (const auto& k : known) {
        const DWORD n = AMGetErrorTextW(k.hr, buffer, 128);
        const std::u16string text(buffer);
        EXPECT_EQ(n, text.size()) << std::hex << k.hr;
        EXPECT_NE(text.find(k.word), std::u16string::npos) << std::hex << k.hr;
    }
    // Cut to fit, always ended.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(9u, AMGetErrorTextW(VFW_E_CANNOT_CONNECT, buffer, 10));
    EXPECT_EQ(buffer[9], 0);
    EXPECT_EQ(buffer[10], u'#');
    // No text: nothing written.
    buffer[0] = u'x';
    EXPECT_EQ(0u, AMGetErrorTextW(HRESULT(0x8CA00020), buffer, 128));
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(0u, AMGetErrorTextW(E_FAIL, nullptr, 128));
    EXPECT_EQ(0u, AMGetErrorTextW(E_FAIL, buffer, 0));
}
