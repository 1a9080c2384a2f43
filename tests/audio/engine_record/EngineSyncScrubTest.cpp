// Following a sync target and scrubbing through the whole engine: the program's composition over
// virtual wave devices on the virtual clock, the audio thread pulling a PCM source that takes
// the frames the device set asks each buffer to take. A device running 500 ppm fast or slow is
// held within the drift limit of the reference clock; a sink without sync gets its reports and
// streaming goes on; scrubbing forward and backward keeps streaming and moves the position; the
// audio thread allocates nothing meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/record/DriftCorrection.h"
#include "audio/engine/record/EngineRecorder.h"
#include "audio/files/EngineComposition.h"
#include "platform/mm/Wave.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_record/EngineRecordSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MmPacer.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace devsettest;
using namespace enginefakes;
using enginerecordtest::EngineTestSettings;
using enginerecordtest::MarkingOutput;

// An object of the test's that answers one face and counts its references (the device set must
// keep none).
template <class Face>
class CountedObject : public Face {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = riid == FaceId() || riid == IID_IUnknown ? static_cast<Face*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    std::atomic<long> refs{1};

private:
    static REFIID FaceId() {
        if constexpr (std::is_same_v<Face, ISyncReferenceClock>) return IID_ISyncReferenceClock;
        return IID_ISyncPositionSink;
    }
};

// The sync target's clock: the virtual tick clock in milliseconds.
class TickClock final : public CountedObject<ISyncReferenceClock> {
public:
    LONGLONG GetTime() override { return LONGLONG(GetTickCount64()); }
    LONGLONG GetTicksPerSecond() override { return 1000; }
};

// Counts what the device set tells the target (the audio thread calls it: atomics only).
class CountingSink final : public CountedObject<ISyncPositionSink> {
public:
    void PositionAtStart(LONGLONG position) override {
        starts.fetch_add(1);
        startPosition.store(position);
    }
    void PositionReport(LONGLONG position, LONG, DWORD) override {
        reports.fetch_add(1);
        lastReport.store(position);
    }
    void Stopped() override { stopped.fetch_add(1); }
    void Drained() override {}
    std::atomic<LONG> starts{0}, reports{0}, stopped{0};
    std::atomic<LONGLONG> startPosition{-1}, lastReport{-1};
};

// An object that is neither.
class PlainObject final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// A recording's settings and project rates, whether it follows the clock, and its length.
struct RateCase {
    LONG settingsRate, projectRate;
    bool followClock;
    ULONGLONG milliseconds;
};

