// The application object and threads: the message loop sleeps when idle and wakes for a posted
// message, threads start suspended on request, and settings go to the registry or the INI file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "platform/win/Sync.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"

using talvotest::FrameworkTest;

namespace {

constexpr UINT WM_PING = WM_APP + 7;

class PingWnd : public CWnd {
public:
    int pings = 0;
    LRESULT OnPing(WPARAM, LPARAM) {
        if (++pings == 2) ::PostQuitMessage(3);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PingWnd, CWnd)
    ON_MESSAGE(WM_PING, &PingWnd::OnPing)
END_MESSAGE_MAP()

// A child that follows the idle-time user interface update.
class UpdatingChild : public CWnd {
public:
    int updates = 0;
    LRESULT OnIdleUpdate(WPARAM, LPARAM) {
        ++updates;
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(UpdatingChild, CWnd)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &UpdatingChild::OnIdleUpdate)
END_MESSAGE_MAP()

class IdleApp : public CWinApp {
public:
    IdleApp() : CWinApp(u"Idle Test") {}
    std::vector<LONG> idleCounts;
    HANDLE idleDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~IdleApp() override { CloseHandle(idleDone); }
    BOOL OnIdle(LONG count) override {
        idleCounts.push_back(count);
        BOOL more = CWinApp::OnIdle(count);
        if (!more) SetEvent(idleDone);  // the loop is about to wait
        return more;
    }
};

class WinAppTest : public FrameworkTest {};

TEST_F(WinAppTest, IdleLoopSleepsUntilAMessageIsPosted) {
    IdleApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    PingWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    UpdatingChild child;
    ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, RECT{0, 0, 10, 10}, &main, 1));
    app.m_pMainWnd = &main;
    EXPECT_EQ(AfxGetMainWnd(), &main);
    talvotest::pumpMessages();
    HWND target = main.m_hWnd;
    std::thread poster([&] {
        for (int i = 0; i < 2; ++i) {
            WaitForSingleObject(app.idleDone, INFINITE);
            PostMessageW(target, WM_PING, 0, 0);
        }
    });
    int code = app.Run();
    poster.join();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(main.pings, 2);
    // Idle time ran to the end (count 1 frees the temporaries and asks for no more) before each
    // wait; the loop never went round without a message.
    EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1, 0, 1}));
    EXPECT_EQ(child.updates, 2);  // once per idle time, at count 0
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

UINT worker(LPVOID param) {
    auto* started = static_cast<std::atomic<int>*>(param);
    ++*started;
    return 77;
}

class LoopThread : public CWinThread {
    DECLARE_DYNCREATE(LoopThread)
public:
    static std::atomic<int> messages;
    BOOL InitInstance() override { return TRUE; }
    void OnWork(WPARAM w, LPARAM) {
        messages += static_cast<int>(w);
        ::PostQuitMessage(0);
    }

protected:
    DECLARE_MESSAGE_MAP()
};
std::atomic<int> LoopThread::messages{0};
IMPLEMENT_DYNCREATE(LoopThread, CWinThread)
BEGIN_MESSAGE_MAP(LoopThread, CWinThread)
    ON_THREAD_MESSAGE(WM_APP + 1, &LoopThread::OnWork)
END_MESSAGE_MAP()

TEST_F(WinAppTest, ThreadsStartSuspendedAndRunTheirLoop) {
    std::atomic<int> started{0};
    CWinThread* t = AfxBeginThread(worker, &started, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(t->ResumeThread(), 1u);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 77u);
    EXPECT_EQ(started.load(), 1);
    delete t;

    LoopThread::messages = 0;
    CWinThread* loop = AfxBeginThread(RUNTIME_CLASS(LoopThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(loop, nullptr);
    loop->m_bAutoDelete = FALSE;
    loop->ResumeThread();
    // The thread's queue exists once it looks for messages; until then posting fails.
    while (!loop->PostThreadMessage(WM_APP + 1, 5, 0)) SwitchToThread();
    EXPECT_EQ(WaitForSingleObject(loop->m_hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(LoopThread::messages.load(), 5);
    delete loop;
    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWnd)), nullptr);  // not a thread class
}

// The main window takes Escape for itself before any child sees it.
class KeyEatingMain : public CWnd {
public:
    int eaten = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            ++eaten;
            return TRUE;
        }
        return FALSE;
    }
};
class KeyChild : public CWnd {
public:
    std::vector<UINT> keys;
    void OnKeyDown(UINT ch, UINT, UINT) { keys.push_back(ch); }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(KeyChild, CWnd)
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

TEST_F(WinAppTest, MessagesPassThePreTranslateChainAndCountAsActivityOrNot) {
    CWinApp app(u"Chain Test");
    KeyEatingMain main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    KeyChild child;
    ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, RECT{0, 0, 50, 50}, &main, 1));
    app.m_pMainWnd = &main;
    talvotest::pumpMessages();
    for (UINT vk : {static_cast<UINT>(VK_ESCAPE), static_cast<UINT>(VK_F2)}) {
        child.PostMessage(WM_KEYDOWN, vk, 1);
        EXPECT_TRUE(app.PumpMessage());
    }
    EXPECT_EQ(main.eaten, 1);
    EXPECT_EQ(child.keys, (std::vector<UINT>{VK_F2}));

    struct Case {
        UINT message;
        POINT pt;
        BOOL idle;
    } cases[] = {
        {WM_MOUSEMOVE, {5, 5}, TRUE},
        {WM_MOUSEMOVE, {5, 5}, FALSE},  // the pointer did not move
        {WM_MOUSEMOVE, {6, 5}, TRUE},
        {WM_NCMOUSEMOVE, {6, 5}, TRUE},  // another kind of move
        {WM_PAINT, {0, 0}, FALSE},
        {0x0118, {0, 0}, FALSE},  // the caret's blink
        {WM_TIMER, {0, 0}, TRUE},
        {WM_KEYDOWN, {0, 0}, TRUE},
    };
    for (const Case& c : cases) {
        MSG m = {main.m_hWnd, c.message, 0, 0, 0, c.pt};
        EXPECT_EQ(app.IsIdleMessage(&m), c.idle) << std::hex << c.message << " " << c.pt.x;
    }
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

