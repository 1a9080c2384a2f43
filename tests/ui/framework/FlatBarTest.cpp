// The flat toolbar: each button drawn from the image list of its state at its own place, the
// normal list standing in for a missing one, hot tracking, and idle updates that repaint only
// the buttons whose state changed.
#include <gtest/gtest.h>

#include <utility>

#include "platform/mfc/FrameWnd.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/FlatBar.h"

namespace {

constexpr UINT kCut = 0x8101, kCopy = 0x8102, kPaste = 0x8103;
constexpr COLORREF kNormal = RGB(0xc0, 0x30, 0x20), kDisabled = RGB(0x90, 0x90, 0x90), kHot = RGB(0x30, 0xb0, 0x40),
                   kChecked = RGB(0x20, 0x40, 0xc0), kGround = RGB(10, 20, 30);

class BarFrame : public CFrameWnd {
public:
    BOOL copyOn = TRUE;
    int pasteCheck = 0;
    void OnCut() {}
    void OnCopy() {}
    void OnPaste() {}
    void OnUpdateCopy(CCmdUI* ui) { ui->Enable(copyOn); }
    void OnUpdatePaste(CCmdUI* ui) { ui->SetCheck(pasteCheck); }
    void PostNcDestroy() override {}  // on the stack
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BarFrame, CFrameWnd)
    ON_COMMAND(kCut, &BarFrame::OnCut)
    ON_COMMAND(kCopy, &BarFrame::OnCopy)
    ON_COMMAND(kPaste, &BarFrame::OnPaste)
    ON_UPDATE_COMMAND_UI(kCopy, &BarFrame::OnUpdateCopy)
    ON_UPDATE_COMMAND_UI(kPaste, &BarFrame::OnUpdatePaste)
END_MESSAGE_MAP()

class FlatBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 200}));
        ASSERT_TRUE(bar.Create(&frame));
        const UINT buttons[] = {kCut, ID_SEPARATOR, kCopy, kPaste};
        bar.SetButtons(buttons, 4);
        bar.SetSizes(CSize(30, 28), CSize(23, 22));
        bar.SetBackgroundColor(kGround);
        frame.ShowWindow(SW_SHOW);
        frame.RecalcLayout();
    }
    void TearDown() override { frame.DestroyWindow(); }
    void Paint() {
        bar.Invalidate();
        bar.UpdateWindow();
    }
    // The pixel in the middle of a button's image (drawn at the button's top-left corner).
    COLORREF ImagePixel(int index) {
        RECT rc;
        bar.GetItemRect(index, &rc);
        HDC dc = ::GetDC(bar.m_hWnd);
        COLORREF c = GetPixel(dc, rc.left + 11, rc.top + 11);
        ::ReleaseDC(bar.m_hWnd, dc);
        return c;
    }
    void Idle() { bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE); }
    void DisableCopyCheckPaste() {
        frame.copyOn = FALSE;
        frame.pasteCheck = 1;
        Idle();
        Paint();
    }
    BOOL Pending(RECT* where) { return ::GetUpdateRect(bar.m_hWnd, where, FALSE); }

    uitest::ResourceLibrary resources;
    BarFrame frame;
    CFlatBar bar;
};