class EngineSyncScrub : public ::testing::Test {
protected:
    void SetUp() override {
        // About 2030 frames a buffer at 44.1 kHz.
        settings = std::make_unique<EngineTestSettings>(dir, 46);
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000000);
    }
    void TearDown() override {
        talvotest::PauseCounting(true);
        Close();
        TalvoMmWaitIdle();
        TalvoWaveResetVirtualDevices();
        TalvoClockUseVirtual(false);
        settings.reset();
    }

    // Opens the engine over one output of the given clock rate and one input, with a project
    // that plays the PCM source.
    // pull: what the audio thread pulls instead of the fixture's PCM (it must outlive Close).
    void Open(double clockRate, const std::string& inputWav = std::string(), IAudioOutputPull* pull = nullptr) {
        TalvoWaveSetup setup = TwoWaySetup(dir.file("out.wav"));
        // One device: its input runs on the output's clock.
        setup.outputs[0].clockRate = clockRate;
        setup.inputs[0].clockRate = clockRate;
        if (!inputWav.empty()) setup.inputs[0].wavPath = inputWav;
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
        HRESULT hr = E_FAIL;
        files.errorUI = &ui;
        composition = std::make_unique<CEngineComposition>(TheWaveDevSet(), pull ? pull : &output, AbsentWaveFileFactory(), &hr, &files,
                                                           nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(settings->resources, nullptr);
        const EngineServices services = composition->Services(&graphs, settings->resources, settings->ini.c_str());
        ASSERT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, services, nullptr, &dev), kAudioOpenOk);
        render = gate.Render();
        ASSERT_NE(render, nullptr);
        ASSERT_NE(dev, nullptr);
        AudDocumentLinks links;
        links.renderEngine = render;
        document.reset(CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, composition.get()}),
                                            links, nullptr, 44100, 0));
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(render->SetDocument(document.get()), S_OK);
        // A project whose first audio file had another rate takes that one (as the import's
        // rate check sets it) while the settings keep theirs.
        if (projectRate) {
            ASSERT_TRUE(document->SetSampleRate(projectRate, FALSE));
        }
    }
    LONG projectRate = 0;  // 0: the document keeps the settings' 44.1 kHz
    void Close() {
        // Through the facade, which takes the graph's lock before the transport's.
        if (dev) dev->Stop(TRUE);
        if (CRenderEngine* r = gate.Render()) r->SetDocument(nullptr);
        document.reset();
        // The open's reference goes back before the close.
        if (dev) dev->Release();
        dev = nullptr;
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        composition.reset();
        render = nullptr;
        dev = nullptr;
    }
    // Steps the virtual clock by milliseconds in 10 ms steps, each once the audio thread has
    // refilled the device: where the device streams on its own clock, its deliveries ahead of the
    // position again; else (scrubbing, following a clock) its queue full again in device frames.
    template <class Each>
    void Run(ULONGLONG milliseconds, Each each) {
        for (ULONGLONG t = 0; t < milliseconds; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            if (streamsAhead) ASSERT_TRUE(devsettest::WaitForDeliveriesAhead(TheWaveDevSet())) << "the audio thread stopped delivering";
            else ASSERT_TRUE(devsettest::WaitForQueueRefilled(TheWaveDevSet())) << "the audio thread stopped delivering";
            each();
        }
    }
    bool streamsAhead = false;
    void ExpectTheRecordingEndsAtTheNowTime(const RateCase& c);
    void Run(ULONGLONG milliseconds) {
        Run(milliseconds, [] {});
    }

    talvotest::TempDir dir;
    std::unique_ptr<EngineTestSettings> settings;
    FakeGraphs graphs;
    wavefiletest::RecordingErrorUI ui;
    WaveFileServices files;
    // A minute of a quiet 1 kHz tone, looped: what plays does not matter here, only how much.
    PcmGraph pcm{std::vector<float>(size_t(44100) * 2 * 60, 0.25f), 2, true};
    MarkingOutput output{pcm};
    // Where the open publishes the render engine to the composition's hosts, scrub and recorder.
    talvotest::OpenerGate gate;
    std::unique_ptr<CEngineComposition> composition;
    std::unique_ptr<CAudDocument> document;
    CRenderEngine* render = nullptr;
    IWaveDev* dev = nullptr;
};

