// The wave profiler over virtual inputs that deliver in set blocks and over the kernel-streaming
// filter layer: the DMA sizes it leaves in AUD.INI (read back with crudini), its log, its window
// on the headless display, and the device set's automatic run when a run is refused or cancelled.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "audio/engine/EngineError.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/WaveProfiler.h"
#include "audio/engine/drivers/DeviceList.h"
#include "platform/ks/KsLayer.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Hook.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace devsettest;

// The parts of an engine whose profiler is the real one.
class RealProfilerParts final : public IAudEngineParts {
public:
    HRESULT ReconfigureDevices() override { return absent.ReconfigureDevices(); }
    HRESULT EnableMixThreads(BOOL flag) override { return absent.EnableMixThreads(flag); }
    CAudConfig& GetAudConfig() override { return absent.GetAudConfig(); }
    int ExchangeAudConfig(BOOL save) override { return absent.ExchangeAudConfig(save); }
    int RunWaveProfiler(BOOL askAtStart, HWND parent) override { return ::RunWaveProfiler(TheWaveDevSet(), askAtStart, parent); }
    CAudConfig aud{nullptr};
    CAbsentEngineParts absent{aud};
};

// What the progress window showed when it went away, and a Cancel pressed as it appears.
struct WindowWatch {
    std::u16string title, caption, device, log, button;
    bool cancelAtStart = false;
    bool turned = false;  // the animation showed one of its frames
    int windows = 0;
};
WindowWatch* g_watch = nullptr;
HHOOK g_hook = nullptr;

std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[4096] = {};
    GetDlgItemTextW(dialog, id, text, 4096);
    return text;
}

LRESULT CALLBACK WatchProfilerWindow(int code, WPARAM w, LPARAM l) {
    auto* cwp = reinterpret_cast<CWPSTRUCT*>(l);
    if (code == HC_ACTION && g_watch && GetDlgItem(cwp->hwnd, CWaveProfilerDialog::kLog)) {
        if (cwp->message == WM_INITDIALOG) {
            ++g_watch->windows;
            if (g_watch->cancelAtStart) PostMessageW(cwp->hwnd, WM_COMMAND, IDCANCEL, 0);
        } else if (cwp->message == WM_DESTROY) {
            WCHAR title[256] = {};
            GetWindowTextW(cwp->hwnd, title, 256);
            g_watch->title = title;
            g_watch->caption = ItemText(cwp->hwnd, CWaveProfilerDialog::kCaption);
            g_watch->device = ItemText(cwp->hwnd, CWaveProfilerDialog::kDevice);
            g_watch->log = ItemText(cwp->hwnd, CWaveProfilerDialog::kLog);
            g_watch->button = ItemText(cwp->hwnd, IDCANCEL);
            g_watch->turned = SendDlgItemMessageW(cwp->hwnd, CWaveProfilerDialog::kAnimation, STM_GETICON, 0, 0) != 0;
        }
    }
    return CallNextHookEx(g_hook, code, w, l);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class WaveProfiler : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
        MessageBoxClearLog();
        MessageBoxClearScript();
        g_watch = &watch;
        g_hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchProfilerWindow, nullptr, GetCurrentThreadId());
    }
    void TearDown() override {
        UnhookWindowsHookEx(g_hook);
        g_watch = nullptr;
        f.Close();
        MessageBoxClearScript();
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    std::string Section(LONG row) {
        LONG e = f.config.GetActiveInputEntry(row);
        return e >= 0 && size_t(e) < f.config.Entries().size() ? Narrow(f.config.Entries()[size_t(e)].sectionName)
                                                               : std::string();
    }
    std::string Log() { return ReadAll(f.dir.file("WaveProf.Txt")); }

    HMODULE module = nullptr;
    HINSTANCE previous = nullptr;
    DevSetFixture f;
    CWaveDevSet& set = TheWaveDevSet();
    WindowWatch watch;
};

TalvoWaveSetup BlockSetup(const std::string& outWav, DWORD blockFrames) {
    TalvoWaveSetup s = TwoWaySetup(outWav);
    s.inputs[0].blockFrames = blockFrames;
    return s;
}