TEST_F(FlatBarTest, ButtonsAreDrawnFromTheListOfTheirState) {
    ASSERT_TRUE(bar.SetImageBitmaps(410, 411, 412, 413));
    DisableCopyCheckPaste();
    EXPECT_EQ(ImagePixel(0), kNormal);
    EXPECT_EQ(ImagePixel(2), kDisabled);
    EXPECT_EQ(ImagePixel(3), kChecked);
    EXPECT_FALSE(bar.IsButtonEnabled(kCopy));
    EXPECT_TRUE(bar.IsButtonEnabled(kCut));
    // Right of the image, inside the button: the background.
    RECT rc;
    bar.GetItemRect(0, &rc);
    HDC dc = ::GetDC(bar.m_hWnd);
    EXPECT_EQ(GetPixel(dc, rc.left + 26, rc.top + 11), kGround);
    ::ReleaseDC(bar.m_hWnd, dc);

    // The cursor over a button makes it hot; over a disabled one nothing is hot.
    bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 5, rc.top + 5));
    EXPECT_EQ(bar.GetHotButton(), 0);
    Paint();
    EXPECT_EQ(ImagePixel(0), kHot);
    // The hover check finds the cursor gone from the bar: the button cools down.
    RECT whole;
    bar.GetWindowRect(&whole);
    SetCursorPos(whole.left + 5, whole.top + 5);
    bar.SendMessage(WM_TIMER, CFlatBar::kHoverTimer);
    EXPECT_EQ(bar.GetHotButton(), 0);
    SetCursorPos(whole.right + 50, whole.bottom + 50);
    bar.SendMessage(WM_TIMER, CFlatBar::kHoverTimer);
    EXPECT_EQ(bar.GetHotButton(), -1);
    bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 5, rc.top + 5));
    EXPECT_EQ(bar.GetHotButton(), 0);
    RECT copy;
    bar.GetItemRect(2, &copy);
    bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(copy.left + 5, copy.top + 5));
    EXPECT_EQ(bar.GetHotButton(), -1);
    Paint();
    EXPECT_EQ(ImagePixel(0), kNormal);
    EXPECT_EQ(ImagePixel(2), kDisabled);
}

TEST_F(FlatBarTest, MissingListsFallBackToTheNormalOne) {
    ASSERT_TRUE(bar.SetImageBitmaps(410, 0, 0, 0, 0));
    DisableCopyCheckPaste();
    EXPECT_EQ(ImagePixel(2), kNormal);
    EXPECT_EQ(ImagePixel(3), kNormal);
    // A bitmap that is not there leaves its list empty: the normal one serves.
    ASSERT_TRUE(bar.SetImageBitmaps(410, 60999));
    Paint();
    EXPECT_EQ(ImagePixel(2), kNormal);
    EXPECT_FALSE(bar.SetImageBitmaps(60999));
}

TEST_F(FlatBarTest, IdleUpdatesRepaintOnlyChangedButtons) {
    ASSERT_TRUE(bar.SetImageBitmaps(410, 411, 412, 413));
    Idle();
    bar.UpdateWindow();
    RECT dirty;
    Idle();
    EXPECT_FALSE(Pending(&dirty));  // nothing changed, nothing to paint

    frame.copyOn = FALSE;
    Idle();
    ASSERT_TRUE(Pending(&dirty));
    RECT copy;
    bar.GetItemRect(2, &copy);
    EXPECT_TRUE(EqualRect(&dirty, &copy));
    bar.UpdateWindow();
    EXPECT_EQ(ImagePixel(2), kDisabled);

    // A check that stays as it is writes no style.
    frame.pasteCheck = 1;
    Idle();
    bar.UpdateWindow();
    Idle();
    EXPECT_FALSE(Pending(&dirty));
}

TEST_F(FlatBarTest, ANonFlatBarPaintsAsThePlainToolbar) {
    ASSERT_TRUE(bar.SetImageBitmaps(410));
    bar.SetFlat(FALSE);
    EXPECT_FALSE(bar.IsFlat());
    Paint();
    EXPECT_NE(ImagePixel(0), kNormal);
    bar.SetFlat(TRUE);
    Paint();
    EXPECT_EQ(ImagePixel(0), kNormal);
}

