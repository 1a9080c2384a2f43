// The device set over virtual devices: its arrays, names and buffer figures, the format check
// with its fallbacks and the bad-format dialog, answered by the headless display.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/user/Controls.h"
#include "platform/user/Hook.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "audio/graph/project/DeviceSetPorts.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/audio/engine/PlainMixCheck.h"
#include "tests/support/RequireTool.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/VirtualWaveTools.h"

namespace {

using namespace devsettest;

class DeviceSet : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
        MessageBoxClearLog();
        MessageBoxClearScript();
    }
    void TearDown() override {
        f.Close();
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    std::u16string Name(HRESULT (CWaveDevSet::*get)(LONG, LPWSTR, LONG) const, LONG i, LONG capacity = 64) {
        WCHAR buf[256] = {};
        HRESULT hr = (set.*get)(i, buf, capacity);
        return hr == S_OK ? std::u16string(buf) : u"<error>";
    }

    HMODULE module = nullptr;
    HINSTANCE previous = nullptr;
    DevSetFixture f;
    CWaveDevSet& set = TheWaveDevSet();
};

TEST_F(DeviceSet, InitializesArraysNamesAndTheBufferFigures) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    TalvoWaveDevice out2 = s.outputs[0];
    out2.name = u"Second Card Out";
    out2.wavPath = f.dir.file("out2.wav");
    TalvoWaveDevice mono = s.inputs[0];
    mono.name = u"Mic";
    s.outputs.push_back(out2);
    s.inputs.insert(s.inputs.begin(), mono);
    f.Open(s);
    f.config.m_latencyMsec = 50;
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(set.GetOutputDeviceCount(), 2);
    EXPECT_EQ(set.GetInputDeviceCount(), 2);
    EXPECT_EQ(set.m_sampleRate, 44100);
    // 44.1 kHz, 50 ms, 16-bit stereo, DMA blocks of 4096 frames: 8820 bytes round up to
    // 16384, 4096 + 1024 frames, 20480 bytes.
    EXPECT_EQ(set.m_bufferBytes, 20480);
    EXPECT_EQ(set.m_minFrameBytes, 4);
    LONG bytes = 0, minBytes = 0;
    set.ComputeBufferFigures(&bytes, &minBytes);
    EXPECT_EQ(bytes, 20480);
    // 2205 frames rounded to the DMA block (never below one block), a quarter of it as the
    // largest drift step, and about a quarter second of buffers as the drift window.
    EXPECT_EQ(set.m_bufferFrames, 4096);
    EXPECT_EQ(set.m_maxAdjust, 1024);
    EXPECT_EQ(set.m_driftWindow, 3);  // (ceil(44100 / 4096) + 3) / 4

    EXPECT_EQ(Name(&CWaveDevSet::GetOutputName, 1), u"Second Card Out");
    EXPECT_EQ(Name(&CWaveDevSet::GetOutputName, 3), u"Second Card Out");  // modulo the count
    EXPECT_EQ(Name(&CWaveDevSet::GetOutputName, 0, 5), u"Virt");         // truncated, terminated

    // Make the first input mono: one record input, then three for the stereo one.
    LONG e0 = set.GetInputDevice(0)->m_driverEntryIndex, e1 = set.GetInputDevice(1)->m_driverEntryIndex;
    ASSERT_GE(e0, 0);
    ASSERT_LT(size_t(e0), f.config.Entries().size());
    f.config.Entries()[size_t(e0)].channels = 1;
    if (e0 != e1) {
        EXPECT_EQ(set.GetInputCount(), 4);
        LONG first = -1;
        EXPECT_EQ(set.FindInputDevice(3, &first), set.GetInputDevice(1));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(Name(&CWaveDevSet::GetInputName, 0), u"Mono Mic");
        EXPECT_EQ(Name(&CWaveDevSet::GetInputName, 1), u"Left Virtual In");
        EXPECT_EQ(Name(&CWaveDevSet::GetInputName, 3), u"Stereo Virtual In");
    }
    EXPECT_EQ(set.FindInputDevice(99, nullptr), nullptr);
}

