// Property sheets: the buttons the flags ask for, the start page, page changes that a page may
// refuse, Apply following SetModified, and OK/Cancel reaching only the pages that were made.
#include <gtest/gtest.h>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/PropertySheet.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

std::vector<BYTE> pageTemplate(const std::u16string& title, short cx = 120, short cy = 60) {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | WS_SYSMENU, 1, cx, cy, title);
    t.item(u"Edit", u"", WS_BORDER | WS_TABSTOP, 5, 5, 60, 12, 100);
    return t.b;
}

class CountingPage : public CPropertyPage {
public:
    explicit CountingPage(const std::u16string& title, short cx = 120, short cy = 60) {
        std::vector<BYTE> t = pageTemplate(title, cx, cy);
        InitModalIndirect(t.data(), static_cast<DWORD>(t.size()));
    }
    int setActive = 0, killActive = 0, applied = 0, reset = 0;
    BOOL allowLeave = TRUE, allowApply = TRUE;
    BOOL OnSetActive() override {
        ++setActive;
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        ++killActive;
        return allowLeave && CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        ++applied;
        return allowApply && CPropertyPage::OnApply();
    }
    void OnReset() override { ++reset; }
};

class PropertySheetTest : public talvotest::FrameworkTest {};

TEST_F(PropertySheetTest, ButtonsFollowTheFlagsAndTheStartPageIsShown) {
    struct Case {
        DWORD flags;
        bool apply, help;
    } cases[] = {{PSH_DEFAULT, true, false}, {PSH_NOAPPLYNOW | PSH_HASHELP, false, true}};
    for (const Case& c : cases) {
        CountingPage a(u"General"), b(u"Advanced");
        CPropertySheet sheet(u"Options", nullptr, 1);
        sheet.m_psh.dwFlags = c.flags;
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        ASSERT_TRUE(sheet.Create());
        EXPECT_NE(::GetDlgItem(sheet.m_hWnd, IDOK), nullptr);
        EXPECT_NE(::GetDlgItem(sheet.m_hWnd, IDCANCEL), nullptr);
        HWND apply = ::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW);
        EXPECT_EQ(apply != nullptr, c.apply);
        if (apply) {
            EXPECT_FALSE(::IsWindowEnabled(apply));
        }
        EXPECT_EQ(::GetDlgItem(sheet.m_hWnd, IDHELP) != nullptr, c.help);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(sheet.GetActivePage(), &b);
        EXPECT_EQ(a.m_hWnd, nullptr);  // made only when first shown
        ASSERT_NE(b.m_hWnd, nullptr);
        EXPECT_TRUE(b.GetStyle() & WS_CHILD);
        EXPECT_FALSE(b.GetStyle() & WS_CAPTION);
        ASSERT_NE(sheet.GetTabControl(), nullptr);
        EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 2);
        EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
        sheet.DestroyWindow();
    }
}

// The sheet is as large as its largest page from the start, whichever page it opens on, and
// keeps its size as the pages turn: every page gets the same rectangle, the largest template's
// (no font: 8 by 16 base units; the widest is 200 units, 400 pixels, the tallest 160, 320).
TEST_F(PropertySheetTest, TheSheetTakesItsLargestPagesSizeBeforeThatPageIsShown) {
    CountingPage small(u"General"), large(u"Advanced", 200, 150), narrow(u"Other", 60, 160);
    CPropertySheet sheet(u"Options");
    sheet.AddPage(&small);
    sheet.AddPage(&large);
    sheet.AddPage(&narrow);
    ASSERT_TRUE(sheet.Create());
    RECT before{};
    ::GetWindowRect(sheet.m_hWnd, &before);
    RECT first{};
    ::GetWindowRect(small.m_hWnd, &first);
    EXPECT_EQ(first.right - first.left, 400);
    EXPECT_EQ(first.bottom - first.top, 320);
    for (int page : {1, 2, 0}) {
        ASSERT_TRUE(sheet.SetActivePage(page));
        RECT now{}, shown{};
        ::GetWindowRect(sheet.m_hWnd, &now);
        ::GetWindowRect(sheet.GetActivePage()->m_hWnd, &shown);
        EXPECT_TRUE(EqualRect(&now, &before)) << "page " << page;
        EXPECT_EQ(shown.right - shown.left, first.right - first.left) << "page " << page;
        EXPECT_EQ(shown.bottom - shown.top, first.bottom - first.top) << "page " << page;
    }
    sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, PageChangesApplyOkAndCancel) {
    CountingPage a(u"General"), b(u"Advanced"), c(u"Never shown");
    CPropertySheet sheet(u"Options");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(a.setActive, 1);

    // A page that does not validate keeps the sheet on it.
    a.allowLeave = FALSE;
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    a.allowLeave = TRUE;
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActivePage(), &b);
    EXPECT_FALSE(a.IsWindowVisible());
    EXPECT_TRUE(b.IsWindowVisible());

    // Apply follows the modified mark, reaches the pages that were made, and turns off again.
    HWND apply = ::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW);
    b.SetModified();
    EXPECT_TRUE(::IsWindowEnabled(apply));
    EXPECT_TRUE(sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);
    EXPECT_EQ(c.applied, 0);
    EXPECT_FALSE(::IsWindowEnabled(apply));
    EXPECT_TRUE(::IsWindow(sheet.m_hWnd));

    // A page that refuses to apply keeps the sheet open, on that page.
    a.allowApply = FALSE;
    sheet.PressButton(PSBTN_OK);
    EXPECT_TRUE(::IsWindow(sheet.m_hWnd));
    EXPECT_EQ(sheet.GetActivePage(), &a);
    a.allowApply = TRUE;

    // Cancel resets every page that was made and closes.
    EXPECT_TRUE(sheet.PressButton(PSBTN_CANCEL));
    EXPECT_EQ(a.reset, 1);
    EXPECT_EQ(b.reset, 1);
    EXPECT_EQ(c.reset, 0);
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

}  // namespace
