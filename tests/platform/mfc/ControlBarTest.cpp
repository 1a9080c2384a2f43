// Control bars in a frame: the frame's layout around them, toolbar clicks and button states
// from update handlers, status bar panes set by their handlers, and the toolbar's tips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/DialogBar.h"
#include "platform/mfc/DockBar.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/StatusBar.h"
#include "platform/mfc/ToolBar.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinThread.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/VirtualClock.h"

namespace {

constexpr UINT kBold = 0x8001, kItalic = 0x8002, kOrphan = 0x8003, kCaps = 0xE701;

class BarFrame : public CFrameWnd {
public:
    int bold = 0;
    BOOL italicOn = TRUE;
    void OnBold() { ++bold; }
    void OnUpdateItalic(CCmdUI* ui) {
        ui->Enable(italicOn);
        ui->SetCheck(1);
    }
    void OnUpdateBold(CCmdUI* ui) { ui->Enable(TRUE); }
    void OnUpdateCaps(CCmdUI* ui) { ui->SetText(u"CAPS"); }
    void OnItalic() {}
    void PostNcDestroy() override {}  // on the stack
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BarFrame, CFrameWnd)
    ON_COMMAND(kBold, &BarFrame::OnBold)
    ON_COMMAND(kItalic, &BarFrame::OnItalic)
    ON_UPDATE_COMMAND_UI(kItalic, &BarFrame::OnUpdateItalic)
    ON_UPDATE_COMMAND_UI(kBold, &BarFrame::OnUpdateBold)
    ON_UPDATE_COMMAND_UI(kCaps, &BarFrame::OnUpdateCaps)
END_MESSAGE_MAP()

class ControlBarTest : public talvotest::FrameworkTest {};

TEST_F(ControlBarTest, LayoutClicksAndUpdates) {
    BarFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}));
    CToolBar tools;
    ASSERT_TRUE(tools.Create(&frame));
    const UINT buttons[] = {kBold, ID_SEPARATOR, kItalic, kOrphan};
    tools.SetButtons(buttons, 4);
    CStatusBar status;
    ASSERT_TRUE(status.Create(&frame));
    const UINT panes[] = {ID_SEPARATOR, kCaps};
    status.SetIndicators(panes, 2);
    status.SetPaneInfo(1, kCaps, SBPS_NORMAL, 40);
    CWnd pane;
    ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
    frame.ShowWindow(SW_SHOW);
    frame.RecalcLayout();

    // The toolbar on top, the status bar at the bottom, the pane between them.
    RECT client, rt, rs, rp;
    frame.GetClientRect(&client);
    tools.GetWindowRect(&rt);
    status.GetWindowRect(&rs);
    pane.GetWindowRect(&rp);
    for (RECT* r : {&rt, &rs, &rp}) frame.ScreenToClient(r);
    CSize want = tools.CalcFixedLayout(FALSE, TRUE);
    EXPECT_EQ(want.cx, 6 + 23 * 3 + CToolBar::kSeparatorWidth);  // left border, three buttons, a separator
    EXPECT_EQ(want.cy, 2 + 22 + 2 + 1);  // borders, a button, the bottom edge line
    EXPECT_EQ(tools.CalcDynamicLayout(-1, LM_STRETCH | LM_HORZ).cx, client.right);
    EXPECT_EQ(rt.top, 0);
    EXPECT_EQ(rt.bottom - rt.top, want.cy);
    EXPECT_EQ(rt.right, client.right);
    EXPECT_EQ(rs.bottom, client.bottom);
    EXPECT_EQ(rp.top, rt.bottom);
    EXPECT_EQ(rp.bottom, rs.top);

    // Idle update: a button without a handler is disabled, the others follow their handlers.
    frame.italicOn = FALSE;
    tools.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    status.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_TRUE(tools.GetButtonStyle(3) & TBBS_DISABLED);
    EXPECT_FALSE(tools.GetButtonStyle(0) & TBBS_DISABLED);
    EXPECT_TRUE(tools.GetButtonStyle(2) & TBBS_DISABLED);
    EXPECT_TRUE(tools.GetButtonStyle(2) & TBBS_CHECKED);
    EXPECT_EQ(status.GetPaneText(1), CString(u"CAPS"));

    // A click on the first button sends its command to the frame; a disabled one sends nothing.
    RECT b0, b3;
    tools.GetItemRect(0, &b0);
    tools.GetItemRect(3, &b3);
    LPARAM at0 = MAKELPARAM(b0.left + 3, b0.top + 3), at3 = MAKELPARAM(b3.left + 3, b3.top + 3);
    tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at0);
    tools.SendMessage(WM_LBUTTONUP, 0, at0);
    tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at3);
    tools.SendMessage(WM_LBUTTONUP, 0, at3);
    EXPECT_EQ(frame.bold, 1);
    EXPECT_FALSE(tools.GetButtonStyle(0) & TBBS_PRESSED);

    // A check box button toggles on click.
    tools.SetButtonStyle(0, TBBS_CHECKBOX);
    tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at0);
    tools.SendMessage(WM_LBUTTONUP, 0, at0);
    EXPECT_TRUE(tools.GetButtonStyle(0) & TBBS_CHECKED);
    EXPECT_EQ(frame.bold, 2);

    // In a check group the clicked button is checked and its neighbour loses its check.
    const UINT group[] = {kBold, kItalic};
    tools.SetButtons(group, 2);
    tools.SetButtonStyle(0, TBBS_CHECKGROUP | TBBS_CHECKED);
    tools.SetButtonStyle(1, TBBS_CHECKGROUP);
    RECT b1;
    tools.GetItemRect(1, &b1);
    LPARAM at1 = MAKELPARAM(b1.left + 3, b1.top + 3);
    for (int i = 0; i < 2; ++i) {  // a second click leaves it checked
        tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at1);
        tools.SendMessage(WM_LBUTTONUP, 0, at1);
        EXPECT_TRUE(tools.GetButtonStyle(1) & TBBS_CHECKED);
        EXPECT_FALSE(tools.GetButtonStyle(0) & TBBS_CHECKED);
    }
    frame.DestroyWindow();
}