// The engine's channel counts: outputs through the enabled-output map (modulo its length, the
// first driver entry for a negative index or an empty map), record inputs 1 for a mono device,
// 1, 1, 2 for a stereo one and 1 past the last.
TEST_F(DeviceSet, TheEnginesChannelCountsFollowTheDriverEntries) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    TalvoWaveDevice out2 = s.outputs[0];
    out2.name = u"Second Card Out";
    out2.wavPath = f.dir.file("out2.wav");
    TalvoWaveDevice mono = s.inputs[0];
    mono.name = u"Mic";
    s.outputs.push_back(out2);
    s.inputs.insert(s.inputs.begin(), mono);
    f.Open(s);
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    ASSERT_EQ(set.GetOutputDeviceCount(), 2);
    const LONG first = set.GetOutputDevice(0)->m_driverEntryIndex, second = set.GetOutputDevice(1)->m_driverEntryIndex;
    const LONG mic = set.GetInputDevice(0)->m_driverEntryIndex;
    ASSERT_NE(first, second);
    ASSERT_NE(mic, set.GetInputDevice(1)->m_driverEntryIndex);
    ASSERT_EQ(first, 0);
    std::vector<DriverEntry>& entries = f.config.Entries();
    entries[size_t(first)].channels = 1;
    entries[size_t(second)].channels = 2;
    entries[size_t(mic)].channels = 1;
    entries[size_t(set.GetInputDevice(1)->m_driverEntryIndex)].channels = 2;

    CWaveDevSetEngine engine(set, &f.host, nullptr);
    struct {
        LONG output, channels;
    } outputs[] = {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {-1, 1}};
    for (const auto& c : outputs) EXPECT_EQ(engine.GetOutputChannelCount(c.output), c.channels) << c.output;
    const LONG inputs = engine.GetRecordInputCount();
    EXPECT_EQ(inputs, 4);
    struct {
        LONG input, channels;
    } records[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {99, 1}, {-1, 1}};
    for (const auto& c : records) EXPECT_EQ(engine.GetRecordInputChannelCount(c.input), c.channels) << c.input;
    // The driver entry (the settings' group) of the device holding each record input; 0 past the last.
    const LONG stereo = set.GetInputDevice(1)->m_driverEntryIndex;
    const struct {
        LONG input, entry;
    } groups[] = {{0, mic}, {1, stereo}, {2, stereo}, {3, stereo}, {4, 0}, {-1, 0}};
    for (const auto& c : groups) EXPECT_EQ(engine.GetInputEntryIndex(c.input), c.entry) << c.input;

    // No output enabled: every index answers the first driver entry.
    entries[size_t(first)].channels = 2;
    entries[size_t(second)].channels = 1;
    f.config.SetActiveRows({}, {});
    for (LONG i : {-1, 0, 1, 7}) EXPECT_EQ(engine.GetOutputChannelCount(i), 2) << i;
}

TEST_F(DeviceSet, RefusedRateFallsBackToTheDriversFormatAndSaysSo) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    s.outputs[0].refusedRates = {96000};
    s.inputs[0].refusedRates = {96000};
    f.Open(s);
    f.config.m_defaultSampleRate = 96000;
    f.config.m_bitsPerSample = 24;
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(set.m_sampleRate, 44100);
    EXPECT_EQ(set.m_bitsPerSample, 16);
    // The handles carry the format taken.
    EXPECT_EQ(set.GetOutputDevice(0)->m_handle->format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(set.GetOutputDevice(0)->m_handle->format.Format.wBitsPerSample, 16);
    std::vector<MessageBoxRecord> log = MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    // Message 27501 of the resource library, with the format taken.
    WCHAR format[256] = {};
    ASSERT_GT(LoadStringW(module, 27501, format, 256), 0);
    std::u16string expected(format);
    const size_t at = expected.find(u"%d Hz, %d bits");
    ASSERT_NE(at, std::u16string::npos) << std::string(expected.begin(), expected.end());
    expected.replace(at, 14, u"44100 Hz, 16 bits");
    EXPECT_EQ(log[0].text, expected);
    EXPECT_TRUE(set.m_badOutputs.empty());
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "DefaultSampleRate"), "44100");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "BitsPerSample"), "16");
}

TEST_F(DeviceSet, BusyOutputOpensAtTheFifthAttempt) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    f.Open(s);  // the virtual clock now reads 1000000 ms
    TalvoWaveBusy busy(false, 0, 1000000 + 1000);
    ReleaseDriverCore(TheWaveDevSet());
    ASSERT_TRUE(TalvoWaveSetWatchedDevices(s));
    ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeMME, &f.config), S_OK);
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(f.host.sleeps, (std::vector<DWORD>{250, 250, 250, 250}));
    EXPECT_TRUE(set.m_badOutputs.empty());
    EXPECT_TRUE(MessageBoxLog().empty());
}

