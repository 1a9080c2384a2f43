/*
 * Runs the debug log, its write helpers, the stopwatch and the millisecond counter against
 * recorded output and, for the most part, a virtual clock. CaptureClient takes the place of the
 * log service: a report goes from CDebugLog into its lines, and the modes set on the log decide
 * whether a message box or a window flash goes with it. The fixture resets the clock and the
 * message box records and connects the client before each test, then shuts the log down
 * afterwards. Tests move time by hand and queue message box answers before the report that asks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DebugLog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/win/Time.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/VirtualClock.h"

namespace {

// A log service client that keeps what it is given.
class CaptureClient : public IOVKLogClient {
public:
    struct Line {
        LONG category;
        LONG level;
        std::u16string text;
    };

    // Refuses every interface, so the log has to work with the pointer given to Connect.
    STDMETHOD(QueryInterface)(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    // Only counts: the client is a member of the fixture, so reaching zero must not delete it.
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    // Lower levels matter more: with maxLevel 5, level 5 passes and level 6 does not. S_FALSE is
    // also a success code, so a caller has to compare with S_OK.
    STDMETHOD(IsEnabled)(LONG, LONG level) override { return level <= maxLevel ? S_OK : S_FALSE; }
    STDMETHOD(GetSourceName)(LONG cookie, WCHAR** name) override {
        lastCookie = cookie;
        const std::u16string source = u"AudioEngine";
        *name = static_cast<WCHAR*>(CoTaskMemAlloc((source.size() + 1) * sizeof(WCHAR)));
        // By the COM rule for returned strings the receiver frees this buffer, hence
        // CoTaskMemAlloc. The extra character carries the terminator.
        std::memcpy(*name, source.c_str(), (source.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    STDMETHOD(Write)(LONG category, LONG level, const WCHAR* text) override {
        lines.push_back({category, level, text});
        return S_OK;
    }
    STDMETHOD(WriteText)(const WCHAR* text, LONG level) override {
        // Kept only to compare addresses; the text itself is copied into the line.
        lastWriteTextPointer = text;
        // WriteText gets no category, so -99 marks lines that came this way rather than through
        // Write.
        lines.push_back({-99, level, text});
        return S_OK;
    }
    // Each captured line counts as a report, so the total that the flood check sees grows by one
    // with each logged assertion.
    STDMETHOD(GetReportCount)(LONG kind, LONG* count) override {
        EXPECT_EQ(kind, 1);
        *count = static_cast<LONG>(lines.size());
        return S_OK;
    }
    STDMETHOD(DisableReports)() override {
        ++disabled;
        return S_OK;
    }
    STDMETHOD(Stop)() override {
        ++stopped;
        return S_OK;
    }

    std::vector<Line> lines;
    LONG refs = 1;
    LONG maxLevel = 5;
    LONG lastCookie = 0;
    int disabled = 0;
    int stopped = 0;
    const WCHAR* lastWriteTextPointer = nullptr;
};

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(50000);
        MessageBoxClearLog();
        MessageBoxClearScript();
        // The 12 comes back as the cookie passed to GetSourceName, and the 3 as the category of
        // the report lines.
        log.Connect(&client, 12, 3);
    }
    void TearDown() override {
        log.OnShutdown();
        TalvoClockUseVirtual(false);
    }
    CaptureClient client;
    CDebugLog log;
};

}  // namespace

TEST_F(DebugLogTest, ReportFormats) {
    log.SetQuietVerify(FALSE);
    log.ReportAssertion("count > 0", "Track.cpp", 42);
    log.ReportVerify("SUCCEEDED(hr)", "Stream.cpp", 7);
    log.ReportFailure("Lock()", "Seq.cpp", 1200);
    // The format is narrow, yet %s takes UTF-16 text and %hs takes narrow text. Without a category
    // the line is written under 0.
    LogClientPrintf(&client, 2, "%d tracks in %hs, %s", 3, "Song", u"wide");
    LogClientPrintfCategory(&client, 9, 1, "%hs(%d)", "\xE9t\xE9", -5);  // ANSI text in and out
    LogClientWrite(&client, u"plain text", 4);

    const CaptureClient::Line expected[] = {
        {3, 1, u"Track.cpp(42)['AudioEngine']: Assertion 'count > 0' failed.\r\n"},
        {3, 1, u"Stream.cpp(7)['AudioEngine']: Verify 'SUCCEEDED(hr)' failed.\r\n"},
        {3, 1, u"Seq.cpp(1200)['AudioEngine']: 'Lock()' failed.\r\n"},
        {0, 2, u"3 tracks in Song, wide"},
        {9, 1, u"\u00E9t\u00E9(-5)"},
        {-99, 4, u"plain text"},
    };
    // Has to stop the test on a mismatch, because the loop indexes expected by the number of
    // captured lines.
    ASSERT_EQ(client.lines.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < client.lines.size(); ++i) {
        EXPECT_EQ(client.lines[i].category, expected[i].category) << i;
        EXPECT_EQ(client.lines[i].level, expected[i].level) << i;
        EXPECT_EQ(client.lines[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(client.lastCookie, 12);
    EXPECT_TRUE(MessageBoxLog().empty());  // the verify flashes instead of asking
}

TEST_F(DebugLogTest, QuietAndDisabledOutputWritesNothing) {
    log.ReportVerify("a", "b.cpp", 1);  // quiet verify is on by default
    // The quiet flag silences ReportFailure as well as ReportVerify.
    log.ReportFailure("a", "b.cpp", 1);
    client.maxLevel = 1;
    EXPECT_EQ(LogClientPrintf(&client, 2, "not wanted %d", 1), 0);
    EXPECT_TRUE(client.lines.empty());
    // 700 characters are cut to 511, and the result is the length after the cut, not the length
    // wanted as with snprintf.
    EXPECT_EQ(LogClientPrintf(&client, 1, "%hs", std::string(700, 'y').c_str()), 511);
    ASSERT_EQ(client.lines.size(), 1u);
    EXPECT_EQ(client.lines[0].text, std::u16string(511, u'y'));
    // A copy goes to WriteText, never the caller's text.
    const WCHAR* text = u"abc";
    LogClientWrite(&client, text, 1);
    EXPECT_NE(client.lastWriteTextPointer, text);
}

TEST_F(DebugLogTest, AnAbsentServiceIsToldOnceForEachFlag) {
    // Four threads make 400 calls on one flag, and a single line must come out. The second flag is
    // independent, so its message still appears once.
    std::atomic<bool> devices{false}, recorder{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) LogAbsentOnce(devices, log, "device set absent");
        });
    // The captured lines have no lock, so they are read only after all threads have ended.
    for (std::thread& t : askers) t.join();
    LogAbsentOnce(recorder, log, "recorder absent");
    LogAbsentOnce(recorder, log, "recorder absent");
    ASSERT_EQ(client.lines.size(), 2u);
    EXPECT_EQ(client.lines[0].text, u"device set absent");
    EXPECT_EQ(client.lines[0].level, 1);
    EXPECT_EQ(client.lines[1].text, u"recorder absent");
}

TEST(DebugLog, UnattachedSourceDoesNothing) {
    CDebugLog log;
    EXPECT_EQ(log.GetClient(), nullptr);
    // Attaching finds no service here: it returns 0 and leaves the client null. The reports below
    // must then stay silent even with quiet off and message boxes on.
    EXPECT_EQ(log.Attach(u"AudioEngine"), 0);
    EXPECT_EQ(log.GetClient(), nullptr);
    log.SetQuietVerify(FALSE);
    log.SetMessageBoxMode(TRUE);
    MessageBoxClearLog();
    log.ReportAssertion("x", "y.cpp", 1);
    log.ReportVerify("x", "y.cpp", 1);
    log.ReportFailure("x", "y.cpp", 1);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(LogClientWrite(nullptr, u"x", 1), 0);
    EXPECT_EQ(LogClientPrintf(nullptr, 1, "%d", 1), 0);
    EXPECT_EQ(LogClientPrintfCategory(nullptr, 1, 1, "%d", 1), 0);
    EXPECT_EQ(g_audioEngineLog.GetClient(), nullptr);
    EXPECT_EQ(g_sequencerEngineLog.GetClient(), nullptr);
}

TEST_F(DebugLogTest, VerifyMessageBox) {
    log.SetQuietVerify(FALSE);
    log.SetMessageBoxMode(TRUE);
    log.ReportVerify("ok", "View.cpp", 99);
    auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"VERIFY failed!");
    EXPECT_EQ(boxes[0].text, u"View.cpp(99)['AudioEngine']: Verify 'ok' failed.\r\n");
    EXPECT_EQ(boxes[0].type, MB_TASKMODAL | MB_ICONEXCLAMATION);
}

TEST_F(DebugLogTest, FloodOfAssertionsAsksOnce) {
    // The first report sets the baseline; five more within the interval do not check at all.
    for (int i = 0; i < 6; ++i) log.ReportAssertion("x", "a.cpp", i);
    EXPECT_TRUE(MessageBoxLog().empty());
    // Takes the next report past the interval, so it compares the count with the baseline again.
    TalvoClockAdvance(1001);
    // The answer is queued first because the box opens, and is answered, inside the report call.
    MessageBoxScriptAnswer(IDCANCEL);
    log.ReportAssertion("x", "a.cpp", 6);  // six reports since the baseline: more than five
    auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Too many logged assertions");
    EXPECT_EQ(boxes[0].text,
              u"A large number of assertions were logged in a very short time frame.\n"
              u"This may indicate an fatal error condition in the application.\n"
              u"Do you wish to retry or cancel error logging?");
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    // Cancel leads to DisableReports. The client merely counts that call and goes on capturing,
    // which lets the rest of the test run on the same log.
    EXPECT_EQ(client.disabled, 1);

    // Within the interval again: no question.
    log.ReportAssertion("x", "a.cpp", 7);
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    // Five reports in the next interval stay under the limit; Retry keeps reporting on.
    for (int i = 0; i < 3; ++i) log.ReportAssertion("x", "a.cpp", 8);
    TalvoClockAdvance(1001);
    log.ReportAssertion("x", "a.cpp", 9);
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    // These six and the one after the interval make seven since the last check, over the limit of
    // five, so the question comes again.
    for (int i = 0; i < 6; ++i) log.ReportAssertion("x", "a.cpp", 10);
    TalvoClockAdvance(1001);
    MessageBoxScriptAnswer(IDRETRY);
    log.ReportAssertion("x", "a.cpp", 11);
    EXPECT_EQ(MessageBoxLog().size(), 2u);
    EXPECT_EQ(client.disabled, 1);
}

TEST_F(DebugLogTest, ShutdownReleasesTheClient) {
    // One reference is the client's initial count, the other was taken by Connect.
    EXPECT_EQ(client.refs, 2);
    void* face = nullptr;
    EXPECT_EQ(log.QueryInterface(IID_IOVKLogClientAdvise, &face), S_OK);
    EXPECT_EQ(face, static_cast<IOVKLogClientAdvise*>(&log));
    EXPECT_EQ(log.QueryInterface(IID_IUnknown, &face), S_OK);
    // Gives back the two references that the successful QueryInterface calls added.
    log.Release();
    log.Release();
    const IID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(log.QueryInterface(other, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(log.OnShutdown(), S_OK);
    EXPECT_EQ(client.stopped, 1);
    EXPECT_EQ(client.refs, 1);
    EXPECT_EQ(log.GetClient(), nullptr);
    log.ReportAssertion("x", "a.cpp", 1);
    EXPECT_TRUE(client.lines.empty());
    // A repeated shutdown returns S_OK without a second Stop or Release; TearDown relies on this,
    // as it shuts the log down once more.
    EXPECT_EQ(log.OnShutdown(), S_OK);
    EXPECT_EQ(client.stopped, 1);
}

// The line appears when the elapsed time reaches the threshold: 100 ms stays below 0.5 s, 600 ms
// prints as 0.6, and zero elapsed still meets a threshold of 0.0. A disabled watch prints nothing
// whatever the time.
TEST(Stopwatch, ThresholdDecidesTheLine) {
    TalvoClockUseVirtual(true);
    struct Case {
        double threshold;
        BOOL enabled;
        ULONGLONG elapsedMs;
        std::string expected;
    } cases[] = {
        {0.5, TRUE, 100, ""},
        {0.5, TRUE, 600, "CTrackView::OnToggleFolder Took 0.60000000 Sec\n"},
        {0.0, FALSE, 600, ""},
        {0.0, TRUE, 0, "CTrackView::OnToggleFolder Took 0.00000000 Sec\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        CStopwatch watch(u"CTrackView::OnToggleFolder", c.threshold, c.enabled);
        TalvoClockAdvance(c.elapsedMs);
        watch.Stop();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
    TalvoClockUseVirtual(false);
}

TEST(PerfMilliseconds, FollowsTheCounter) {
    TalvoClockUseVirtual(true);
    LONGLONG a = GetPerfMilliseconds();
    TalvoClockAdvance(1234);
    LONGLONG b = GetPerfMilliseconds();
    EXPECT_NEAR(static_cast<double>(b - a), 1234.0, 1.0);
    // Forty days are 3,456,000,000 ms, more than a signed 32-bit count can hold (2,147,483,647),
    // so a narrower intermediate value would show up here.
    TalvoClockAdvance(40ull * 24 * 3600 * 1000);  // forty days on
    LONGLONG c = GetPerfMilliseconds();
    EXPECT_NEAR(static_cast<double>(c - b), 40.0 * 24 * 3600 * 1000, 1.0);
    TalvoClockUseVirtual(false);
}

// One clock with the tick count, whenever the first reading came: a field one writer stamps
// with the tick count and another with these milliseconds compares, and no reading is 0.
TEST(PerfMilliseconds, ReadTheClockOfTheTickCount) {
    TalvoClockUseVirtual(true);
    for (ULONGLONG at : {5000ull, 123456789ull, 4000000000ull}) {
        TalvoClockSet(at);
        EXPECT_EQ(GetPerfMilliseconds(), LONGLONG(at));
        EXPECT_EQ(ULONGLONG(GetPerfMilliseconds()), GetTickCount64());
    }
    TalvoClockUseVirtual(false);
    // On the real clock, between two tick counts read around it.
    const ULONGLONG before = GetTickCount64();
    const LONGLONG perf = GetPerfMilliseconds();
    const ULONGLONG after = GetTickCount64();
    EXPECT_GE(perf, LONGLONG(before));
    EXPECT_LE(perf, LONGLONG(after));
}

namespace {
LRESULT CALLBACK FlashTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

// Reports draw attention to the main window (the owner of the active popup), unless they show a box.
TEST_F(DebugLogTest, ReportsFlashTheMainWindow) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FlashTestProc;
    wc.lpszClassName = u"Talvo.Test.FlashMain";
    RegisterClassExW(&wc);
    HWND main = CreateWindowExW(0, u"Talvo.Test.FlashMain", u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, nullptr, nullptr);
    HWND popup = CreateWindowExW(0, u"Talvo.Test.FlashMain", u"Tool", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, main,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(main && popup);
    // With the tool window active, the flash has to go to its owner, not to the active window
    // itself.
    SetActiveWindow(popup);
    // Cleared after the windows are set up, so that only flashes from the reports are counted.
    DisplayClearFlashLog();
    log.SetQuietVerify(FALSE);

    log.ReportAssertion("x", "a.cpp", 1);
    log.ReportVerify("y", "a.cpp", 2);
    log.SetMessageBoxMode(TRUE);
    log.ReportAssertion("x", "a.cpp", 3);  // the box takes the place of the flash
    log.ReportVerify("y", "a.cpp", 4);

    auto flashes = DisplayFlashLog();
    ASSERT_EQ(flashes.size(), 2u);
    for (const auto& flash : flashes) {
        EXPECT_EQ(flash.window, main);
        EXPECT_EQ(flash.flags, static_cast<DWORD>(FLASHW_ALL));
        EXPECT_EQ(flash.count, 8u);
        EXPECT_EQ(flash.timeout, 75u);
    }
    // Destroying the owner takes the popup with it. The loop below then empties the queue, so no
    // message is left for a later test.
    DestroyWindow(main);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}