class FilterApp : public CWinApp {
public:
    std::vector<int> codes;
    BOOL ProcessMessageFilter(int code, LPMSG msg) override {
        codes.push_back(code);
        return code == 0x8001 && msg->message == WM_APP;
    }
};

TEST_F(WinAppTest, ModalLoopMessagesReachTheMessageFilter) {
    FilterApp app;
    MSG msg = {nullptr, WM_APP, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(CallMsgFilterW(&msg, 0x8001));
    msg.message = WM_APP + 1;
    EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_MENU));
    EXPECT_EQ(app.codes, (std::vector<int>{0x8001, MSGF_MENU}));
}

TEST_F(WinAppTest, ProfileGoesToTheRegistryOrTheIniFile) {
    CWinApp app(u"Profile Test");
    // Before SetRegistryKey: the INI file of the application.
    EXPECT_TRUE(app.WriteProfileInt(u"Tip", u"Show", 7));
    EXPECT_EQ(app.GetProfileInt(u"Tip", u"Show", 0), 7u);
    EXPECT_TRUE(app.WriteProfileString(u"Tip", u"Last", u"hello"));
    EXPECT_EQ(app.GetProfileString(u"Tip", u"Last"), CString(u"hello"));

    app.SetRegistryKey(u"Test Company");
    EXPECT_EQ(app.GetProfileInt(u"Tip", u"Show", -1), static_cast<UINT>(-1));  // a different store
    EXPECT_TRUE(app.WriteProfileInt(u"Envelopes", u"Depth", -5));
    EXPECT_TRUE(app.WriteProfileString(u"Envelopes", u"Name", u"Volume"));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Envelopes", u"Depth", 0)), -5);
    EXPECT_EQ(app.GetProfileString(u"Envelopes", u"Name"), CString(u"Volume"));
    EXPECT_EQ(app.GetProfileString(u"Envelopes", u"Missing", u"dflt"), CString(u"dflt"));

    // Where it went: HKCU\Software\<company>\<application>\<section>.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test Company\\Profile Test\\Envelopes", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, u"Depth", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 0xFFFFFFFBu);
    RegCloseKey(key);

    // A string where a number was asked for gives the default; removing an entry and a section.
    EXPECT_EQ(app.GetProfileInt(u"Envelopes", u"Name", 9), 9u);
    EXPECT_TRUE(app.WriteProfileString(u"Envelopes", u"Name", nullptr));
    EXPECT_EQ(app.GetProfileString(u"Envelopes", u"Name", u"gone"), CString(u"gone"));
    EXPECT_TRUE(app.WriteProfileString(u"Envelopes", nullptr, nullptr));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Envelopes", u"Depth", 1)), 1);
}


// A message by its string id shows the string under the application's name and answers with the
// button pressed; a missing string still shows a box (its id in a plain text, the caller's
// buttons and icon) rather than nothing with an answer of 0.
TEST_F(WinAppTest, AMessageByIdShowsItsStringOrSaysWhichIsMissing) {
    HINSTANCE module = ResourceModuleHandle(u"MessageByIdModule");
    const ResourceString table[] = {{17146, u"The clip could not be added."}};
    ASSERT_TRUE(ResourceRegisterStrings(module, table, 1));
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
    CWinApp app(u"Message Test");
    static const struct {
        UINT id;
        UINT type;
        int answer;
        const char16_t* text;
    } kCases[] = {
        {17146, MB_OK | MB_ICONEXCLAMATION, IDOK, u"The clip could not be added."},
        {17146, MB_YESNO, IDNO, u"The clip could not be added."},
        {34397, MB_OK | MB_ICONEXCLAMATION, IDOK, u"Message 34397 is missing."},
        {17147, MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL, u"Message 17147 is missing."},
        {4294967295u, MB_RETRYCANCEL, IDRETRY, u"Message 4294967295 is missing."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        MessageBoxClearLog();
        MessageBoxScriptAnswer(c.answer);
        EXPECT_EQ(AfxMessageBox(c.id, c.type), c.answer);
        const std::vector<MessageBoxRecord> log = MessageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, c.text);
        EXPECT_EQ(log[0].caption, u"Message Test");
        EXPECT_EQ(log[0].type, c.type);
    }
    MessageBoxClearScript();
    MessageBoxClearLog();
    AfxSetResourceHandle(previous);
}

}  // namespace
