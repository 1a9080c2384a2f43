#include "foundation/FakeEdit.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "tests/foundation/PropEditFakes.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

constexpr UINT kId = 21;
constexpr int kWidth = 120;
constexpr int kHeight = 24;

// Records its children's notifications and can answer WM_CTLCOLOREDIT with a brush of its own.
class Host : public uitest::NotifyHost {
public:
    Host() : NotifyHost(kId) {}
    HBRUSH editBrush = nullptr;
    COLORREF editText = CLR_INVALID;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CTLCOLOREDIT && editBrush) {
            if (editText != CLR_INVALID) SetTextColor(reinterpret_cast<HDC>(wParam), editText);
            return reinterpret_cast<LRESULT>(editBrush);
        }
        return NotifyHost::WindowProc(message, wParam, lParam);
    }
};

class RecordingFakeEdit : public CFakeEdit {
public:
    std::vector<POINT> contextClicks;

protected:
    void OnContextClick(UINT, POINT point) override { contextClicks.push_back(point); }
};

class FakeEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 200, nullptr, nullptr));
    }
    void TearDown() override {
        host.DestroyWindow();
        uitest::Pump();
        DisplayResetInput();
        if (host.editBrush) DeleteObject(host.editBrush);
        CWnd::DeleteTempMap();
    }
    void Make(CFakeEdit& edit, DWORD exStyle = 0, DWORD style = 0, LPCWSTR text = u"88") {
        ASSERT_TRUE(edit.CreateEx(exStyle, text, WS_CHILD | WS_VISIBLE | style, RECT{10, 10, 10 + kWidth, 10 + kHeight},
                                  &host, kId));
    }
    static COLORREF Pixel(CWnd& w, int x, int y) {
        w.UpdateWindow();
        return DisplayGetPixel(w.m_hWnd, x, y);
    }
    // Pixels darker than mid-grey in the columns [from, to) of the middle rows, after painting
    // what is pending unless told not to.
    static int DarkPixels(CWnd& w, int from, int to, bool paintFirst = true) {
        if (paintFirst) w.UpdateWindow();
        int dark = 0;
        for (int y = 4; y < kHeight - 4; ++y)
            for (int x = from; x < to; ++x) dark += GetRValue(DisplayGetPixel(w.m_hWnd, x, y)) < 0x80;
        return dark;
    }
    Host host;
};

TEST_F(FakeEditTest, ClicksKeysAndCharactersAreReportedToTheParent) {
    RecordingFakeEdit edit;
    Make(edit);
    CRect r;
    edit.GetWindowRect(&r);
    DisplayClick(MouseButton::Left, r.left + 5, r.top + 5);
    uitest::Pump();
    EXPECT_EQ(CWnd::GetFocus(), &edit);
    DisplayKeyDown(VK_DOWN);  // a key without a character
    DisplayKeyUp(VK_DOWN);
    uitest::Pump();
    EXPECT_EQ(edit.GetLastKey(), static_cast<UINT>(VK_DOWN));
    DisplayChar(u'q');
    uitest::Pump();
    EXPECT_EQ(edit.GetLastKey(), static_cast<UINT>('q'));
    EXPECT_EQ(host.codes, (std::vector<UINT>{0, CFakeEdit::kNotifyKey, CFakeEdit::kNotifyChar}));
    DisplayClick(MouseButton::Right, r.left + 7, r.top + 4);
    uitest::Pump();
    ASSERT_EQ(edit.contextClicks.size(), 1u);
    EXPECT_EQ(edit.contextClicks[0].x, 7);
    EXPECT_EQ(host.codes.size(), 3u);  // a right click is not reported
    EXPECT_EQ(edit.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_WANTCHARS));
    // Two quick clicks are two clicks, the second arriving as a double click.
    DisplayClick(MouseButton::Left, r.left + 5, r.top + 5);
    DisplayClick(MouseButton::Left, r.left + 5, r.top + 5);
    uitest::Pump();
    EXPECT_EQ(host.codes, (std::vector<UINT>{0, CFakeEdit::kNotifyKey, CFakeEdit::kNotifyChar, 0, 0}));
}