TEST_F(EngineSyncScrub, ADeviceFiveHundredPpmOffIsHeldWithinTheDriftLimitOfTheClock) {
    streamsAhead = true;
    // 500 ppm within the drift limit (SyncMaxDriftMsec 2 at 44.1 kHz: 88 frames); 1000 ppm
    // within a quarter buffer, the most one buffer may correct (0: that bound).
    const struct {
        double ppm;
        LONG limit;
    } cases[] = {{500.0, 2 * 44100 / 1000}, {-500.0, 2 * 44100 / 1000}, {1000.0, 0}};
    for (const auto& c : cases) {
        const double ppm = c.ppm;
        SCOPED_TRACE(ppm);
        Open(1.0 + ppm * 1e-6);
        TickClock clock;
        CountingSink sink;
        ASSERT_EQ(dev->SetSyncTarget(&sink, &clock, 1), S_OK);
        // No reference is kept.
        EXPECT_EQ(clock.refs.load(), 1);
        EXPECT_EQ(sink.refs.load(), 1);
        ASSERT_EQ(dev->Start(0, TRUE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        CWaveDevSet& set = TheWaveDevSet();
        ASSERT_TRUE(set.FollowsClock());
        const LONG buffer = set.m_bufferFrames;
        EXPECT_GT(buffer, 2000);
        const LONG limit = c.limit ? c.limit : buffer / 4;
        LONGLONG worst = 0, last = 0, worstMeasured = 0;
        // From where the device had played its first buffer: the clock's prediction against the
        // position the engine reports.
        auto error = [&] {
            LONGLONG position = 0, anchorTime = 0, anchorPosition = 0;
            dev->GetPosition(&position);
            set.GetSyncAnchor(&anchorTime, &anchorPosition);
            return (clock.GetTime() - anchorTime) * 44100 / 1000 - (position - anchorPosition);
        };
        // Times the main output ran dry, and deliveries turned away by a held lock (played as
        // silence): the pacing keeps both at none, so a bound missed with either is a stall,
        // not drift the set failed to follow.
        auto underruns = [&] {
            DWORD n = 0;
            EXPECT_EQ(TalvoWaveOutGetUnderruns(static_cast<HWAVEOUT>(set.m_mainOutput->m_handle->deviceHandle), &n),
                      MMSYSERR_NOERROR);
            return n;
        };
        // Settling, warm: then counted and measured through the rest of the minute.
        Run(10000);
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        const LONG pullsBefore = output.Pulls();
        const DWORD underrunsBefore = underruns();
        const LONG refusedBefore = set.m_refusedDeliveries.load();
        ULONGLONG worstAt = 0, worstMeasuredAt = 0;
        Run(50000, [&] {
            last = error();
            if (std::llabs(last) > worst) {
                worst = std::llabs(last);
                worstAt = GetTickCount64();
            }
            if (std::llabs(set.GetLastSyncError()) > worstMeasured) {
                worstMeasured = std::llabs(set.GetLastSyncError());
                worstMeasuredAt = GetTickCount64();
            }
        });
        talvotest::PauseCounting(true);
        const DWORD ranDry = underruns() - underrunsBefore;
        const LONG refused = set.m_refusedDeliveries.load() - refusedBefore;
        EXPECT_EQ(ranDry, 0u) << "the device ran dry while measured";
        // Left alone, a minute would put it 1323 frames off: settled, both the error the set
        // measures as each buffer comes back and the position read from here stay within it.
        EXPECT_LT(worstMeasured, limit) << "buffer " << buffer << " at " << worstMeasuredAt << " ms, refused " << refused;
        EXPECT_LT(worst, limit) << "last " << last << " at " << worstAt << " ms, refused " << refused;
        EXPECT_LT(std::llabs(set.GetLastSyncError()), limit);
        // The frames taken per buffer differ from the buffer's by the correction, within a quarter.
        EXPECT_GT(output.Pulls() - pullsBefore, 50 * 44100 / buffer - 10) << "streaming went on";
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        ASSERT_EQ(dev->Stop(FALSE), S_OK);
        ASSERT_EQ(dev->SetSyncTarget(nullptr, nullptr, 0), S_OK);
        Close();
        TalvoMmWaitIdle();
    }
}

TEST_F(EngineSyncScrub, RecordingWhileFollowingTheClockLandsTheInputOnTheClocksTimeline) {
    // The device, input and output, runs 500 ppm fast against the clock that drives the
    // timeline: in a take each timeline frame must hold what was captured at that moment, so a
    // second of the take holds 1.0005 seconds of the device's capture. The input replays a
    // ramp rising one step every 32 frames; the take's slope tells how much it holds.
    const double ppm = 500.0;
    probewav::Wav ramp;
    ramp.channels = 2;
    ramp.rate = 44100;
    const size_t frames = size_t(44100) * 45;
    ramp.data.resize(frames * 4);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t v = int16_t(-32768 + LONG(f / 32));
        for (int c = 0; c < 2; ++c) std::memcpy(&ramp.data[f * 4 + size_t(c) * 2], &v, 2);
    }
    const std::string rampPath = dir.file("ramp.wav");
    ASSERT_TRUE(probewav::Write(rampPath, ramp));
    Open(1.0 + ppm * 1e-6, rampPath);
    auto* recorder = dynamic_cast<CEngineRecorder*>(render->GetRecorder());
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(enginerecordtest::ArmRecordTrack(*document, dir, 2), nullptr);  // the stereo pair
    ASSERT_EQ(render->SetDocument(document.get()), S_OK);

    TickClock clock;
    CountingSink sink;
    ASSERT_EQ(dev->SetSyncTarget(&sink, &clock, 1), S_OK);
    const LONG from = 12 * 44100, to = 32 * 44100;
    ASSERT_EQ(recorder->SetPunchRange(from, to), S_OK);
    ASSERT_EQ(render->PunchIn(), S_OK);
    ASSERT_EQ(dev->Start(0, FALSE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    CWaveDevSet& set = TheWaveDevSet();
    ASSERT_TRUE(set.FollowsClock());
    const LONG buffer = set.m_bufferFrames;
    // At the pace of the real clock: the disk thread writes the take in real time, and faster
    // than that a loaded machine can leave it behind until the recorder stops on an overrun.
    const auto realTime = [] { ::Sleep(8); };
    Run(10000, realTime);
    talvotest::ResetCounts();
    talvotest::PauseCounting(false);
    Run(24000, realTime);
    talvotest::PauseCounting(true);
    EXPECT_EQ(recorder->Recorder().GetOverruns(), 0);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    ASSERT_EQ(dev->Stop(FALSE), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);
    ASSERT_EQ(dev->SetSyncTarget(nullptr, nullptr, 0), S_OK);

    const std::vector<RecordedTake>& takes = recorder->Recorder().GetTakes(2);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].frames, to - from);
    probewav::Wav take;
    ASSERT_TRUE(probewav::Read(TalvoNativePath(takes[0].path), &take));
    ASSERT_EQ(take.channels, 2);
    const size_t n = take.data.size() / 4;
    ASSERT_EQ(n, size_t(to - from));
    auto left = [&](size_t f) {
        int16_t v;
        std::memcpy(&v, &take.data[f * 4], 2);
        return double(v);
    };
    const size_t a = 1000, b = n - 1000;
    // 32 frames a step: the device's frames per timeline frame, less one. Each buffer's stretch
    // is what its queued length differs from a whole buffer by: with lengths left whole, or
    // shortened but not stretched, it reads 0.
    const double measured = (left(b) - left(a)) * 32.0 / double(b - a) - 1.0;
    EXPECT_NEAR(measured * 1e6, ppm, 150.0);
    EXPECT_GT(buffer, 2000);
}

// A recording of the case's length on the virtual clock in a project whose rate differs from the
// settings': the take holds as many frames of the project's rate as the clock ran, and the
// devices' position is the now time, each to within a buffer.
void EngineSyncScrub::ExpectTheRecordingEndsAtTheNowTime(const RateCase& c) {
    SCOPED_TRACE(::testing::Message() << c.settingsRate << " settings, " << c.projectRate << " project"
                                      << (c.followClock ? ", following the clock" : "") << ", " << c.milliseconds / 1000
                                      << " s");
    settings.reset();
    settings = std::make_unique<EngineTestSettings>(dir, 20, c.settingsRate);
    projectRate = c.projectRate;
    Open(1.0);
    auto* recorder = dynamic_cast<CEngineRecorder*>(render->GetRecorder());
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(enginerecordtest::ArmRecordTrack(*document, dir, 2), nullptr);
    TickClock clock;
    CountingSink sink;
    if (c.followClock) {
        ASSERT_EQ(dev->SetSyncTarget(&sink, &clock, 1), S_OK);
    }
    ASSERT_EQ(render->PunchIn(), S_OK);
    const ULONGLONG started = GetTickCount64();
    ASSERT_EQ(dev->Start(0, FALSE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    CWaveDevSet& set = TheWaveDevSet();
    EXPECT_EQ(set.m_sampleRate, c.projectRate) << "the devices do not run at the project's rate";
    EXPECT_EQ(bool(set.FollowsClock()), c.followClock);
    // Each step once the disk thread has written what the take queued: on the virtual clock
    // the input comes faster than a loaded machine may write it.
    Run(c.milliseconds, [&] { ASSERT_TRUE(talvotest::WaitUntil([&] { return !recorder->Recorder().HasQueuedBlocks(); })); });
    LONGLONG position = 0;
    ASSERT_EQ(dev->GetPosition(&position), S_OK);
    const double now = double(GetTickCount64() - started) * c.projectRate / 1000.0;
    ASSERT_EQ(dev->Stop(FALSE), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);
    if (c.followClock) {
        ASSERT_EQ(dev->SetSyncTarget(nullptr, nullptr, 0), S_OK);
    }
    const double buffer = set.m_bufferFrames;
    EXPECT_EQ(recorder->Recorder().GetOverruns(), 0);
    const std::vector<RecordedTake>& takes = recorder->Recorder().GetTakes(2);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].timelineStart, 0);
    EXPECT_NEAR(double(position), now, buffer);
    EXPECT_NEAR(double(takes[0].frames), now, buffer) << "the take ends " << now - double(takes[0].frames)
                                                       << " frames before the now time";
    probewav::Wav take;
    ASSERT_TRUE(probewav::Read(TalvoNativePath(takes[0].path), &take));
    EXPECT_EQ(LONG(take.rate), c.projectRate);
    Close();
    TalvoMmWaitIdle();
}

// A virtual minute recorded at 48 kHz over 44.1 kHz settings, and the other way round, plain and
// following the clock. With the devices left at the settings' rate the take fell 8 % behind.
TEST_F(EngineSyncScrub, ALongRecordingAtAnotherRateThanTheSettingsEndsAtTheNowTime) {
    streamsAhead = true;
    for (const RateCase& c : {RateCase{44100, 48000, false, 60000}, RateCase{48000, 44100, false, 60000},
                              RateCase{44100, 48000, true, 60000}, RateCase{48000, 44100, true, 60000}})
        ASSERT_NO_FATAL_FAILURE(ExpectTheRecordingEndsAtTheNowTime(c));
}

// Ten virtual minutes each way, following the clock: a drift too small to show in a minute (a
// frame lost now and then, a rounding that piles up) shows here.
TEST_F(EngineSyncScrub, ATenMinuteRecordingAtAnotherRateThanTheSettingsEndsAtTheNowTime) {
    streamsAhead = true;
    for (const RateCase& c : {RateCase{44100, 48000, true, 600000}, RateCase{48000, 44100, true, 600000}})
        ASSERT_NO_FATAL_FAILURE(ExpectTheRecordingEndsAtTheNowTime(c));
}

// An offline render pulls the document's graph on the calling thread with the devices left
// standing, and the main mix reaches the request's capture.
class CaptureToPcm final : public IOfflineCapture {
public:
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        for (LONG i = 0; i < frames * channels; ++i) {
            double v = 0;
            if (data && sampleBytes == 8) v = reinterpret_cast<const double*>(data)[i];
            else if (data) v = reinterpret_cast<const float*>(data)[i];
            pcm.push_back(int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L)));
        }
        width = channels;
        return S_OK;
    }
    std::vector<int16_t> pcm;
    LONG width = 0;
};

