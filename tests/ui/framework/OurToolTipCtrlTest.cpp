// The shared tool tip: one font for all of them (also those made later), the "ToolTips" switch
// that silences every one, the command-string split and the display-text buffer's limit.
#include "ui/framework/dialogs/OurToolTipCtrl.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class OurToolTipTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        host = CreateWindowExW(0, u"STATIC", u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
        hostWnd.Attach(host);
    }
    void TearDown() override {
        // The font and the switch are static, shared by all tips, so they are reset here or they
        // would carry over into the next test.
        COurToolTipCtrl::SetSharedFont(nullptr);
        COurToolTipCtrl::SetToolTipsEnabled(TRUE);
        // The window came from CreateWindowExW and hostWnd merely borrows its handle. Detaching
        // first leaves the DestroyWindow below as the one that ends it.
        hostWnd.Detach();
        DestroyWindow(host);
        FrameworkTest::TearDown();
    }
    HWND host = nullptr;
    CWnd hostWnd;
};

TEST_F(OurToolTipTest, OneFontForAllTipsAlsoThoseMadeLater) {
    CFont a, b;
    a.CreatePointFont(90, u"Liberation Sans");
    b.CreatePointFont(120, u"Liberation Sans");
    COurToolTipCtrl first;
    ASSERT_TRUE(first.Create(&hostWnd));
    // Counted with first already alive, so the later checks compare against this number and do not
    // depend on other tips that may exist.
    const int before = COurToolTipCtrl::LiveCount();
    COurToolTipCtrl::SetSharedFont(a);
    EXPECT_EQ(reinterpret_cast<HFONT>(first.SendMessage(WM_GETFONT)), HFONT(a));
    {
        COurToolTipCtrl later;
        // The count rises on construction: later has no window yet at this point.
        EXPECT_EQ(COurToolTipCtrl::LiveCount(), before + 1);
        ASSERT_TRUE(later.Create(&hostWnd));
        EXPECT_EQ(reinterpret_cast<HFONT>(later.SendMessage(WM_GETFONT)), HFONT(a));
        COurToolTipCtrl::SetSharedFont(b);
        EXPECT_EQ(reinterpret_cast<HFONT>(later.SendMessage(WM_GETFONT)), HFONT(b));
        // A change of font reaches windows that already exist, in whatever order they were made,
        // without a new Create.
        EXPECT_EQ(reinterpret_cast<HFONT>(first.SendMessage(WM_GETFONT)), HFONT(b));
        later.DestroyWindow();
    }
    // The count falls again once later has left its scope.
    EXPECT_EQ(COurToolTipCtrl::LiveCount(), before);
    EXPECT_EQ(COurToolTipCtrl::GetSharedFont(), HFONT(b));
    first.DestroyWindow();
}

TEST_F(OurToolTipTest, CommandStringsAndTheTextBuffer) {
    uitest::ResourceLibrary resources;
    COurToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&hostWnd));
    HWND button = CreateWindowExW(0, u"BUTTON", u"b", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, host, nullptr, nullptr,
                                  nullptr);
    CWnd b;
    b.Attach(button);
    EXPECT_TRUE(tip.AddTool(&b, u"Loop"));
    EXPECT_EQ(tip.GetToolCount(), 1);
    RECT r{0, 0, 10, 10};
    EXPECT_TRUE(tip.AddRectTool(&hostWnd, u"Corner", &r, 77));
    EXPECT_EQ(tip.GetToolCount(), 2);
    // The wrapper lets go of the button, which then lives on as a child of host and is destroyed
    // with it in TearDown.
    b.Detach();
    NMTTDISPINFOW info{};
    // A non-null hinst tells the tool tip control that lpszText names a string resource. The call
    // has to clear it for the text to be read as a pointer, so a made-up value is set first.
    info.hinst = reinterpret_cast<HINSTANCE>(1);
    tip.SetDispInfoText(&info, CString(std::u16string(2000, u'x').c_str()));
    EXPECT_EQ(info.hinst, nullptr);
    ASSERT_NE(info.lpszText, nullptr);
    // 2000 characters are cut to 1023, which together with the terminating zero makes 1024.
    EXPECT_EQ(std::u16string(info.lpszText).size(), 1023u);
    tip.SetDispInfoText(&info, CString(u"short"));
    EXPECT_EQ(std::u16string(info.lpszText), u"short");
    // A null info has nothing to fill; the test passes here if the call simply returns.
    tip.SetDispInfoText(nullptr, CString(u"ignored"));
    tip.DestroyWindow();
}

TEST_F(OurToolTipTest, TheSwitchIsProgramWide) {
    EXPECT_TRUE(COurToolTipCtrl::AreToolTipsEnabled());
    COurToolTipCtrl before;
    ASSERT_TRUE(before.Create(&hostWnd));
    COurToolTipCtrl::SetToolTipsEnabled(FALSE);
    EXPECT_FALSE(COurToolTipCtrl::AreToolTipsEnabled());
    // One tip exists before the switch goes off and one is created afterwards, so neither Create
    // nor Activate may turn it on again.
    COurToolTipCtrl after;
    ASSERT_TRUE(after.Create(&hostWnd));
    after.Activate(TRUE);  // a window's own activation cannot override the switch
    EXPECT_FALSE(COurToolTipCtrl::AreToolTipsEnabled());
    COurToolTipCtrl::SetToolTipsEnabled(TRUE);
    EXPECT_TRUE(COurToolTipCtrl::AreToolTipsEnabled());
    after.DestroyWindow();
    before.DestroyWindow();
}

}  // namespace
