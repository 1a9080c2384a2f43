// The main frame's commands that open another part's dialog: the Options menu's Instruments item
// runs the instrument assignment dialog with the program's instrument services, and a Cancel
// there writes no assignment file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "ui/framework/dialogs/AboutDlg.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Hook.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Each test builds a program object with a real main frame, installs a CBT hook and sends the
// frame a command that runs a modal dialog. That send returns only once the dialog has ended, so
// the hook has to end it: on activation it recognises the dialog by its child controls, records
// what it saw in a global and posts the closing message. The test then removes the hook and checks
// the record. Both hook procedures pass calls on through the one shared handle, so only one is
// installed at a time.
constexpr int kPortsList = 9606;

// What the hook saw of the dialog that came up, before it cancelled it.
struct SeenDialog {
    std::u16string caption;
    int activations = 0;
};
SeenDialog g_seen;
HHOOK g_hook = nullptr;

LRESULT CALLBACK CancelFirstDialog(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) {
        const HWND w = reinterpret_cast<HWND>(wp);
        // Other windows activated on this thread lack this control and pass through uncounted.
        if (GetDlgItem(w, kPortsList)) {
            ++g_seen.activations;
            WCHAR text[128] = {};
            GetWindowTextW(w, text, 128);
            g_seen.caption = text;
            // Posted rather than sent, because the dialog is still being activated here; the
            // cancel waits in the queue until the dialog's modal loop fetches it.
            PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

// The About box: recognised by its notices button and licence line, then closed.
struct SeenAbout {
    int activations = 0;
    bool licenceShown = false;
    HWND window = nullptr;
};
SeenAbout g_about;

LRESULT CALLBACK CloseAboutBox(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) {
        const HWND w = reinterpret_cast<HWND>(wp);
        if (GetDlgItem(w, kAboutNoticesButton) && GetDlgItem(w, kAboutLicence)) {
            ++g_about.activations;
            // Kept so the test can check, after the command returns, that this window is gone.
            g_about.window = w;
            WCHAR text[512] = {};
            GetWindowTextW(GetDlgItem(w, kAboutLicence), text, 512);
            g_about.licenceShown = text[0] != 0;
            PostMessageW(w, WM_CLOSE, 0, 0);
        }
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

class MainFrameCommands : public talvotest::ResourceFrameworkTest {
protected:
    void TearDown() override {
        // Catches a hook left by a test that ended early; the tests null the handle after
        // unhooking, so it is not removed twice.
        if (g_hook) UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
        ResourceFrameworkTest::TearDown();
    }

    talvotest::TempDir dir;
};

TEST_F(MainFrameCommands, InstrumentsRunsTheAssignmentDialogForTheFirstPort) {
    CStartupTrace trace;
    CFenwirthApp program(nullptr, &trace);
    program.SetProfileName(Utf8ToUtf16(dir.file("talvo.ini")).c_str());
    program.InstrumentEditor().definitionsFolder = Utf8ToUtf16(dir.path()).c_str();
    auto* frame = new CMainFrame;
    program.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    // Copied out because the frame object goes with its window, so its member cannot be read after
    // the close.
    const HWND window = frame->m_hWnd;

    // The item is in the Options menu and enabled while the transport is stopped.
    HMENU bar = ::GetMenu(window);
    HMENU options = nullptr;
    for (int i = 0; i < GetMenuItemCount(bar) && !options; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        // GetMenuState gives -1 when neither the popup nor its submenus hold the command, so the
        // loop stops at the first popup that has it.
        if (sub && GetMenuState(sub, kAssignInstrumentsCommand, MF_BYCOMMAND) != static_cast<UINT>(-1)) options = sub;
    }
    ASSERT_NE(options, nullptr);
    // Stands in for opening the menu, when the frame updates its items; the grayed flag is read
    // only after that.
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(options), 2);
    EXPECT_EQ(0u, GetMenuState(options, kAssignInstrumentsCommand, MF_BYCOMMAND) & MF_GRAYED);

    g_seen = {};
    // The null module and current thread id limit the hook to this thread, where the dialog runs.
    g_hook = SetWindowsHookExW(WH_CBT, CancelFirstDialog, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    frame->SendMessage(WM_COMMAND, kAssignInstrumentsCommand);
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;

    EXPECT_EQ(1, g_seen.activations);
    EXPECT_EQ(u"Assign Instruments", g_seen.caption);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "INSTRMAP.INI"));

    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window)) ::DestroyWindow(window);
    // Cleared before the program object is destroyed, as the frame it pointed to is gone.
    program.m_pMainWnd = nullptr;
}

TEST_F(MainFrameCommands, AboutRunsTheAboutBoxModally) {
    CStartupTrace trace;
    CFenwirthApp program(nullptr, &trace);
    program.SetProfileName(Utf8ToUtf16(dir.file("talvo.ini")).c_str());
    auto* frame = new CMainFrame;
    program.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    const HWND window = frame->m_hWnd;

    // The record is global and outlives a test, so counting starts from zero here.
    g_about = {};
    g_hook = SetWindowsHookExW(WH_CBT, CloseAboutBox, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    frame->SendMessage(WM_COMMAND, 57664);
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;

    EXPECT_EQ(1, g_about.activations);
    EXPECT_TRUE(g_about.licenceShown);
    EXPECT_FALSE(::IsWindow(g_about.window));  // closed with the modal loop

    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window)) ::DestroyWindow(window);
    program.m_pMainWnd = nullptr;
}

}  // namespace
