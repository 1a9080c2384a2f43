// The accessibility window: one per process, hidden unless mode 3 (then a 400-pixel tool window
// at the top left), its class and title, and announcements that reach the title (and the log of
// the headless display) only in modes 2 and 3.
#include "app/AccessibilityWnd.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

std::u16string AccessTitle(HWND w) {
    WCHAR buf[256] = {};
    GetWindowTextW(w, buf, 256);
    return buf;
}

class AccessibilityWndTest : public talvotest::FrameworkTest {
protected:
    void TearDown() override {
        DestroyAccessibilityWindow();
        FrameworkTest::TearDown();
    }
};

TEST_F(AccessibilityWndTest, AnnouncementsFollowTheMode) {
    EXPECT_FALSE(AnnounceAccessibleText(u"before", 3));  // no window yet
    struct Case {
        int mode;
        bool visible, announced;
    } cases[] = {{0, false, false}, {1, false, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        CAccessibilityWnd* w = CreateAccessibilityWindow(c.mode);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(CreateAccessibilityWindow(c.mode), w);  // one per process
        WCHAR cls[32] = {};
        GetClassNameW(w->m_hWnd, cls, 32);
        EXPECT_EQ(std::u16string(cls), u"FWACCESS");
        EXPECT_EQ(AccessTitle(w->m_hWnd), u"_access_");
        EXPECT_EQ(::IsWindowVisible(w->m_hWnd) != FALSE, c.visible) << c.mode;
        EXPECT_TRUE(GetWindowLongW(w->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        RECT r{};
        ::GetWindowRect(w->m_hWnd, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right - r.left, 400);
        // Asked for the small caption plus 2; the display may keep a captioned window taller.
        EXPECT_GE(r.bottom - r.top, GetSystemMetrics(SM_CYSMCAPTION) + 2);
        testing::internal::CaptureStderr();
        const BOOL said = AnnounceAccessibleText(u"Volume -6.0 dB", c.mode);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said != FALSE, c.announced) << c.mode;
        EXPECT_EQ(AccessTitle(w->m_hWnd), c.announced ? u"Volume -6.0 dB" : u"_access_") << c.mode;
        EXPECT_EQ(log.find("Volume -6.0 dB") != std::string::npos, c.announced) << c.mode;
        DestroyAccessibilityWindow();
        EXPECT_EQ(GetAccessibilityWindow(), nullptr);
    }
    EXPECT_FALSE(AnnounceAccessibleText(u"after", 3));
}

}  // namespace