// Every rate is opened in mono and stereo at 16, 24 and 32 bits; the 24-in-4-bytes probe is no
// PCM format the devices take. What opened was measured at the driver's 512-frame blocks.
TEST_F(WaveProfiler, MeasuresTheInputsBlocksIntoItsSection) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    f.Open(BlockSetup(f.dir.file("out.wav"), 512));
    set.m_sampleRate = 48000;
    set.m_bitsPerSample = 24;
    int result = 0;
    {
        MmPollPacer pacer;
        result = RunWaveProfiler(TheWaveDevSet(), FALSE, nullptr);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(set.m_sampleRate, 48000);  // given back
    EXPECT_EQ(set.m_bitsPerSample, 24);
    const std::string section = Section(0);
    ASSERT_FALSE(section.empty());
    for (const char* rate : {"11025", "44100", "48000", "96000", "192000"})
        EXPECT_EQ(talvotest::CrudiniGet(f.ini, section, std::string("NT.DMA.") + rate), "512 512 512 512") << rate;
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, section, "Name"), "Virtual In");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, section, "WidePacking"), "3");  // 32-bit words opened last

    const std::string log = Log();
    EXPECT_EQ(log.find('\n'), log.find("\r\n") + 1);
    EXPECT_EQ(CountOf(log, "\n"), CountOf(log, "\r\n"));  // every line ends in CR LF
    EXPECT_NE(log.find("\r\n[" + section + "]\r\nName=Virtual In\r\n"), std::string::npos);
    EXPECT_NE(log.find("16 bit (2 byte) 44100 Hz (1 channel) Size = 512\r\n"), std::string::npos);
    EXPECT_NE(log.find("24 bit (4 byte) 44100 Hz (2 channel) Warning: Open waveIn returned 32\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(log, "Size = 512\r\n"), 8u * 9u);  // 8 rates, 3 passes of 3 formats that open
    EXPECT_NE(log.find("\r\n--- Write to " + f.ini + " ---\r\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - std::string("Profiling is complete.").size()), "Profiling is complete.");

    // The short question was asked once with the MME title; no box after a clean run.
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Wave Profiler (MME)");
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_NE(boxes[0].text.find(u"Profile the audio inputs now?"), std::u16string::npos);

    // The window ran on the headless display and closed without waiting for a user.
    EXPECT_EQ(watch.windows, 1);
    EXPECT_EQ(watch.title, u"Wave Profiler (MME)");
    EXPECT_EQ(watch.caption, u"Profiling is complete.");
    EXPECT_EQ(watch.button, u"Close");
    EXPECT_EQ(watch.device, u"All audio inputs are done.");
    EXPECT_TRUE(watch.turned);
    const std::u16string header = u"==== " + std::u16string(section.begin(), section.end()) + u" ====\r\n";
    EXPECT_EQ(watch.log.rfind(header, 0), 0u) << Narrow(watch.log);
    EXPECT_NE(watch.log.find(u"44100 Hz: opened\r\n48000 Hz: opened\r\n"), std::u16string::npos) << Narrow(watch.log);
}

// Two inputs of one card are one driver entry, measured through its first input only.
TEST_F(WaveProfiler, TwoInputsOfOneEntryAreProfiledOnce) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    TalvoWaveSetup s = BlockSetup(f.dir.file("out.wav"), 256);
    s.outputs[0].name = u"Duo Card Out 1";
    s.inputs[0].name = u"Duo Card In 1";
    s.inputs.push_back(s.inputs[0]);
    s.inputs[1].name = u"Duo Card In 2";
    s.inputs[1].blockFrames = 1024;
    s.inputs[1].refusedBits = {16, 24, 32};  // opened at all, it would fail the run's sizes
    f.Open(s);
    ASSERT_EQ(f.config.GetActiveInputCount(), 2);
    ASSERT_EQ(f.config.GetActiveInputEntry(0), f.config.GetActiveInputEntry(1));
    {
        MmPollPacer pacer;
        EXPECT_EQ(RunWaveProfiler(TheWaveDevSet(), FALSE, nullptr), 1);
    }
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "\r\n[" + Section(0) + "]\r\n"), 1u);
    EXPECT_EQ(CountOf(log, "Name="), 1u);
    EXPECT_EQ(CountOf(log, "Size = 256\r\n"), 8u * 9u);
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, Section(0), "NT.DMA.44100"), "256 256 256 256");
}

