// The filter graph manager over files ffmpeg made: a source for the file, the decoder the graph
// inserts between it and a renderer that takes float audio, a run that ends with one completion,
// the frames rendered against ffprobe's count, a stop position, and a renderer that takes nothing
// leaving the graph as it was; the machine clock's advises, runs paced by it or running ahead, and
// a run and a stop that go through while a sample waits on a clock standing still.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>

#include "platform/dshow/BaseReferenceClock.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/ErrorText.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/SystemClock.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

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
        // How late against the graph's clock (negative: early) the sample is rendered.
        REFERENCE_TIME start = 0, end = 0, now = 0;
        if (paced && SUCCEEDED(sample->GetTime(&start, &end))) {
            paced->GetTime(&now);
            const LONGLONG late = now - StartTime() - start;
            if (late < earliest) earliest = late;
            ++timed;
        }
        return S_OK;
    }
    void OnEndOfStream() override { ++ends; }
    void OnReceiveFirstSample(IMediaSample*) override { ++firsts; }
    std::atomic<LONGLONG> frames{0};
    std::atomic<int> firsts{0};
    std::atomic<int> ends{0};
    std::atomic<LONGLONG> earliest{LLONG_MAX};
    std::atomic<int> timed{0};
    IReferenceClock* paced = nullptr;  // the graph's clock, set before the run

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

// A clock that stands where the test puts it, as an engine's does before its device moves.
class CStandingClock final : public CBaseReferenceClock {
public:
    explicit CStandingClock(HRESULT* hr) : CBaseReferenceClock("standing", nullptr, hr) {}
    ~CStandingClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override { return time.load(); }
    std::atomic<REFERENCE_TIME> time{10000000};
};

// Makes a call on a thread of its own: true when it returned within the deadline. A call still
// waiting then is let go by 'release', so that the test ends with the failure instead of hanging.
template <class Call, class Release>
bool ReturnsInTime(Call call, Release release) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done = true;
    });
    const bool inTime = talvotest::WaitUntil([&] { return done.load(); }, 20);
    if (!inTime) release();
    t.join();
    return inTime;
}

IPin* FirstPin(IBaseFilter* f) {
    IEnumPins* e = nullptr;
    f->EnumPins(&e);
    IPin* p = nullptr;
    e->Next(1, &p, nullptr);
    e->Release();
    return p;
}

// A sine tone in a FLAC file ffmpeg made, its source connected straight to a counting renderer.
struct ToneGraph : Graph {
    talvotest::TempDir dir;
    IBaseFilter* source = nullptr;
    CCountingRenderer* r = nullptr;
    IPin* out = nullptr;
    ~ToneGraph() {
        if (out) out->Release();
        if (source) source->Release();
        if (r) r->Release();
    }
    void Open(const std::string& name, double seconds) {
        const std::string file = dir.file(name);
        ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=" +
                                       std::to_string(seconds) + ":sample_rate=44100 -c:a flac " + file)
                        .Ok());
        ASSERT_EQ(S_OK, builder->AddSourceFilter(Utf8ToUtf16(file).c_str(), u"Src", &source));
        r = new CCountingRenderer(true);
        r->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, builder->AddFilter(r, u"Dst"));
        out = FirstPin(source);
        ASSERT_EQ(S_OK, builder->Connect(out, r->InputPin()));
    }
};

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
        // Exactly: the decoder cuts the last packet at the stop.
        EXPECT_EQ(r->frames.load(), c.stop < 0 ? std::stoll(probed) : 16000);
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

TEST(FilterGraph, TheSystemClockSignalsAdvisesAtTheirTimesAndNotAfterUnadvise) {
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(S_OK, CreateSystemClock(&clock));
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    REFERENCE_TIME t0 = 0, t1 = 0;
    ASSERT_EQ(S_OK, clock->GetTime(&t0));
    DWORD_PTR cookie = 0;
    // Once, 30 ms on: the event comes, and not before its time.
    ASSERT_EQ(S_OK, clock->AdviseTime(t0, 300000, HEVENT(event), &cookie));
    EXPECT_NE(cookie, 0u);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    clock->GetTime(&t1);
    EXPECT_GE(t1, t0 + 300000);
    EXPECT_EQ(S_FALSE, clock->Unadvise(cookie));  // a one-shot advise is gone once it fired
    // A time already past comes at once.
    ASSERT_EQ(S_OK, clock->AdviseTime(0, t0, HEVENT(event), &cookie));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    // Taken back before its time, it never comes: not even by the time a later advise came.
    clock->GetTime(&t0);
    ASSERT_EQ(S_OK, clock->AdviseTime(t0, 500000, HEVENT(event), &cookie));
    EXPECT_EQ(S_OK, clock->Unadvise(cookie));
    HANDLE later = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR laterCookie = 0;
    ASSERT_EQ(S_OK, clock->AdviseTime(t0, 600000, HEVENT(later), &laterCookie));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(later, 5000));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    CloseHandle(later);
    // Every 10 ms: the third release comes no sooner than two periods after the first.
    clock->GetTime(&t0);
    ASSERT_EQ(S_OK, clock->AdvisePeriodic(t0 + 100000, 100000, HSEMAPHORE(semaphore), &cookie));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 5000)) << i;
    clock->GetTime(&t1);
    EXPECT_GE(t1, t0 + 300000);
    EXPECT_EQ(S_OK, clock->Unadvise(cookie));
    // Refusals.
    EXPECT_EQ(E_POINTER, clock->AdviseTime(0, 0, HEVENT(event), nullptr));
    EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(0, 0, 0, &cookie));
    EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(LLONG_MAX, 1, HEVENT(event), &cookie));
    EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(t0, 0, HSEMAPHORE(semaphore), &cookie));
    EXPECT_EQ(E_POINTER, clock->GetTime(nullptr));
    CloseHandle(event);
    CloseHandle(semaphore);
    clock->Release();
}