TEST_F(FakeEditTest, AClientEdgeAloneIsDrawnByTheControl) {
    struct Case {
        DWORD exStyle;
        DWORD kept;
        BOOL ownEdge;
    };
    const Case cases[] = {
        {WS_EX_CLIENTEDGE, 0, TRUE},
        {WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, WS_EX_CLIENTEDGE, FALSE},
        {WS_EX_STATICEDGE, WS_EX_STATICEDGE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exStyle);
        CFakeEdit edit;
        Make(edit, c.exStyle);
        EXPECT_EQ(edit.GetExStyle() & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), c.kept);
        EXPECT_EQ(edit.DrawsOwnEdge(), c.ownEdge);
        if (c.ownEdge) {
            // A sunken edge (shadow, then dark shadow) and inside it a highlight/face frame.
            EXPECT_EQ(Pixel(edit, 0, 0), GetSysColor(COLOR_3DSHADOW));
            EXPECT_EQ(Pixel(edit, 1, 1), GetSysColor(COLOR_3DDKSHADOW));
            EXPECT_EQ(Pixel(edit, 2, 2), GetSysColor(COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(Pixel(edit, kWidth - 3, kHeight - 3), GetSysColor(COLOR_BTNFACE));
        } else {
            EXPECT_EQ(Pixel(edit, kWidth / 2, 2), GetSysColor(COLOR_WINDOW));
        }
        edit.DestroyWindow();
    }
    // On a black ground the edge is etched: its inner line is light.
    host.editBrush = CreateSolidBrush(RGB(0, 0, 0));
    CFakeEdit edit;
    Make(edit, WS_EX_CLIENTEDGE);
    EXPECT_EQ(Pixel(edit, 1, 1), GetSysColor(COLOR_3DHILIGHT));
}

TEST_F(FakeEditTest, BackgroundFollowsStateParentBrushSkinAndBitmap) {
    proptest::FakeSkinCache cache;
    cache.Provide(CFakeEdit::kSkinBitmap, RGB(30, 160, 90));
    {
        CFakeEdit edit;
        Make(edit);
        EXPECT_EQ(cache.References(CFakeEdit::kSkinBitmap), 1);  // loaded before the window was made
        const int right = kWidth - 4;  // no text there
        EXPECT_EQ(Pixel(edit, right, kHeight / 2), GetSysColor(COLOR_WINDOW));

        edit.EnableWindow(FALSE);
        EXPECT_EQ(Pixel(edit, right, kHeight / 2), GetSysColor(COLOR_BTNFACE));
        edit.EnableWindow(TRUE);

        host.editBrush = CreateSolidBrush(RGB(200, 40, 40));
        host.editText = RGB(255, 255, 255);
        edit.Invalidate();
        EXPECT_EQ(Pixel(edit, right, kHeight / 2), RGB(200, 40, 40));
        EXPECT_EQ(DarkPixels(edit, 2, 30), 0);  // the parent's light text on its brush

        edit.m_skinBackground = TRUE;
        edit.Invalidate();
        EXPECT_EQ(Pixel(edit, right, kHeight / 2), RGB(30, 160, 90));
        EXPECT_EQ(Pixel(edit, 0, 0), RGB(30, 160, 90));  // stretched over the whole client area
        edit.m_skinBackground = FALSE;

        // The holder's bitmap, drawn from its offset: its columns from 50 on are blue.
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP picture = CreateBitmap(300, 40, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        RECT left = {0, 0, 50, 40}, rest = {50, 0, 300, 40};
        HBRUSH yellow = CreateSolidBrush(RGB(250, 250, 0)), blue = CreateSolidBrush(RGB(0, 0, 250));
        FillRect(dc, &left, yellow);
        FillRect(dc, &rest, blue);
        SelectObject(dc, old);
        DeleteObject(yellow);
        DeleteObject(blue);
        DeleteDC(dc);
        edit.SetBackgroundBitmap(picture, 50, 0);
        EXPECT_EQ(Pixel(edit, 0, kHeight / 2), RGB(0, 0, 250));
        edit.DestroyWindow();
        BITMAP bm = {};
        EXPECT_TRUE(GetObjectW(picture, sizeof bm, &bm));  // the holder's handle survives the control
        DeleteObject(picture);
    }
    EXPECT_EQ(cache.References(CFakeEdit::kSkinBitmap), 0);
}

// A field paints again from what it drew last while nothing it shows has changed; each change,
// the parent's text colour under the same brush among them, is seen at the next paint.
TEST_F(FakeEditTest, EachRepaintShowsTheTextAndColoursOfNow) {
    CFakeEdit edit;
    Make(edit, 0, 0, u"88");
    const int two = DarkPixels(edit, 0, kWidth);
    ASSERT_GT(two, 0);
    edit.Invalidate();
    EXPECT_EQ(DarkPixels(edit, 0, kWidth), two);  // the same picture again
    edit.SetWindowText(u"8888");
    EXPECT_GT(DarkPixels(edit, 0, kWidth), two);
    edit.SetWindowText(u"");
    EXPECT_EQ(DarkPixels(edit, 0, kWidth), 0);
    edit.SetWindowText(u"88");
    EXPECT_EQ(DarkPixels(edit, 0, kWidth), two);

    host.editBrush = CreateSolidBrush(RGB(230, 230, 230));
    host.editText = RGB(250, 250, 250);
    edit.Invalidate();
    EXPECT_EQ(DarkPixels(edit, 0, kWidth), 0);  // light text on the parent's light brush
    host.editText = RGB(0, 0, 0);
    edit.Invalidate();
    EXPECT_NEAR(DarkPixels(edit, 0, kWidth), two, two / 4);  // dark text again (its edges on another ground)
    edit.DestroyWindow();
}

TEST_F(FakeEditTest, FocusedTextIsInvertedAndAlignmentFollowsTheStyle) {
    CFakeEdit edit;
    Make(edit);
    const int third = kWidth / 3;
    EXPECT_GT(DarkPixels(edit, 0, third), 0);
    EXPECT_EQ(DarkPixels(edit, 2 * third, kWidth), 0);
    // A row of the text's line above the digits: ground only.
    HDC dc = ::GetDC(edit.m_hWnd);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    ::ReleaseDC(edit.m_hWnd, dc);
    const int above = (kHeight - tm.tmHeight) / 2 + 1;
    EXPECT_EQ(Pixel(edit, 4, above), GetSysColor(COLOR_WINDOW));
    edit.SetFocus();
    // Focused, the text's ground is dark and the glyphs light; the rest of the field stays.
    EXPECT_EQ(Pixel(edit, 4, above), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_LT(DarkPixels(edit, 2, third), (third - 2) * (kHeight - 8));
    EXPECT_EQ(DarkPixels(edit, 2 * third, kWidth), 0);
    host.SetFocus();

    CFakeEdit right;
    ASSERT_TRUE(right.Create(u"88", WS_CHILD | WS_VISIBLE | ES_RIGHT, RECT{10, 50, 10 + kWidth, 50 + kHeight}, &host, 22));
    EXPECT_EQ(DarkPixels(right, 0, 2 * third), 0);
    EXPECT_GT(DarkPixels(right, 2 * third, kWidth), 0);
    // New text is shown at once, without waiting for the loop to paint.
    right.SetWindowText(u"");
    EXPECT_EQ(DarkPixels(right, 0, kWidth, false), 0);
}

}  // namespace
