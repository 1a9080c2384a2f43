/*
 * Reads single pixels back from the display to check how CComboBoxCD paints itself, and counts
 * bitmap references to check when it lets go of its skin. The fixture supplies two flat-colour
 * bitmaps and a visible host window before each test, and Make puts a drop-down list with one
 * selected string into that host. Since each bitmap is one solid colour, a pixel tells which of
 * them covers it. The last test does without the fixture and so without the skin.
 */
#include "foundation/ComboBoxCD.h"

#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Object.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "tests/foundation/PropEditFakes.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

constexpr COLORREF kBody = RGB(200, 200, 200);
constexpr COLORREF kButton = RGB(60, 60, 60);
constexpr int kWidth = 150;

struct Tracked : CObject {
    explicit Tracked(bool* gone) : m_gone(gone) {}
    ~Tracked() override { *m_gone = true; }
    bool* m_gone;
};

class ComboBoxCDTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        // The body bitmap is 40 pixels wide and the box 150, so body colour beside the button
        // shows that the bitmap was spread over the box.
        cache.Provide(CComboBoxCD::kBodyBitmap, kBody, 40, 10);
        cache.Provide(CComboBoxCD::kButtonBitmap, kButton, 17, 10);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 200,
                                  nullptr, nullptr));
    }
    void TearDown() override {
        host.DestroyWindow();
        uitest::Pump();
        CWnd::DeleteTempMap();
    }
    // A failed ASSERT here returns from Make alone; the calling test carries on.
    void Make(CComboBoxCD& combo) {
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{10, 10, 10 + kWidth, 200}, &host, 4));
        combo.AddString(u"WWWW");
        combo.SetCurSel(0);
    }
    // Pixels of the colour in the columns [from, to) of the box.
    static int Count(CWnd& w, COLORREF colour, int from, int to) {
        // Paints what is still pending; otherwise the pixels could date from before the last
        // colour or state change.
        w.UpdateWindow();
        CRect client;
        w.GetClientRect(&client);
        int n = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = from; x < to; ++x) n += DisplayGetPixel(w.m_hWnd, x, y) == colour;
        return n;
    }
    proptest::FakeSkinCache cache;
    CWnd host;
};

TEST_F(ComboBoxCDTest, SkinBodyAndButtonWithTheTextInItsColours) {
    CComboBoxCD combo;
    Make(combo);
    EXPECT_EQ(cache.References(CComboBoxCD::kBodyBitmap), 1);
    EXPECT_EQ(cache.References(CComboBoxCD::kButtonBitmap), 1);
    CRect client;
    combo.GetClientRect(&client);
    // The button is as wide as a scroll bar: with a width of 17 in a client area of 150 it covers
    // columns 133 to 149.
    const int button = GetSystemMetrics(SM_CXVSCROLL);
    combo.UpdateWindow();
    const int mid = client.Height() / 2;
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, 0, 0), kBody);  // stretched over the whole box
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, 3, mid), kBody);  // the text starts six pixels in
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, client.right - button - 1, mid), kBody);
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, client.right - button, mid), kButton);
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, client.right - 1, client.bottom - 1), kButton);

    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    combo.SetTextColors(red, blue);
    EXPECT_GT(Count(combo, red, 6, 60), 0);
    EXPECT_EQ(Count(combo, red, 0, 6), 0);
    // Disabling must switch the whole text to the second colour, so no red may remain in any
    // column.
    combo.EnableWindow(FALSE);
    EXPECT_EQ(Count(combo, red, 0, kWidth), 0);
    EXPECT_GT(Count(combo, blue, 6, 60), 0);
}

TEST_F(ComboBoxCDTest, OwnsItsObjectAndReleasesTheSkinWithTheControl) {
    bool gone = false;
    {
        CComboBoxCD combo;
        Make(combo);
        // The combo takes ownership, so the test never deletes the object itself.
        combo.SetOwnedObject(new Tracked(&gone));
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(cache.References(CComboBoxCD::kBodyBitmap), 0);
    EXPECT_EQ(cache.References(CComboBoxCD::kButtonBitmap), 0);
}

TEST(ComboBoxCDPlainTest, WithoutTheSkinTheBoxIsAPlainFieldWithAButton) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 200,
                              nullptr, nullptr));
    CComboBoxCD combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{10, 10, 160, 200}, &host, 4));
    combo.UpdateWindow();
    CRect client;
    combo.GetClientRect(&client);
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, 0, 0), GetSysColor(COLOR_3DSHADOW));
    // No string was added, so column 10 shows the bare field.
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, 10, client.Height() / 2), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(DisplayGetPixel(combo.m_hWnd, client.right - 6, client.bottom - 6), GetSysColor(COLOR_BTNFACE));
    // The combo object is still in scope, so its window goes with the host before its destructor
    // runs.
    host.DestroyWindow();
    CWnd::DeleteTempMap();
}

}  // namespace