// The dialog is answered by the test: OK is posted when it starts, and the list is read when
// that click comes out of the queue.
std::vector<std::u16string> g_listed;
HHOOK g_cbt = nullptr, g_get = nullptr;
LRESULT CALLBACK DialogWatch(int code, WPARAM w, LPARAM l) {
    if (code == HC_ACTION) {
        auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
        if (cwp->message == WM_INITDIALOG) PostMessageW(cwp->hwnd, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(g_cbt, code, w, l);
}
LRESULT CALLBACK ClickWatch(int code, WPARAM w, LPARAM l) {
    auto* msg = reinterpret_cast<MSG*>(l);
    if (code == HC_ACTION && msg->message == WM_COMMAND && LOWORD(msg->wParam) == IDOK) {
        LRESULT n = SendDlgItemMessageW(msg->hwnd, 9450, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            WCHAR text[128] = {};
            SendDlgItemMessageW(msg->hwnd, 9450, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            g_listed.push_back(text);
        }
    }
    return CallNextHookEx(g_get, code, w, l);
}

TEST_F(DeviceSet, DeviceRefusingEverythingIsListedAndDisabledOnOk) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    TalvoWaveDevice bad = s.outputs[0];
    bad.name = u"Stubborn Box";
    bad.wavPath = f.dir.file("bad.wav");
    bad.refusedBits = {8, 16, 24, 32, 64};
    s.outputs.push_back(bad);
    f.Open(s);
    ASSERT_EQ(set.GetOutputDeviceCount(), 0);
    g_listed.clear();
    g_cbt = SetWindowsHookExW(WH_CALLWNDPROC, DialogWatch, nullptr, GetCurrentThreadId());
    g_get = SetWindowsHookExW(WH_GETMESSAGE, ClickWatch, nullptr, GetCurrentThreadId());
    HRESULT hr = set.Initialize();
    UnhookWindowsHookEx(g_cbt);
    UnhookWindowsHookEx(g_get);
    ASSERT_EQ(hr, S_OK) << std::hex << hr;
    EXPECT_EQ(g_listed, (std::vector<std::u16string>{u"Stubborn Box"}));
    EXPECT_EQ(set.GetOutputDeviceCount(), 1);  // rebuilt without it
    EXPECT_FALSE(f.config.m_outputEnabled[1]);
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "DriverMap.NT", "UseWaveOut2"), "0");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "DriverMap.NT", "UseWaveOut1"), "1");
}

TEST_F(DeviceSet, StereoOnlyAsMonoInputBecomesMonoWithOneMessage) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    s.inputs[0].maxChannels = 1;
    s.inputs[0].name = u"Mono Line";
    f.Open(s);
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    LONG index = set.GetInputDevice(0)->m_driverEntryIndex;
    ASSERT_GE(index, 0);
    ASSERT_LT(size_t(index), f.config.Entries().size());
    DriverEntry* e = &f.config.Entries()[size_t(index)];
    EXPECT_EQ(e->channels, 1);
    EXPECT_EQ(e->interleave, 1);
    std::vector<MessageBoxRecord> log = MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].text.find(u"mono"), std::u16string::npos);
}

TEST_F(DeviceSet, LongDeviceNameDoesNotStopTheEngine) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    std::u16string name;
    for (int i = 0; i < 70; ++i) name += u"w" + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    s.outputs[0].name = name;
    f.Open(s);
    EXPECT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(set.GetOutputDeviceCount(), 1);
}

TEST_F(DeviceSet, MainOutputProblemsLeaveTheEngineWithoutDevices) {
    // A main output that cannot time the stream is given up, in the settings too.
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    s.outputs[0].support = 0x10;
    f.Open(s);
    EXPECT_EQ(set.Initialize(), AUDERR_NODEVICE);
    EXPECT_EQ(f.config.m_mainOutput, -1);
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_NODEVICE);
    // "DriverID" -1: the arrays are built, and the answer is the same.
    EXPECT_EQ(set.Initialize(), AUDERR_NODEVICE);
    EXPECT_EQ(set.GetOutputDeviceCount(), 1);
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "DriverID"), "-1");
}