// Only 16 bits open: the packing stays 0 and the 24-bit records take the largest size measured.
TEST_F(WaveProfiler, AnInputOfSixteenBitsOnly) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    TalvoWaveSetup s = BlockSetup(f.dir.file("out.wav"), 512);
    s.inputs[0].refusedBits = {24, 32};
    f.Open(s);
    {
        MmPollPacer pacer;
        EXPECT_EQ(RunWaveProfiler(TheWaveDevSet(), FALSE, nullptr), 1);
    }
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, Section(0), "NT.DMA.44100"), "512 512 512 512");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, Section(0), "WidePacking"), "0");
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "Size = 512\r\n"), 8u * 3u) << log;
}

// The automatic run of the device set: a cancel in the window leaves "ProfiledMME" at 0 and is
// asked again at the next open; a No to the question is kept and not asked again until the
// flag is reset; a run that goes through marks the model as profiled and is not offered again.
TEST_F(WaveProfiler, ACancelledRunIsOfferedAgainAndANoIsKept) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    f.Open(BlockSetup(f.dir.file("out.wav"), 512));
    RealProfilerParts parts;
    CConfig config(nullptr, nullptr, &parts);
    config.SetPath(U16(f.ini).c_str());
    config.m_defaultSampleRate = 44100;
    config.m_bitsPerSample = 16;
    config.m_profiledMME = 0;
    config.Serialize(TRUE);
    set.AttachConfig(&config);
    ASSERT_EQ(BuildDeviceList(config, TheWaveDevSet()), S_OK);
    const std::string section = Narrow(config.Entries()[size_t(config.GetActiveInputEntry(0))].sectionName);

    watch.cancelAtStart = true;
    ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "ProfiledMME"), "0");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, section, "NT.DMA.44100"), "<none>");
    const std::string log = Log();
    EXPECT_NE(log.find("Aborted by user\r\nProfiling was cancelled."), std::string::npos) << log;
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);  // the long question, then the cancel
    EXPECT_NE(boxes[0].text.find(u"have not been profiled yet"), std::u16string::npos);
    EXPECT_EQ(boxes[1].text, u"Profiling was cancelled.");
    EXPECT_GT(set.GetOutputDeviceCount(), 0);  // the devices open all the same

    MessageBoxClearLog();
    watch.cancelAtStart = false;
    MessageBoxScriptAnswer(IDNO);
    ASSERT_EQ(set.Initialize(), S_OK);
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(watch.windows, 1);  // no window after a No
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "ProfiledMME"), "2");
    MessageBoxClearLog();
    ASSERT_EQ(set.Initialize(), S_OK);
    EXPECT_TRUE(MessageBoxLog().empty()) << "a No is not asked again";
    ASSERT_EQ(config.ResetProfiled(32), S_OK);

    MessageBoxClearLog();
    {
        MmPollPacer pacer;
        ASSERT_EQ(set.Initialize(), S_OK);
    }
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, "Wave", "ProfiledMME"), "1");
    EXPECT_EQ(talvotest::CrudiniGet(f.ini, section, "NT.DMA.44100"), "512 512 512 512");
    // The devices were sized from the measured blocks.
    EXPECT_EQ(set.m_bufferFrames % 512, 0);

    MessageBoxClearLog();
    ASSERT_EQ(set.Initialize(), S_OK);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(watch.windows, 2);
    set.AttachConfig(&f.config);
}

TEST(WaveProfilerPacking, LowByteThatNeverChanges) {
    const struct {
        std::vector<DWORD> words;
        bool constant;
    } cases[] = {
        {{0x12345600, 0x7F7F7F00, 0x00000100, 0xFFFFFF00}, true},   // 24 bits in 32, low byte 0
        {{0x123456AB, 0x654321AB}, true},                           // a constant that is not 0
        {{0x12345600, 0x12345600, 0x12345600}, false},              // nothing changed at all
        {{0x12345600, 0x12345601}, false},                          // the low byte moved
        {{0x12345600}, false},                                      // one word tells nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(LowByteNeverChanges(c.words.data(), c.words.size()), c.constant) << std::hex << c.words[0];
}

}  // namespace
