// The start-up progress window on the headless display: status lines, the progress face, a
// template without a progress bar, and Ctrl closing it.
#include <gtest/gtest.h>

#include "platform/user/CommCtrl.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "ui/framework/dialogs/SplashCtrl.h"

namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
    }
    void TearDown() override {
        DisplayResetInput();
        FreeLibrary(library);
    }
    // The zero-filled buffer yields an empty string when nothing is copied; longer texts are cut
    // to 127 characters.
    static std::u16string Text(HWND w) {
        WCHAR buf[128] = {};
        GetWindowTextW(w, buf, 128);
        return buf;
    }
    HMODULE library = nullptr;
};

TEST_F(SplashTest, StatusLinesAndProgress) {
    CSplashCtrl splash;
    splash.m_statusId = 1201;
    splash.m_detailId = 1202;
    splash.m_progressId = 1203;
    ASSERT_TRUE(splash.Create(32700u));
    ASSERT_NE(splash.GetProgress(), nullptr);
    splash.SetStatusText(CString(u"Starting the engines and a long line"));
    // A shorter text after a longer one checks that the whole line is replaced, with no tail left
    // over.
    splash.SetStatusText(CString(u"Short"));
    splash.SetDetailText(CString(u"Details"));
    EXPECT_EQ(Text(GetDlgItem(splash.m_hWnd, 1201)), u"Short");
    EXPECT_EQ(Text(GetDlgItem(splash.m_hWnd, 1202)), u"Details");
    IProgress* p = splash.GetProgress();
    p->SetRange(0, 50);
    p->SetPos(20);
    // The position is read from the child control itself, where 20 in a range of 0 to 50 arrives
    // unscaled.
    EXPECT_EQ(SendMessageW(GetDlgItem(splash.m_hWnd, 1203), PBM_GETPOS, 0, 0), 20);
    p->SetText(u"Via the face");
    // Text set through the progress interface lands in the status line, 1201, not in the detail
    // line.
    EXPECT_EQ(Text(GetDlgItem(splash.m_hWnd, 1201)), u"Via the face");
    EXPECT_FALSE(p->IsCancelled());
    splash.DestroyWindow();
}

// The template is the same 32700 as above; leaving m_progressId unset is what makes GetProgress
// return null.
TEST_F(SplashTest, WithoutAProgressBarTheFaceIsMissing) {
    CSplashCtrl splash;
    splash.m_statusId = 1201;
    ASSERT_TRUE(splash.Create(32700u));
    EXPECT_EQ(splash.GetProgress(), nullptr);
    splash.SetText(u"ignored");  // a no-op without a progress bar
    EXPECT_EQ(Text(GetDlgItem(splash.m_hWnd, 1201)), u"");
    splash.DestroyWindow();
}

TEST_F(SplashTest, CtrlHeldClosesItAtTheNextUpdate) {
    CSplashCtrl splash;
    splash.m_statusId = 1201;
    ASSERT_TRUE(splash.Create(32700u));
    splash.ShowWindow(SW_SHOW);
    // The window is made active and focused before the key goes down, so that the key press is
    // directed to it.
    SetActiveWindow(splash.m_hWnd);
    SetFocus(splash.m_hWnd);
    EXPECT_TRUE(splash.IsAlive());
    DisplayKeyDown(VK_CONTROL);
    // The update made while Ctrl is down is what closes the window, so no DestroyWindow call
    // follows in this test.
    splash.SetStatusText(CString(u"closing"));
    EXPECT_FALSE(splash.IsAlive());
    DisplayKeyUp(VK_CONTROL);
    splash.SetStatusText(CString(u"after"));  // nothing happens
    EXPECT_FALSE(splash.IsAlive());
}

}  // namespace