// The profiler as the engine's parts offer it: it answers as told and counts its runs.
class ProfilerParts final : public IAudEngineParts {
public:
    HRESULT ReconfigureDevices() override { return absent.ReconfigureDevices(); }
    HRESULT EnableMixThreads(BOOL flag) override { return absent.EnableMixThreads(flag); }
    CAudConfig& GetAudConfig() override { return absent.GetAudConfig(); }
    int ExchangeAudConfig(BOOL save) override { return absent.ExchangeAudConfig(save); }
    int RunWaveProfiler(BOOL askAtStart, HWND) override {
        runs += askAtStart ? 1 : 100;
        return result;
    }
    int result = 0;
    int runs = 0;
    CAudConfig aud{nullptr};
    CAbsentEngineParts absent{aud};
};

// A run that went through marks the model as profiled (1) and a No to the question is kept (2):
// neither is asked again until the flag is reset. A cancelled or failed run leaves "ProfiledMME"
// at 0 and the next open asks again, once. The devices open whatever the answer.
TEST_F(DeviceSet, TheProfilerIsAskedAgainOnlyAfterARunThatDidNotEnd) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ProfilerParts profiler;
    CConfig config(nullptr, nullptr, &profiler);
    config.SetPath(U16(f.ini).c_str());
    config.m_defaultSampleRate = 44100;
    config.m_bitsPerSample = 16;
    config.m_profiledMME = 0;
    config.Serialize(TRUE);
    set.AttachConfig(&config);
    ASSERT_EQ(BuildDeviceList(config, TheWaveDevSet()), S_OK);
    const struct {
        int result;
        int runsAfter;
        const char* flag;
        bool resetFirst;
    } opens[] = {{kProfilerNotDone, 1, "0", false}, {kProfilerNotDone, 2, "0", false},
                 {kProfilerDeclined, 3, "2", false}, {kProfilerDone, 3, "2", false},
                 {kProfilerDone, 4, "1", true},      {kProfilerNotDone, 4, "1", false}};
    for (const auto& o : opens) {
        if (o.resetFirst) config.ResetProfiled(32);
        profiler.result = o.result;
        EXPECT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
        EXPECT_EQ(profiler.runs, o.runsAfter);
        EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "ProfiledMME"), o.flag) << o.runsAfter;
        EXPECT_GT(set.GetOutputDeviceCount(), 0);
    }
    set.AttachConfig(&f.config);
}

// The settings handed to the set are what its outputs and the mixing kernels go by: an output
// the user switched off opens while "AlwaysOpenAllDevices" is set, and "EnableSSEMixing" off
// gives the plain kernel bodies (their products in double, not in float).
TEST_F(DeviceSet, ItsSettingsReachItsOutputsAndTheMixKernels) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    f.config.m_enableSSEMixing = 0;
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    ASSERT_GT(set.GetOutputDeviceCount(), 0);
    CWaveOutDev& out = *set.GetOutputDevice(0);
    out.SetEnabled(FALSE);
    EXPECT_FALSE(out.IsEnabled());
    f.config.m_alwaysOpenAllDevices = 1;
    EXPECT_TRUE(out.IsEnabled());
    CConfig other(nullptr);
    set.AttachConfig(&other);
    EXPECT_FALSE(out.IsEnabled());
    set.AttachConfig(&f.config);
    EXPECT_TRUE(out.IsEnabled());

    EXPECT_TRUE(mixcheck::FloatMixTakesPlainBody(set.VectorMixing()));
}

// A set streams through the core chosen into it: beside the program's set with the MME core, a
// set given settings but no core of its own opens nothing.
TEST_F(DeviceSet, ItsDevicesUseTheCoreChosenIntoIt) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    ASSERT_EQ(set.Driver().Core(), &set.MmeCore());
    ASSERT_GT(set.GetOutputDeviceCount(), 0);
    EXPECT_EQ(set.GetOutputDevice(0)->Core(), &set.MmeCore());
    {
        CWaveDevSet other;
        CConfig settings(nullptr);
        other.AttachConfig(&settings);
        EXPECT_EQ(other.Initialize(), E_FAIL);
        EXPECT_EQ(other.GetOutputDeviceCount(), 0);
        other.AttachConfig(nullptr);
    }
    set.AttachConfig(&f.config);
    EXPECT_EQ(Name(&CWaveDevSet::GetOutputName, 0), u"Virtual Out");
}