struct CountingPump final : ISoftSynthPump {
    HRESULT Reset() override { ++resets; return S_OK; }
    HRESULT Pump(LONG) override { ++pumps; return S_OK; }
    BOOL IsDone(LONG, LONG) override { return TRUE; }
    HRESULT Locate() override { ++locates; return S_OK; }
    int resets = 0, pumps = 0, locates = 0;
};

struct AskCounter final : CAudProgressAdvise {
    BOOL OnProgress(LONG, LONG range, LPCWSTR, LPCWSTR, DWORD) override {
        asks += range != 0;
        return TRUE;
    }
    int asks = 0;
};

TEST_F(EngineSyncScrub, AnOfflineRenderPullsTheGraphIntoTheCaptureAsSoxCutsIt) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string src = dir.file("src.wav");
    // Two seconds more than the render takes: the devices play on from there for a second, their
    // queue full all along.
    talvotest::ToolOutput("sox -n -r 44100 -c 2 -b 16 " + src + " synth 12 sine 440 sine 660 vol 0.5 2>&1");
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(src, &wav));
    std::vector<float> floats(wav.data.size() / 2);
    for (size_t i = 0; i < floats.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &wav.data[i * 2], 2);
        floats[i] = float(v) / 32768.0f;
    }
    PcmGraph song(floats, 2, false);
    MarkingOutput pulled(song);
    Open(1.0, std::string(), &pulled);
    graphs.made.back()->pull = &pulled;
    graphs.made.back()->source.active = TRUE;

    CaptureToPcm capture;
    capture.pcm.reserve(size_t(441000) * 2);
    CountingPump pump;
    AskCounter progress;
    OfflineRenderRequest request;
    request.frames = 441000;
    request.pump = &pump;
    request.fast = TRUE;
    request.capture = &capture;
    request.progress = &progress;
    ASSERT_EQ(render->RenderOffline(&request), S_OK);
    EXPECT_EQ(capture.width, 2);
    ASSERT_EQ(capture.pcm.size(), size_t(441000) * 2);
    // The look-ahead and ten block boundaries; the devices never ran.
    EXPECT_EQ(pump.pumps, 11);
    EXPECT_EQ(pump.resets, 1);
    EXPECT_EQ(pump.locates, 1);
    EXPECT_FALSE(dev->IsStreaming());
    EXPECT_FALSE(render->IsStarted());
    probewav::Wav out;
    out.channels = 2;
    out.rate = 44100;
    out.data.resize(capture.pcm.size() * 2);
    std::memcpy(out.data.data(), capture.pcm.data(), out.data.size());
    ASSERT_TRUE(probewav::Write(dir.file("bounce.wav"), out));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("bounce.wav") + " 2>&1"), "441000\n");
    talvotest::ToolOutput("sox " + dir.file("bounce.wav") + " -t s16 " + dir.file("bounce.raw") + " 2>&1");
    talvotest::ToolOutput("sox " + src + " -t s16 " + dir.file("ref.raw") + " trim 0 441000s 2>&1");
    EXPECT_EQ(talvotest::ToolOutput("cmp " + dir.file("bounce.raw") + " " + dir.file("ref.raw") + " 2>&1 && echo same"),
              "same\n");

    // Nothing to render: the progress sink is asked twice and nothing is pulled.
    const LONG pulls = pulled.Pulls();
    request.frames = 0;
    progress.asks = 0;
    capture.pcm.clear();
    ASSERT_EQ(render->RenderOffline(&request), S_OK);
    EXPECT_EQ(progress.asks, 2);
    EXPECT_TRUE(capture.pcm.empty());
    EXPECT_EQ(pulled.Pulls(), pulls);

    // Refused: no capture, the engine already streaming, no document.
    request.frames = 100;
    request.capture = nullptr;
    EXPECT_EQ(render->RenderOffline(&request), E_INVALIDARG);
    request.capture = &capture;
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    EXPECT_EQ(render->RenderOffline(&request), E_UNEXPECTED);
    // The devices play the graph again once the render has given them back.
    const LONG before = pulled.Pulls();
    Run(1000);
    EXPECT_GT(pulled.Pulls(), before + 5);
    ASSERT_EQ(dev->Stop(TRUE), S_OK);
    ASSERT_EQ(render->SetDocument(nullptr), S_OK);
    EXPECT_EQ(render->RenderOffline(&request), E_ACCESSDENIED);
    Close();
}

