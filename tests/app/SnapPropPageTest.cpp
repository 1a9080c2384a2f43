// The snap settings page: its resolution table, typed steps scaled by the timebase and refused
// when they are no whole number, and the page in its sheet over a grid driven by clicks: the
// entry of the grid's step selected, a refused text shown back as the stored step, Cancel
// leaving the grid as it was, OK applying the mode with snap-to forced for markers.
#include <gtest/gtest.h>

#include <functional>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/StartupTrace.h"
#include "app/views/SnapGrid.h"
#include "app/views/SnapPropPage.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "tests/app/SheetPageControls.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TempDir.h"

namespace snap_prop_page_test {

using namespace talvotest::pagecontrols;

TEST(SnapPropPageValues, TheTableAndTypedSteps) {
    const LONG steps[snappage::kTableSize] = {3840000, 3840, 1920, 1280, 960, 640, 480, 320, 240, 160, 120, 80};
    for (int i = 0; i < snappage::kTableSize; ++i) EXPECT_EQ(snappage::TableStep(i), steps[i]) << i;

    struct Case {
        const char16_t* text;
        LONG timebase, minimum;
        BOOL ok;
        LONG step;
    } cases[] = {
        {u"120", 480, 1, TRUE, 240}, {u"960", 960, 1, TRUE, 960},  {u"0", 960, 1, TRUE, 1},
        {u"0", 960, 0, TRUE, 0},     {u"100", 96, 1, TRUE, 1000},  {u"abc", 960, 1, FALSE, 7},
        {u"nan", 960, 1, FALSE, 7},  {u"1e400", 960, 1, FALSE, 7}, {u"12.5", 960, 1, FALSE, 7},
        {u"-5", 960, 1, FALSE, 7},   {u"99999999999", 960, 1, FALSE, 7}, {u"", 960, 1, FALSE, 7},
    };
    for (const Case& k : cases) {
        LONG step = 7;
        EXPECT_EQ(snappage::ParseTypedStep(k.text, k.timebase, k.minimum, &step), k.ok) << Utf16ToUtf8(k.text);
        EXPECT_EQ(step, k.step) << Utf16ToUtf8(k.text);
    }
    EXPECT_EQ(snappage::TypedStepText(100, 960), CString(u"100"));
    EXPECT_EQ(snappage::TypedStepText(100, 480), CString(u"50"));
}

class SnapPropPage : public talvotest::ResourceFrameworkTest {
protected:
    // The page's window in the active sheet: the one holding the resolution box.
    static HWND PageOf(HWND sheet) { return talvotest::SheetPageHolding(sheet, CSnapPropPage::kResolution); }
    static CString BoxText(HWND page) {
        WCHAR text[81] = {};
        GetWindowTextW(GetDlgItem(page, CSnapPropPage::kResolution), text, 81);
        return CString(text);
    }
    // Steps on the open sheet, in turn; the sheet's answer.
    BOOL Run(CSnapGrid* grid, std::vector<std::function<void(HWND sheet, HWND page)>> steps) {
        talvotest::ModalScript script;
        for (auto& step : steps)
            script.steps.push_back([step] {
                HWND sheet = GetActiveWindow();
                HWND page = PageOf(sheet);
                ASSERT_NE(page, nullptr);
                step(sheet, page);
            });
        return script.Run([&] { return RunSnapSettings(grid, nullptr); });
    }
    static void Press(HWND sheet, int button) { SendMessageW(GetDlgItem(sheet, button), BM_CLICK, 0, 0); }
    talvotest::TempDir dir;
};

TEST_F(SnapPropPage, CancelRefusedTextAndOk) {
    CStartupTrace trace;
    CFenwirthApp program(nullptr, &trace);
    program.SetProfileName(Utf8ToUtf16(dir.file("talvo.ini")).c_str());
    auto* frame = new CMainFrame;
    program.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    const HWND window = frame->m_hWnd;

    CSnapGrid grid;
    grid.SetSnapStep(960);
    grid.SetAbsoluteStep(10000000);
    grid.SetSnapTo(FALSE);
    grid.EnableSnap(FALSE);
    const auto same = [&] {
        EXPECT_EQ(grid.GetSnapStep(), 960);
        EXPECT_EQ(grid.GetSnapMode(), SnapMusical);
        EXPECT_EQ(grid.GetAbsoluteStep(), 10000000);
        EXPECT_FALSE(grid.IsSnapTo());
        EXPECT_FALSE(grid.IsSnapEnabled());
        EXPECT_FALSE(grid.IsZeroCrossingSnap());
    };

    // A grid switched off opens on step 1: typed text, no entry. Text that is no number is
    // refused and the stored step shown again; Cancel then leaves the grid.
    EXPECT_FALSE(Run(&grid, {[](HWND, HWND page) {
                                 EXPECT_EQ(SendDlgItemMessageW(page, CSnapPropPage::kResolution, CB_GETCURSEL, 0, 0), -1);
                                 EXPECT_EQ(BoxText(page), CString(u"1"));
                                 EXPECT_TRUE(Checked(page, CSnapPropPage::kMusical));
                                 EXPECT_TRUE(Checked(page, CSnapPropPage::kSnapBy));
                             },
                             [](HWND sheet, HWND page) {
                                 for (const char16_t* bad : {u"abc", u"nan", u"1e400"}) {
                                     SetDlgItemTextW(page, CSnapPropPage::kResolution, bad);
                                     Press(sheet, IDOK);
                                     EXPECT_TRUE(IsWindow(sheet)) << "the sheet stays";
                                     EXPECT_EQ(BoxText(page), CString(u"1")) << Utf16ToUtf8(bad);
                                 }
                             },
                             [](HWND sheet, HWND) { Press(sheet, IDCANCEL); }}));
    same();
    // OK on that step 1 keeps the grid's own step, off, for its Snap switch.
    EXPECT_TRUE(Run(&grid, {[](HWND sheet, HWND) { Press(sheet, IDOK); }}));
    same();

    // Switched on at 960: the quarter entry. Markers force snap-to; OK applies.
    grid.EnableSnap(TRUE);
    EXPECT_TRUE(Run(&grid, {[](HWND sheet, HWND page) {
                                EXPECT_EQ(SendDlgItemMessageW(page, CSnapPropPage::kResolution, CB_GETCURSEL, 0, 0), 4);
                                EXPECT_TRUE(Enabled(page, CSnapPropPage::kSnapBy));
                                Click(page, CSnapPropPage::kMarkers);
                                EXPECT_FALSE(Enabled(page, CSnapPropPage::kSnapBy));
                                EXPECT_FALSE(Enabled(page, CSnapPropPage::kResolution));
                                EXPECT_TRUE(Checked(page, CSnapPropPage::kSnapTo));
                                Click(page, CSnapPropPage::kZeroCrossing);
                                Press(sheet, IDOK);
                            }}));
    EXPECT_EQ(grid.GetSnapMode(), SnapMarkers);
    EXPECT_EQ(grid.GetSnapStep(), 960);
    EXPECT_TRUE(grid.IsSnapTo());
    EXPECT_TRUE(grid.IsSnapEnabled());
    EXPECT_TRUE(grid.IsZeroCrossingSnap());

    // Back to musical with a typed step (960 a quarter without a project).
    EXPECT_TRUE(Run(&grid, {[](HWND sheet, HWND page) {
                                Click(page, CSnapPropPage::kMusical);
                                SetDlgItemTextW(page, CSnapPropPage::kResolution, u"120");
                                Press(sheet, IDOK);
                            }}));
    EXPECT_EQ(grid.GetSnapMode(), SnapMusical);
    EXPECT_EQ(grid.GetSnapStep(), 120);
    if (::IsWindow(window)) ::DestroyWindow(window);
}

}  // namespace snap_prop_page_test