TEST_F(DeviceSet, StateMachineAndLoopRange) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ASSERT_EQ(set.Initialize(), S_OK);
    EXPECT_EQ(set.Run(FALSE), E_UNEXPECTED);  // stopped
    EXPECT_EQ(set.SetLoopRange(100, 100), E_INVALIDARG);
    EXPECT_EQ(set.SetLoopRange(-1, 50), S_OK);
    LONGLONG a = 0, b = 0;
    EXPECT_EQ(set.GetLoopRange(&a, nullptr), E_POINTER);
    ASSERT_EQ(set.GetLoopRange(&a, &b), S_OK);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 50);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    EXPECT_EQ(set.m_openOutputCount, 1);
    EXPECT_EQ(set.m_openInputCount, 1);
    EXPECT_EQ(set.m_mainOutput, set.GetOutputDevice(0));
    EXPECT_EQ(set.Prepare(TRUE), S_OK);
    ASSERT_EQ(set.Run(FALSE), S_OK);
    EXPECT_EQ(set.Prepare(TRUE), E_UNEXPECTED);
    EXPECT_EQ(set.Stop(), S_OK);
    EXPECT_EQ(set.m_openOutputCount, 0);
    EXPECT_EQ(set.m_openInputCount, 0);
    EXPECT_EQ(set.m_state.load(), CWaveDevSet::kStopped);
    // The same format again: nothing is closed or reopened.
    DriverStreamHandle* h = set.GetOutputDevice(0)->m_handle;
    EXPECT_EQ(set.SetFormat(44100, 16), S_OK);
    EXPECT_EQ(set.GetOutputDevice(0)->m_handle, h);
}

// The devices as the last leave of a streaming edit asks them: a selection that no longer
// matches what is open asks for a restart, and the positions are the set's.
TEST_F(DeviceSet, AChangedSelectionAsksForARestartAndThePositionsAreTheSets) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ASSERT_EQ(set.Initialize(), S_OK);
    CDeviceSetPorts ports(set);
    ASSERT_EQ(set.EnableInput(0, FALSE), S_OK);
    ASSERT_EQ(set.SetLoopRange(1000, 5000), S_OK);
    set.SetPosition(3000);
    ASSERT_EQ(set.Prepare(FALSE), S_OK);
    ASSERT_EQ(set.Run(FALSE), S_OK);
    struct Case {
        const char* what;
        BOOL output, input;  // enabled
        BOOL restart;
    } cases[] = {
        {"as opened", TRUE, FALSE, FALSE},
        {"the open output no longer used", FALSE, FALSE, TRUE},
        {"back as it was", TRUE, FALSE, FALSE},
        {"an input chosen that is not open", TRUE, TRUE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(set.EnableOutput(0, c.output), S_OK);
        ASSERT_EQ(set.EnableInput(0, c.input), S_OK);
        EXPECT_EQ(ports.DevicePortsNeedRestart(), c.restart);
    }
    LONGLONG position = -1, start = 0, end = 0;
    BOOL scrubbing = TRUE;
    ports.GetTransportPositions(&position, &start, &end, &scrubbing);
    EXPECT_GE(position, 3000);  // the devices run on from where they were set
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 5000);
    EXPECT_FALSE(scrubbing);
    // Opened again as chosen, nothing is left to restart.
    ASSERT_EQ(set.Stop(), S_OK);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    ASSERT_EQ(set.Run(FALSE), S_OK);
    EXPECT_EQ(set.m_openInputCount, 1);
    EXPECT_FALSE(ports.DevicePortsNeedRestart());
    EXPECT_EQ(set.Stop(), S_OK);
}

// The meters and the reference clock ask the position from their own threads while the transport
// stops and opens the devices again; under ThreadSanitizer a read of the main output while it is
// being chosen is a reported race.
TEST_F(DeviceSet, ThePositionReadFromAnotherThreadWhileTheDevicesCloseAndOpenStaysInTheRun) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ASSERT_EQ(set.Initialize(), S_OK);
    set.SetPosition(1000);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (set.GetPosition() < 1000) wrong.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    HRESULT failed = S_OK;
    for (int round = 0; round < 20 && failed == S_OK; ++round) {
        const long before = reads.load();
        if (FAILED(failed = set.Prepare(TRUE)) || FAILED(failed = set.Run(FALSE))) break;
        while (reads.load() < before + 50) std::this_thread::yield();
        failed = set.Stop();
        set.SetPosition(1000);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(failed, S_OK);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
