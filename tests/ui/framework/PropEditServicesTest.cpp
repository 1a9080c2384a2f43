// The framework's pieces behind the property-edit controls: a bound edit's spin buttons are the
// framework's spin window, the skinned controls draw from the skin bitmap cache, and the metrics
// come from the dialog font.
#include "ui/framework/PropEditServices.h"

#include <gtest/gtest.h>

#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/SpinCtrl.h"

namespace {

class PropEditServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = PropEditEnv();
        savedResources = AfxGetResourceHandle();
    }
    void TearDown() override {
        // PropEditEnv() returns a reference to one shared record that the tests overwrite, so the
        // copy taken in SetUp is written back.
        PropEditEnv() = saved;
        CBitmapCache::DestroyInstance();
        AfxSetResourceHandle(savedResources);
        // Messages still queued are handled before the temporary CWnd objects are dropped, since
        // handling them can create more of these.
        uitest::Pump();
        CWnd::DeleteTempMap();
    }
    PropEditEnvironment saved;
    HINSTANCE savedResources = nullptr;
};

TEST_F(PropEditServicesTest, ABoundEditGetsTheSpinWindowThatStepsIt) {
    InstallPropEditServices();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    HWND edit = CreateWindowExW(0, u"EDIT", u"5", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 22, host.m_hWnd,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // The property starts at 5 like the edit's text, so a step in either one shows as a
    // difference.
    CPropInt value(5, 1, 16);
    CPropEditCtrl control(&value, TRUE);
    ASSERT_TRUE(control.SubclassWindow(edit));
    ASSERT_TRUE(control.CreateSpin(TRUE));
    auto* spin = dynamic_cast<CSpinCtrl*>(control.GetSpin());
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->GetStyle() & WS_BORDER);
    CRect s;
    spin->GetWindowRect(&s);
    EXPECT_EQ(s.Width(), 2 * PropEditEnv().buttonWidth);
    // Its upper zone sends the edit a line up: the edit steps, the property stays.
    CRect client;
    spin->GetClientRect(&client);
    // A fifth of the way down is well inside the upper zone: in a client area 20 high, y is 4.
    POINT p = {client.Width() / 2, client.Height() / 5};
    spin->ClientToScreen(&p);
    DisplayClick(MouseButton::Left, p.x, p.y);
    uitest::Pump();
    WCHAR text[8] = {};
    ::GetWindowTextW(edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"6");
    EXPECT_EQ(value.GetValue(), 5);
    // The edit gets its former window procedure back first, so the messages of its destruction do
    // not pass through control.
    control.UnsubclassWindow();
    host.DestroyWindow();
}

TEST_F(PropEditServicesTest, SkinBitmapsComeFromTheCache) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr) << "the resource library is not beside the test program";
    AfxSetResourceHandle(library);
    InstallPropEditServices();
    // Finding does not load: the result is null until LoadSkinBitmap has run, and null again after
    // the one matching release.
    EXPECT_EQ(FindSkinBitmap(16021), nullptr);
    ASSERT_TRUE(LoadSkinBitmap(16021));
    CBitmap* skin = FindSkinBitmap(16021);
    ASSERT_NE(skin, nullptr);
    // The pointer is the cache's own, not a copy, so it must not be used after the release.
    EXPECT_EQ(skin, CBitmapCache::Instance()->Find(16021));
    BITMAP bm = {};
    ASSERT_TRUE(skin->GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 256);
    ReleaseSkinBitmap(16021);
    EXPECT_EQ(FindSkinBitmap(16021), nullptr);
    // The cache is emptied and the resource handle restored before FreeLibrary, so neither refers
    // to the library once it is unloaded.
    CBitmapCache::DestroyInstance();
    AfxSetResourceHandle(savedResources);
    FreeLibrary(library);
}

TEST_F(PropEditServicesTest, MetricsComeFromTheDialogFontWithALineOfAtLeastEightPixels) {
    InstallPropEditServices();
    // Called without a font, the installation falls back on the stock GUI font.
    EXPECT_EQ(PropEditEnv().dialogFont, reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    struct Case {
        int height;        // of the font's cell, in pixels
        int lineAtLeast;   // the line height is the cell plus leading, never below 8
        int lineAtMost;
    } cases[] = {{-24, 24, 32}, {-3, 8, 8}};
    // The font of 24 has a range because the leading depends on the font that is found. The font
    // of 3 would give a line below 8, so both of its bounds are the minimum.
    for (const Case& c : cases) {
        CFont font;
        ASSERT_TRUE(font.CreateFont(c.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
        InstallPropEditServices(reinterpret_cast<HFONT>(font.GetSafeHandle()));
        EXPECT_EQ(PropEditEnv().dialogFont, reinterpret_cast<HFONT>(font.GetSafeHandle()));
        EXPECT_GE(PropEditEnv().lineHeight, c.lineAtLeast) << c.height;
        EXPECT_LE(PropEditEnv().lineHeight, c.lineAtMost) << c.height;
        EXPECT_GT(PropEditEnv().buttonWidth, 0) << c.height;
        // The button stays about as wide as the font is high: under 26 for a height of -24, under
        // 5 for -3.
        EXPECT_LT(PropEditEnv().buttonWidth, -c.height + 2) << c.height;
        // The record holds the bare handle of font, which is deleted at the end of this pass, so
        // the saved values go back first.
        PropEditEnv() = saved;
    }
}

}  // namespace