TEST_F(EngineSyncScrub, BuffersOfFourThousandFramesStartAndStream) {
    streamsAhead = true;
    // 93 ms at 44.1 kHz: about 4100 frames a buffer, more than the allocator's default cap of
    // 256 KB holds at the render engine's mix sample sizes.
    settings.reset();
    settings = std::make_unique<EngineTestSettings>(dir, 93);
    Open(1.0);
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    CWaveDevSet& set = TheWaveDevSet();
    const LONG buffer = set.m_bufferFrames;
    EXPECT_GT(buffer, 4000);
    EXPECT_LT(buffer, 4200);
    Run(2000);
    talvotest::ResetCounts();
    talvotest::PauseCounting(false);
    const LONG pullsBefore = output.Pulls();
    Run(8000);
    talvotest::PauseCounting(true);
    LONGLONG position = 0;
    ASSERT_EQ(dev->GetPosition(&position), S_OK);
    EXPECT_NEAR(double(position), 441000.0, 2.0 * buffer);
    EXPECT_GT(output.Pulls() - pullsBefore, 8 * 44100 / buffer - 4) << "streaming went on";
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    ASSERT_EQ(dev->Stop(FALSE), S_OK);
}

TEST_F(EngineSyncScrub, ASinkWithSyncOffHearsReportsAndStreamingGoesOn) {
    streamsAhead = true;
    Open(1.0);
    TickClock clock;
    CountingSink sink;
    ASSERT_EQ(dev->SetSyncTarget(&sink, &clock, 0), S_OK);
    CWaveDevSet& set = TheWaveDevSet();
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    EXPECT_FALSE(set.FollowsClock());
    EXPECT_FALSE(set.StretchesDeliveries());
    const LONG pullsBefore = output.Pulls();
    Run(10000);
    LONGLONG position = 0;
    ASSERT_EQ(dev->GetPosition(&position), S_OK);
    // Ten seconds of the device clock, within two buffers; every buffer took its own length.
    EXPECT_NEAR(double(position), 441000.0, 2.0 * set.m_bufferFrames);
    EXPECT_GT(output.Pulls() - pullsBefore, 441000 / set.m_bufferFrames - 4);
    EXPECT_NEAR(double(pcm.taken.load()), double(position), 8.0 * set.m_bufferFrames);
    // The devices run with the record flag: the sink heard the start and about four reports a
    // second (every third of about 10.75 buffers a second).
    EXPECT_EQ(sink.starts.load(), 1);
    EXPECT_EQ(sink.startPosition.load(), 0);
    EXPECT_GE(sink.reports.load(), 30);
    EXPECT_LE(sink.reports.load(), 45);
    EXPECT_NEAR(double(sink.lastReport.load()), double(position), 4.0 * set.m_bufferFrames);
    ASSERT_EQ(dev->Stop(FALSE), S_OK);
    EXPECT_GE(sink.stopped.load(), 1);
    // A plain object is neither a sink nor a clock.
    PlainObject plain;
    EXPECT_EQ(dev->SetSyncTarget(&plain, nullptr, 1), E_NOINTERFACE);
    EXPECT_EQ(dev->SetSyncTarget(nullptr, &plain, 1), E_NOINTERFACE);
    ASSERT_EQ(dev->SetSyncTarget(nullptr, nullptr, 0), S_OK);
}