TEST_F(FlatBarTest, ADockedBarDrawsItsGripperBesideTheButtons) {
    constexpr COLORREF kDots = RGB(200, 10, 150);
    bar.SetGripperColor(kDots);
    frame.EnableDocking(CBRS_ALIGN_ANY);
    bar.EnableDocking(CBRS_ALIGN_ANY);
    frame.DockControlBar(&bar, AFX_IDW_DOCKBAR_TOP);
    frame.RecalcLayout();
    RECT window, client{0, 0, 0, 0};
    bar.GetWindowRect(&window);
    ::ClientToScreen(bar.m_hWnd, reinterpret_cast<POINT*>(&client));
    EXPECT_EQ(CFlatBar::kGripperRight, client.left - window.left);
    EXPECT_EQ(0, client.top - window.top);
    bar.SendMessage(WM_NCPAINT, 1);
    HDC dc = ::GetWindowDC(bar.m_hWnd);
    struct Case {
        int x, y;
        COLORREF want;
    } cases[] = {
        {3, 7, kDots}, {3, 25, kDots}, {3, 9, kDots},  // every second pixel of the column
        {3, 8, kGround}, {3, 26, kGround}, {3, 5, kGround}, {2, 7, kGround}, {0, 0, kGround},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, GetPixel(dc, c.x, c.y)) << c.x << "," << c.y;
    ::ReleaseDC(bar.m_hWnd, dc);

    // Floating, the bar has no gripper and its buttons start at the edge, from the docking on
    // (not only once it was laid out or painted); docked again, the gripper is back.
    auto offset = [&] {
        bar.GetWindowRect(&window);
        client = RECT{0, 0, 0, 0};
        ::ClientToScreen(bar.m_hWnd, reinterpret_cast<POINT*>(&client));
        return client.left - window.left;
    };
    frame.FloatControlBar(&bar, CPoint(300, 300));
    EXPECT_EQ(0, offset());
    Paint();
    EXPECT_EQ(0, offset());
    frame.DockControlBar(&bar, AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(CFlatBar::kGripperRight, offset());
}

TEST_F(FlatBarTest, ADropDownButtonGetsTheArrowInTheBarsBackground) {
    ASSERT_TRUE(bar.SetImageBitmaps(410));
    bar.SetButtonStyle(2, bar.GetButtonStyle(2) | TBBS_DROPDOWN);
    bar.LoadSharedBackground();
    ASSERT_NE(nullptr, CFlatBar::GetDropDownBitmap());
    frame.RecalcLayout();
    Paint();
    RECT plain, drop;
    bar.GetItemRect(0, &plain);
    bar.GetItemRect(2, &drop);
    ASSERT_EQ(plain.right - plain.left + CToolBar::kDropDownArrowWidth, drop.right - drop.left);
    HDC dc = ::GetDC(bar.m_hWnd);
    int black = 0, ground = 0, grey = 0;
    for (int x = drop.left + (plain.right - plain.left); x < drop.right; ++x)
        for (int y = drop.top; y < drop.bottom; ++y) {
            const COLORREF c = GetPixel(dc, x, y);
            black += c == RGB(0, 0, 0);
            ground += c == kGround;
            grey += c == CFlatBar::kDropDownGround;
        }
    ::ReleaseDC(bar.m_hWnd, dc);
    EXPECT_GT(black, 0);
    EXPECT_GT(ground, black);
    EXPECT_EQ(0, grey);
    // The picture is the bars' together: it goes with the last of them.
    const int live = CFlatBar::GetLiveBarCount();
    {
        CFlatBar other;
        EXPECT_EQ(live + 1, CFlatBar::GetLiveBarCount());
    }
    EXPECT_EQ(live, CFlatBar::GetLiveBarCount());
    EXPECT_NE(nullptr, CFlatBar::GetDropDownBitmap());
}

// The arrow is drawn over each drop-down button's last arrow-width pixels, also on a bar that
// has no plain button to measure.
TEST_F(FlatBarTest, ABarOfOnlyDropDownButtonsDrawsEveryArrow) {
    ASSERT_TRUE(bar.SetImageBitmaps(410));
    for (int i : {0, 2, 3}) bar.SetButtonStyle(i, bar.GetButtonStyle(i) | TBBS_DROPDOWN);
    bar.LoadSharedBackground();
    frame.RecalcLayout();
    Paint();
    HDC dc = ::GetDC(bar.m_hWnd);
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        RECT rc;
        bar.GetItemRect(i, &rc);
        int arrow = 0, image = 0;
        for (int x = rc.left; x < rc.right; ++x)
            for (int y = rc.top; y < rc.bottom; ++y)
                if (GetPixel(dc, x, y) == RGB(0, 0, 0)) ++(x >= rc.right - CToolBar::kDropDownArrowWidth ? arrow : image);
        EXPECT_GT(arrow, 0);
        EXPECT_EQ(0, image);
        EXPECT_EQ(kNormal, GetPixel(dc, rc.left + 5, rc.top + 11));
    }
    ::ReleaseDC(bar.m_hWnd, dc);
}