// ---- the toolbar's tips ----

constexpr UINT kTipBold = 0x8101, kTipSlant = 0x8102, kTipBare = 0x8103, kTipWhole = 0x8104, kTipLong = 0x8105;

// Answers the tip of kTipSlant itself, and counts the clicks that reach it and its pane.
class TipFrame : public CFrameWnd {
public:
    int bold = 0;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTW && hdr->idFrom == kTipSlant) {
            ++asked;
            SetTipRequestText(hdr, u"Slanted, as the owner says");
            *result = 0;
            return TRUE;
        }
        return CFrameWnd::OnNotify(wParam, lParam, result);
    }
    void OnBold() { ++bold; }
    void OnUpdate(CCmdUI* ui) { ui->Enable(TRUE); }
    void PostNcDestroy() override {}
    int asked = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TipFrame, CFrameWnd)
    ON_COMMAND(kTipBold, &TipFrame::OnBold)
    ON_UPDATE_COMMAND_UI_RANGE(kTipBold, kTipLong, &TipFrame::OnUpdate)
END_MESSAGE_MAP()

class ClickPane : public CWnd {
public:
    int presses = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) ++presses;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ToolBarTipTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        TalvoClockUseVirtual(true);
        TalvoClockSet(5000000);
        HINSTANCE module = ResourceModuleHandle(u"ToolBarTipStrings");
        static const std::u16string longText = u"A prompt\n" + std::u16string(100, u'x');
        const ResourceString table[] = {{kTipBold, u"Makes the selection bold\nBold"},
                                        {kTipSlant, u"Slants it\nSlant"},
                                        {kTipWhole, u"Whole text"},
                                        {kTipLong, longText.c_str()}};
        ASSERT_TRUE(ResourceRegisterStrings(module, table, 4));
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
    }
    void TearDown() override {
        AfxSetResourceHandle(previous);
        TalvoClockUseVirtual(false);
        FrameworkTest::TearDown();
    }
    // The program's own loop: each message through the thread's filters first.
    void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!thread.PreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
    }
    void wait(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        pump();
    }
    POINT buttonCentre(CToolBar& bar, UINT id) {
        RECT r;
        bar.GetItemRect(bar.CommandToIndex(id), &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        bar.ClientToScreen(&p);
        return p;
    }
    void moveTo(POINT p) {
        DisplayMouseMove(p.x, p.y);
        pump();
    }
    // The frame with a tipping bar of these buttons on top and the pane (when given) below it.
    void open(TipFrame& frame, CToolBar& tools, const std::vector<UINT>& ids, CWnd* pane = nullptr) {
        ASSERT_TRUE(frame.Create(nullptr, u"Tips", WS_OVERLAPPEDWINDOW, RECT{0, 0, 600, 300}));
        ASSERT_TRUE(tools.Create(&frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
        tools.SetButtons(ids.data(), static_cast<int>(ids.size()));
        if (pane) {
            ASSERT_TRUE(pane->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
        }
        frame.ShowWindow(SW_SHOW);
        frame.RecalcLayout();
        pump();
    }
    static std::u16string shown(HWND tip) {
        if (!tip || !IsWindowVisible(tip)) return u"";
        WCHAR text[256] = {};
        GetWindowTextW(tip, text, 256);
        return text;
    }
    HINSTANCE previous = nullptr;
    CWinThread thread;
};

TEST_F(ToolBarTipTest, TipsComeAfterTheDelayFromTheOwnerOrTheCommandsString) {
    TipFrame frame;
    CToolBar tools;
    open(frame, tools, {kTipBold, kTipSlant, ID_SEPARATOR, kTipBare, kTipWhole, kTipLong});
    if (HasFatalFailure()) return;

    // Resting on a button: nothing before the hover delay, the text after the string's line
    // break once it has passed.
    moveTo(buttonCentre(tools, kTipBold));
    HWND tip = tools.GetToolTipWindow();
    ASSERT_NE(tip, nullptr);
    const UINT delay = GetDoubleClickTime();
    wait(delay - 50);
    EXPECT_FALSE(IsWindowVisible(tip)) << "shown before the delay";
    wait(60);
    EXPECT_EQ(shown(tip), u"Bold");

    // Texts, each after a move to its button and the delay: the owner's own answer, a string
    // without a line break as a whole, one longer than the request's buffer cut to 79
    // characters, and nothing at all for a command without a string.
    struct Case {
        UINT id;
        std::u16string text;
    };
    const Case cases[] = {{kTipSlant, u"Slanted, as the owner says"},
                          {kTipWhole, u"Whole text"},
                          {kTipLong, std::u16string(79, u'x')},
                          {kTipBare, u""},
                          {kTipBold, u"Bold"}};
    for (const Case& c : cases) {
        moveTo(buttonCentre(tools, c.id));
        wait(delay + 10);
        EXPECT_EQ(shown(tip), c.text) << "button " << c.id;
    }
    EXPECT_EQ(frame.asked, 1) << "the owner is asked for each showing of its button";

    // A press on the button puts the tip away; it stays away while the mouse stays.
    ASSERT_EQ(shown(tip), u"Bold");
    POINT bold = buttonCentre(tools, kTipBold);
    DisplayMouseDown(MouseButton::Left, bold.x, bold.y);
    pump();
    EXPECT_FALSE(IsWindowVisible(tip)) << "a press leaves the tip up";
    DisplayMouseUp(MouseButton::Left, bold.x, bold.y);
    pump();
    EXPECT_EQ(frame.bold, 1) << "the click still reaches the command";
    wait(delay * 3);
    EXPECT_FALSE(IsWindowVisible(tip)) << "back without the mouse leaving the button";
    // Out of the bar and straight back, sooner than any check of the pointer: a new visit.
    RECT outside;
    tools.GetWindowRect(&outside);
    moveTo(POINT{outside.left + 200, outside.bottom + 60});
    moveTo(bold);
    wait(delay + 10);
    EXPECT_EQ(shown(tip), u"Bold") << "a quick return to the pressed button brought no tip";

    // A key press puts a shown tip away, and a tip still waiting for its delay never comes.
    moveTo(buttonCentre(tools, kTipWhole));
    wait(delay + 10);
    ASSERT_EQ(shown(tip), u"Whole text");
    DisplayKeyDown(VK_SHIFT);
    DisplayKeyUp(VK_SHIFT);
    pump();
    EXPECT_FALSE(IsWindowVisible(tip)) << "a key leaves the tip up";
    moveTo(buttonCentre(tools, kTipSlant));
    wait(delay / 2);
    DisplayKeyDown(VK_SHIFT);
    DisplayKeyUp(VK_SHIFT);
    pump();
    wait(delay * 2);
    EXPECT_FALSE(IsWindowVisible(tip)) << "a pending tip came after a key";

    // Leaving the bar puts the tip away.
    moveTo(buttonCentre(tools, kTipBold));
    wait(delay + 10);
    ASSERT_EQ(shown(tip), u"Bold");
    RECT bar;
    tools.GetWindowRect(&bar);
    moveTo(POINT{bar.left + 200, bar.bottom + 60});
    wait(300);
    EXPECT_FALSE(IsWindowVisible(tip)) << "the tip outlived the mouse leaving the bar";

    // Without the style no tip comes.
    tools.SetBarStyle(tools.GetBarStyle() & ~CBRS_TOOLTIPS);
    moveTo(buttonCentre(tools, kTipWhole));
    wait(delay * 2);
    EXPECT_FALSE(IsWindowVisible(tip));

    // The tip goes with its bar.
    frame.DestroyWindow();
    pump();
    EXPECT_FALSE(IsWindow(tip));
}

TEST_F(ToolBarTipTest, APressWhereTheTipSitsReachesTheWindowBeneath) {
    TipFrame frame;
    CToolBar tools;
    ClickPane pane;
    open(frame, tools, {kTipBold, kTipWhole}, &pane);
    if (HasFatalFailure()) return;

    moveTo(buttonCentre(tools, kTipWhole));
    HWND tip = tools.GetToolTipWindow();
    ASSERT_NE(tip, nullptr);
    wait(GetDoubleClickTime() + 10);
    ASSERT_EQ(shown(tip), u"Whole text");
    RECT at;
    GetWindowRect(tip, &at);
    RECT paneRect;
    pane.GetWindowRect(&paneRect);
    POINT inside{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
    ASSERT_TRUE(PtInRect(&paneRect, inside)) << "the tip is expected over the pane below the bar";
    CWnd* active = CWnd::GetActiveWindow();
    DisplayMouseDown(MouseButton::Left, inside.x, inside.y);
    DisplayMouseUp(MouseButton::Left, inside.x, inside.y);
    pump();
    EXPECT_EQ(pane.presses, 1) << "the tip caught a press meant for the pane";
    EXPECT_EQ(CWnd::GetActiveWindow(), active) << "the tip took the activation";
    frame.DestroyWindow();
    pump();
}

}  // namespace

namespace {

TEST_F(ControlBarTest, DialogBarTakesItsTemplateSizeAndUpdatesItsControls) {
    BarFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}));
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION, 2, 150, 20, u"Bar");
    t.item(u"Button", u"Bold", BS_PUSHBUTTON, 2, 2, 40, 14, static_cast<WORD>(kBold));
    t.item(u"Button", u"None", BS_PUSHBUTTON, 50, 2, 40, 14, static_cast<WORD>(kOrphan));
    CDialogBar bar;
    ASSERT_TRUE(bar.CreateIndirect(&frame, t.b.data(), static_cast<DWORD>(t.b.size()), WS_VISIBLE | CBRS_TOP,
                                   AFX_IDW_DIALOGBAR));
    EXPECT_EQ(bar.GetDlgCtrlID(), AFX_IDW_DIALOGBAR);
    EXPECT_TRUE(bar.GetStyle() & WS_CHILD);
    EXPECT_FALSE(bar.GetStyle() & WS_CAPTION);
    RECT rc;
    bar.GetWindowRect(&rc);
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE).cy, rc.bottom - rc.top);
    frame.ShowWindow(SW_SHOW);
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(bar.m_hWnd, static_cast<int>(kBold))));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(bar.m_hWnd, static_cast<int>(kOrphan))));
    frame.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(ControlBarTest, DockFloatAndDockAgain) {
    BarFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}));
    frame.ShowWindow(SW_SHOW);
    CWnd pane;
    ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
    frame.EnableDocking(CBRS_ALIGN_ANY);
    CToolBar tools;
    ASSERT_TRUE(tools.Create(&frame, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
    const UINT buttons[] = {kBold};
    tools.SetButtons(buttons, 1);
    tools.EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);

    // Docked: into the first edge both allow (the top), horizontal, the view below it.
    frame.DockControlBar(&tools);
    CDockBar* top = frame.GetDockBar(AFX_IDW_DOCKBAR_TOP);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(tools.GetParent(), top);
    EXPECT_TRUE(tools.GetBarStyle() & CBRS_ALIGN_TOP);
    EXPECT_FALSE(tools.IsFloating());
    RECT rp, rt;
    pane.GetWindowRect(&rp);
    top->GetWindowRect(&rt);
    EXPECT_EQ(rp.top, rt.bottom);
    EXPECT_EQ(rt.bottom - rt.top, tools.CalcFixedLayout(FALSE, TRUE).cy);

    // Floating: in a tool window of its own; the view takes the top again, commands still reach the frame.
    frame.FloatControlBar(&tools, CPoint(50, 60));
    EXPECT_TRUE(tools.IsFloating());
    CWnd* mini = tools.GetParentFrame();
    ASSERT_NE(mini, nullptr);
    EXPECT_NE(mini, &frame);
    EXPECT_TRUE(mini->GetExStyle() & WS_EX_TOOLWINDOW);
    RECT rc;
    frame.GetClientRect(&rc);
    pane.GetWindowRect(&rp);
    frame.ScreenToClient(&rp);
    EXPECT_EQ(rp.top, 0);
    RECT b0;
    tools.GetItemRect(0, &b0);
    LPARAM at0 = MAKELPARAM(b0.left + 3, b0.top + 3);
    tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at0);
    tools.SendMessage(WM_LBUTTONUP, 0, at0);
    EXPECT_EQ(frame.bold, 1);

    // Docked again at the bottom: the tool window goes.
    HWND miniHwnd = mini->m_hWnd;
    frame.DockControlBar(&tools, AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(tools.GetParent(), frame.GetDockBar(AFX_IDW_DOCKBAR_BOTTOM));
    EXPECT_FALSE(tools.IsFloating());
    EXPECT_FALSE(::IsWindow(miniHwnd));
    frame.DestroyWindow();
}

}  // namespace