TEST_F(EngineSyncScrub, ScrubbingForwardAndBackwardKeepsStreamingAndMovesThePosition) {
    Open(1.0);
    IScrub* scrub = nullptr;
    ASSERT_EQ(dev->QueryEngineInterface(IID_IScrub, reinterpret_cast<void**>(&scrub)), S_OK);
    ASSERT_NE(scrub, nullptr);
    EXPECT_EQ(scrub->ScrubTo(1000), E_FAIL) << "not scrubbing yet";
    CWaveDevSet& set = TheWaveDevSet();
    const LONG start = 10 * 44100;
    pcm.SetFrame(size_t(start));
    ASSERT_EQ(scrub->SetScrubMode(TRUE, start), S_OK);
    EXPECT_TRUE(set.IsScrubbing());
    EXPECT_TRUE(set.StretchesDeliveries());
    // Standing on the target: silence, nothing taken, the devices still stream.
    LONG pulls = output.Pulls();
    Run(1000);
    EXPECT_GT(output.Pulls(), pulls + 5);
    LONGLONG position = 0;
    dev->GetPosition(&position);
    EXPECT_EQ(position, start);

    // Half a second ahead: half speed at first, closing in on it.
    ASSERT_EQ(scrub->ScrubTo(start + 22050), S_OK);
    pulls = output.Pulls();
    Run(3000);
    EXPECT_GT(output.Pulls(), pulls + 20);
    dev->GetPosition(&position);
    EXPECT_GT(position, start + 22050 - 4410) << "it came near the target";
    EXPECT_LE(position, start + 22050);
    EXPECT_GE(set.GetScrubRate(), 0.0);

    // Two seconds behind: full speed backward, the position falls.
    const LONGLONG ahead = position;
    ASSERT_EQ(scrub->ScrubTo(LONG(ahead) - 2 * 44100), S_OK);
    Run(200);
    EXPECT_DOUBLE_EQ(set.GetScrubRate(), -1.0);
    pulls = output.Pulls();
    const LONGLONG takenBefore = pcm.taken.load();
    talvotest::ResetCounts();
    talvotest::PauseCounting(false);
    Run(3000);
    talvotest::PauseCounting(true);
    EXPECT_EQ(talvotest::CountedAllocations(), 0) << "scrubbing allocates nothing on the audio thread";
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_GT(output.Pulls(), pulls + 20) << "streaming went on backward";
    EXPECT_LT(pcm.taken.load(), takenBefore) << "the timeline ran back";
    dev->GetPosition(&position);
    EXPECT_LT(position, ahead - 44100);
    EXPECT_GE(position, ahead - 2 * 44100);

    ASSERT_EQ(scrub->SetScrubMode(FALSE, 0), S_OK);
    EXPECT_FALSE(set.IsScrubbing());
    EXPECT_EQ(scrub->ScrubTo(1000), E_FAIL);
}

}  // namespace