// A toolbar resource gives the buttons and their size; with no image list of its own the bar
// paints from the toolbar's bitmap.
TEST_F(FlatBarTest, AToolbarResourceGivesButtonsAndImages) {
    EXPECT_FALSE(bar.LoadToolBar(9999));
    EXPECT_EQ(4, bar.GetCount());
    ASSERT_TRUE(bar.LoadToolBar(194));
    ASSERT_EQ(6, bar.GetCount());
    EXPECT_EQ(UINT(57643), bar.GetItemID(0));
    EXPECT_TRUE(bar.GetButtonStyle(2) & TBBS_SEPARATOR);
    EXPECT_EQ(CSize(30, 28), bar.GetButtonSize());
    frame.RecalcLayout();
    Paint();
    // The first and the last button show their cells of the bitmap at their corners: every pixel
    // but the clear button face as the bitmap holds it.
    HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(194));
    ASSERT_NE(bitmap, nullptr);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(source, bitmap);
    HDC dc = ::GetDC(bar.m_hWnd);
    for (const auto& [item, cell] : {std::pair<int, int>{0, 0}, {5, 4}}) {
        RECT rc;
        bar.GetItemRect(item, &rc);
        int shown = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 23; ++x) {
                const COLORREF want = GetPixel(source, cell * 23 + x, y);
                if (want == GetSysColor(COLOR_BTNFACE)) continue;
                EXPECT_EQ(want, GetPixel(dc, rc.left + x, rc.top + y)) << item << " at " << x << ", " << y;
                ++shown;
            }
        EXPECT_GT(shown, 20) << item;
    }
    ::ReleaseDC(bar.m_hWnd, dc);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
}

TEST_F(FlatBarTest, ControlsOnTheBarFollowTheirCommandsAtIdle) {
    HWND field = CreateWindowExW(0, u"BUTTON", u"x", WS_CHILD | WS_VISIBLE, 200, 0, 40, 20, bar.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kCopy)), nullptr, nullptr);
    ASSERT_NE(nullptr, field);
    for (BOOL on : {FALSE, TRUE, FALSE}) {
        frame.copyOn = on;
        Idle();
        EXPECT_EQ(on, ::IsWindowEnabled(field));
    }
    ::DestroyWindow(field);
}

TEST_F(FlatBarTest, ButtonTextsGoUnderTheImageInTheSmallFont) {
    ASSERT_TRUE(bar.SetImageBitmaps(410));
    bar.SetSizes(CSize(40, 40), CSize(23, 22));
    bar.SetButtonText(0, u"Cut");
    frame.RecalcLayout();
    Paint();
    ASSERT_NE(nullptr, bar.GetTextFont());
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(bar.GetTextFont(), sizeof font, &font));
    EXPECT_EQ(-CFlatBar::kTextHeight, font.lfHeight);
    // Ink (smoothed black on the face colour) only in the text's place, under the image: rows
    // image height + 1 to the button's bottom less 3, columns 3 in from each side.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto ink = [&](int index, const RECT& band) {
        RECT rc;
        bar.GetItemRect(index, &rc);
        HDC dc = ::GetDC(bar.m_hWnd);
        int n = 0;
        for (int x = rc.left + band.left; x < rc.left + band.right; ++x)
            for (int y = rc.top + band.top; y < rc.top + band.bottom; ++y) {
                const COLORREF c = GetPixel(dc, x, y);
                n += c != kGround && c != face;
            }
        ::ReleaseDC(bar.m_hWnd, dc);
        return n;
    };
    const RECT text{3, 23, 37, 37}, below{0, 37, 40, 40}, left{0, 23, 3, 40};
    EXPECT_GT(ink(0, text), 0);
    EXPECT_EQ(0, ink(0, below));
    EXPECT_EQ(0, ink(0, left));
    EXPECT_EQ(0, ink(2, text));  // no text, no ink
    EXPECT_EQ(u"Cut", std::u16string(bar.GetButtonText(0)));
    bar.SetButtonText(0, u"");
    Paint();
    EXPECT_EQ(0, ink(0, text));
}

TEST(FlatBarShared, TheDropDownPictureGoesWithTheLastBar) {
    uitest::ResourceLibrary resources;
    ASSERT_EQ(0, CFlatBar::GetLiveBarCount());
    {
        CFlatBar bar;
        bar.LoadSharedBackground();
        EXPECT_NE(nullptr, CFlatBar::GetDropDownBitmap());
    }
    EXPECT_EQ(nullptr, CFlatBar::GetDropDownBitmap());
}

}  // namespace