TEST(FilterGraph, AClockedRunRendersNoSampleBeforeItsTimeAnUnclockedOneRunsAhead) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    const struct {
        const char* name;
        bool clocked;
        double seconds;
    } cases[] = {{"clocked", true, 0.6}, {"unclocked", false, 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToneGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Open(std::string(c.name) + ".flac", c.seconds));
        CCountingRenderer* r = g.r;
        IMediaFilter* mf = nullptr;
        g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        IReferenceClock* clock = nullptr;
        if (c.clocked) {
            // No filter keeps time here: the graph takes the machine's clock and hands it to all.
            ASSERT_EQ(S_OK, g.builder->SetDefaultSyncSource());
            ASSERT_EQ(S_OK, mf->GetSyncSource(&clock));
            ASSERT_NE(clock, nullptr);
            r->paced = clock;
        } else {
            ASSERT_EQ(S_OK, mf->SetSyncSource(nullptr));
            ASSERT_EQ(S_OK, CreateSystemClock(&clock));  // to watch the run, not to pace it
        }
        mf->Release();
        REFERENCE_TIME began = 0;
        clock->GetTime(&began);
        ASSERT_EQ(S_OK, g.control->Run());
        LONG code = 0;
        ASSERT_EQ(S_OK, g.events->WaitForCompletion(30000, &code));
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(r->frames.load(), LONGLONG(c.seconds * 44100 + 0.5));
        if (c.clocked) {
            EXPECT_GT(r->timed.load(), 1);
            EXPECT_GE(r->earliest.load(), 0);
            // The end comes once the last sample's time has come.
            REFERENCE_TIME now = 0;
            clock->GetTime(&now);
            EXPECT_GE(now - r->StartTime(), LONGLONG(c.seconds * 1e7) - 4096 * 10000000LL / 44100);
            clock->Release();
        } else {
            // Ten seconds of sound decoded without waiting for any of it.
            EXPECT_EQ(r->timed.load(), 0);
            REFERENCE_TIME now = 0;
            clock->GetTime(&now);
            EXPECT_LT(now - began, LONGLONG(c.seconds * 1e7) / 2);
            clock->Release();
        }
        EXPECT_EQ(S_OK, g.control->Stop());
    }
}

TEST(FilterGraph, StoppingAClockedRunReleasesARendererWaitingForItsTime) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    ToneGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Open("long.flac", 30));
    ASSERT_EQ(S_OK, g.builder->SetDefaultSyncSource());
    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(talvotest::WaitUntil([&] { return g.r->frames.load() > 0; }, 30)) << "nothing was rendered";
    // Thirty seconds of sound stop at once, with no error reported.
    EXPECT_EQ(S_OK, g.control->Stop());
    EXPECT_LT(g.r->frames.load(), 30 * 44100);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(E_ABORT, g.events->GetEvent(&code, &p1, &p2, 0)) << code << " " << std::hex << p1;
}

TEST(FilterGraph, ARunAndAStopGoThroughWhileAPausedSampleWaitsOnAClockThatStandsStill) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    ToneGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Open("still.flac", 2));
    HRESULT hr = S_OK;
    auto* clock = new CStandingClock(&hr);
    ASSERT_EQ(S_OK, hr);
    clock->AddRef();
    IMediaFilter* mf = nullptr;
    g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    ASSERT_EQ(S_OK, mf->SetSyncSource(clock));
    // The pause holds the first sample in the renderer until the run.
    ASSERT_EQ(S_OK, g.control->Pause());
    ASSERT_TRUE(talvotest::WaitUntil([&] { return g.r->firsts.load() > 0; }, 30)) << "no sample came while paused";
    // The run starts a second after the clock's time, and the clock does not move: the sample
    // stays due later, and the run and the stop must not wait for it.
    const auto letGo = [&] { clock->time = 1000 * 10000000LL; };
    HRESULT ran = E_FAIL, stopped = E_FAIL;
    const auto run = [&] { ran = mf->Run(clock->time + 10000000); };
    const auto stop = [&] { stopped = g.control->Stop(); };
    EXPECT_TRUE(ReturnsInTime(run, letGo)) << "the run waited for a sample whose time never came";
    EXPECT_EQ(S_OK, ran);
    EXPECT_TRUE(ReturnsInTime(stop, letGo)) << "the stop waited for a sample whose time never came";
    EXPECT_EQ(S_OK, stopped);
    if (clock->time.load() == 10000000) {
        EXPECT_EQ(g.r->frames.load(), 0) << "rendered before its time";
    }
    mf->Release();
    clock->Release();
}
