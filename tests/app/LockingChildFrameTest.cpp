// A lockable view's MDI frame: maximised, its lock symbol sits at the right end of the main menu
// bar, drawn where the frame's measure says, and a click on it toggles the lock; restored, the
// symbol goes and the caption's button takes the clicks, a press released elsewhere changing
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/FenwirthApp.h"
#include "app/LockingChildFrame.h"
#include "app/MainFrame.h"
#include "app/MainFrameCommandIds.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/View.h"
#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/app/MainFrameProgram.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MenuScript.h"
#include "tests/support/PngPixels.h"
#include "tests/support/TempDir.h"
#include "ui/framework/views/AppView.h"

namespace {

class LockDoc : public CDocument {
    DECLARE_DYNCREATE(LockDoc)
};
IMPLEMENT_DYNCREATE(LockDoc, CDocument)

// The piano roll's view command: a kind that can be locked.
class LockView : public CView, public CAppView {
    DECLARE_DYNCREATE(LockView)
public:
    LockView() : CAppView(32803) {}
    void OnDraw(CDC*) override {}
    CBaseAppViewFactory* GetFactory() override { return nullptr; }
    int GetViewCommandId() override { return 32803; }
    void GetViewTitle(CString&) override {}
};
IMPLEMENT_DYNCREATE(LockView, CView)

class LockingChildFrameTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        shell.Make(dir.file("talvo.ini"));
        if (HasFatalFailure()) return;
        main = shell.frame;
        doc = std::make_unique<LockDoc>();
        doc->m_bAutoDelete = FALSE;
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(LockView);
        ctx.m_pCurrentDoc = doc.get();
        frame = new CLockingChildFrame;
        ASSERT_TRUE(frame->LoadFrame(frame->GetMenuId(), WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, main, &ctx));
        frame->InitialUpdateFrame(doc.get(), TRUE);
        talvotest::pumpMessages();
        ASSERT_TRUE(frame->IsLockable());
    }
    void TearDown() override {
        MenuScriptClear();
        shell.DestroyFrame();
        doc.reset();
        shell.Release();
        ResourceFrameworkTest::TearDown();
    }
    HMENU Bar() { return ::GetMenu(main->m_hWnd); }
    HBITMAP SymbolBitmap() {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_BITMAP;
        return ::GetMenuItemInfoW(Bar(), kCmdLockSymbol, FALSE, &mi) ? mi.hbmpItem : nullptr;
    }
    // Apart from any click before (no double click).
    void Click(POINT at) {
        DisplayResetInput();
        DisplayClick(MouseButton::Left, at.x, at.y);
        talvotest::pumpMessages();
    }

    talvotest::TempDir dir;
    MainFrameProgram shell;
    CMainFrame* main = nullptr;
    std::unique_ptr<LockDoc> doc;
    CLockingChildFrame* frame = nullptr;
};

TEST_F(LockingChildFrameTest, MaximisedTheLockSymbolSitsAtTheMenuBarsRightEndAndAClickTogglesTheLock) {
    const int items = ::GetMenuItemCount(Bar());
    EXPECT_FALSE(frame->IsLockSymbolShown());
    frame->MDIMaximize();
    talvotest::pumpMessages();
    ASSERT_TRUE(frame->IsLockSymbolShown());
    ASSERT_EQ(items + 1, ::GetMenuItemCount(Bar()));
    EXPECT_EQ(kCmdLockSymbol, ::GetMenuItemID(Bar(), items));

    RECT window, first, symbol;
    ::GetWindowRect(main->m_hWnd, &window);
    ASSERT_TRUE(::GetMenuItemRect(main->m_hWnd, Bar(), 0, &first));
    ASSERT_TRUE(::GetMenuItemRect(main->m_hWnd, Bar(), UINT(items), &symbol));
    // As wide as its bitmap (a caption button's width less 2), flush with the bar's right end.
    const int bitmapW = GetSystemMetrics(SM_CXSIZE) - 2, bitmapH = GetSystemMetrics(SM_CYSIZE) - 4;
    EXPECT_EQ(bitmapW, symbol.right - symbol.left);
    EXPECT_EQ(window.right - (first.left - window.left), symbol.right);

    // Drawn stretched into a square a menu button high less 4, centred, its left edge the item's
    // right edge plus 2 less a menu button's width: the padlock's body lies at its centre below.
    const std::string png = dir.file("bar.png");
    ASSERT_TRUE(DisplayWritePng(main->m_hWnd, png));
    const talvotest::PngPixels shot = talvotest::ReadPng(png);
    ASSERT_TRUE(shot.ok());
    const int side = GetSystemMetrics(SM_CYMENUSIZE) - 4;
    const int top = symbol.top + (symbol.bottom - symbol.top - side) / 2 - window.top;
    const int left = symbol.right + 2 - GetSystemMetrics(SM_CXMENUSIZE) - window.left;
    const int bodyX = left + (bitmapW / 2) * side / bitmapW, bodyY = top + (bitmapH / 2 + 2) * side / bitmapH;
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), shot.colorref(bodyX, bodyY));
    EXPECT_EQ(GetSysColor(COLOR_MENU), shot.colorref(left - 2, top + side / 2));

    // A click on the symbol (the headless bar answers with it) locks the frame and redraws the
    // symbol; the main frame passes the command to the active child.
    const HBITMAP unlocked = SymbolBitmap();
    for (int expected : {1, 0}) {
        MenuScriptPick(kCmdLockSymbol);
        Click(POINT{(symbol.left + symbol.right) / 2, (symbol.top + symbol.bottom) / 2});
        EXPECT_EQ(expected, frame->GetLockState());
    }
    EXPECT_NE(unlocked, SymbolBitmap());

    // Restored, the symbol goes.
    frame->MDIRestore();
    talvotest::pumpMessages();
    EXPECT_FALSE(frame->IsLockSymbolShown());
    EXPECT_EQ(items, ::GetMenuItemCount(Bar()));
}

TEST_F(LockingChildFrameTest, TheCaptionButtonTogglesOnlyWhenReleasedOverIt) {
    RECT button;
    CLockViewButton probe(frame, 3);
    probe.GetRect(&button);
    const POINT centre = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    EXPECT_EQ(kLockButtonHit, frame->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)));
    // Pressed, then released far away: nothing changes.
    DisplayMouseDown(MouseButton::Left, centre.x, centre.y);
    talvotest::pumpMessages();
    DisplayMouseUp(MouseButton::Left, centre.x + 200, centre.y + 200);
    talvotest::pumpMessages();
    EXPECT_EQ(0, frame->GetLockState());
    Click(centre);
    EXPECT_EQ(1, frame->GetLockState());
}

}  // namespace
