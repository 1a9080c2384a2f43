// The drop options: read and written under "DragDrop" with their defaults; the page in a sheet,
// driven by clicks: the enable rule as the behaviour changes, Cancel leaving
// the stored values, OK storing them (a blend never aligns), and the popup modes' limits.
#include <gtest/gtest.h>

#include <functional>

#include "app/AppRegKey.h"
#include "app/DragDropPage.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/StartupTrace.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/app/SheetPageControls.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TempDir.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace drag_drop_page_test {

DWORD Stored(LPCWSTR name) { return CAppRegKey(u"DragDrop", TRUE).ReadDWord(name, 77); }

void Store(DWORD behavior, DWORD align, DWORD ask, DWORD linked) {
    CAppRegKey key(u"DragDrop", TRUE);
    key.WriteDWord(u"DropBehavior", behavior);
    key.WriteDWord(u"MeasureAlign", align);
    key.WriteDWord(u"AskEveryTime", ask);
    key.WriteDWord(u"LinkedClipsWhenPossible", linked);
}

// The page window inside the active sheet: the one that holds the blend button.
HWND PageOf(HWND sheet) { return talvotest::SheetPageHolding(sheet, 1015); }
using namespace talvotest::pagecontrols;

class DragDropPage : public talvotest::ResourceFrameworkTest {
protected:
    talvotest::TempDir dir;
};

TEST_F(DragDropPage, OptionsReadAndWrittenUnderDragDrop) {
    struct Case {
        DWORD behavior, align, ask, linked;
        LONG wantBehavior;
    } cases[] = {{2, 0, 1, 1, 2}, {1, 1, 0, 0, 1}, {5, 1, 1, 0, 0}, {0xFFFFFFFF, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        Store(c.behavior, c.align, c.ask, c.linked);
        DragDropOptions o;
        CAppRegKey key(u"DragDrop", FALSE);
        LoadDragDropOptions(key, &o);
        EXPECT_EQ(o.dropBehavior, c.wantBehavior) << c.behavior;
        EXPECT_EQ(o.measureAlign, static_cast<BOOL>(c.align));
        EXPECT_EQ(o.askEveryTime, static_cast<BOOL>(c.ask));
        EXPECT_EQ(o.linkedClipsWhenPossible, static_cast<BOOL>(c.linked));
    }
    // Absent values take the defaults: blend, aligned, asking, not linked.
    {
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(u"DragDrop");
    }
    DragDropOptions o;
    o.dropBehavior = 2;
    o.measureAlign = o.askEveryTime = FALSE;
    o.linkedClipsWhenPossible = TRUE;
    CAppRegKey key(u"DragDrop", FALSE);
    LoadDragDropOptions(key, &o);
    EXPECT_EQ(o.dropBehavior, 0);
    EXPECT_TRUE(o.measureAlign);
    EXPECT_TRUE(o.askEveryTime);
    EXPECT_FALSE(o.linkedClipsWhenPossible);
}

TEST_F(DragDropPage, TheSheetsPageKeepsItsValuesOnOkOnly) {
    CStartupTrace trace;
    CFenwirthApp program(nullptr, &trace);
    program.SetProfileName(Utf8ToUtf16(dir.file("talvo.ini")).c_str());
    auto* frame = new CMainFrame;
    program.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    const HWND window = frame->m_hWnd;
    const auto run = [&](std::function<void(HWND page)> step, int button) {
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND sheet = GetActiveWindow();
            HWND page = PageOf(sheet);
            ASSERT_NE(page, nullptr);
            step(page);
            SendMessageW(GetDlgItem(sheet, button), BM_CLICK, 0, 0);
        }};
        script.Run([&] {
            // As the options sheet does: read, edit on the page, store on OK.
            DragDropOptions options;
            {
                CAppRegKey key(u"DragDrop", FALSE);
                LoadDragDropOptions(key, &options);
            }
            CEditPropPage page(&options, CEditPropPage::kSheet, FALSE, TRUE);
            CGenPropertySheet sheet(u"Options", frame);
            sheet.AddPage(&page);
            if (sheet.DoModal() == IDOK) {
                CAppRegKey key(u"DragDrop", TRUE);
                SaveDragDropOptions(key, options);
            }
            return 0;
        });
    };
    Store(0, 1, 1, 0);
    // The enable rule follows the behaviour; Cancel leaves what is stored.
    run(
        [](HWND page) {
            EXPECT_TRUE(Checked(page, 1015));
            EXPECT_FALSE(Enabled(page, 1019));
            EXPECT_FALSE(Enabled(page, 1014));
            // In the options the crossfade box is offered with a blend, whatever is selected.
            EXPECT_TRUE(Enabled(page, 2004));
            Click(page, 1016);
            EXPECT_TRUE(Enabled(page, 1019));
            EXPECT_FALSE(Enabled(page, 1014));
            EXPECT_FALSE(Enabled(page, 2004));
            Click(page, 1017);
            EXPECT_FALSE(Enabled(page, 1019));
            EXPECT_TRUE(Enabled(page, 1014));
        },
        IDCANCEL);
    EXPECT_EQ(Stored(u"DropBehavior"), 0u);
    EXPECT_EQ(Stored(u"MeasureAlign"), 1u);
    // Slide without alignment, linked: stored on OK.
    run(
        [](HWND page) {
            Click(page, 1017);
            Click(page, 1014);
            Click(page, 1011);
        },
        IDOK);
    EXPECT_EQ(Stored(u"DropBehavior"), 2u);
    EXPECT_EQ(Stored(u"MeasureAlign"), 0u);
    EXPECT_EQ(Stored(u"LinkedClipsWhenPossible"), 1u);
    EXPECT_EQ(Stored(u"AskEveryTime"), 1u);
    // Replace with its box ticked aligns; a blend then clears the alignment on OK.
    run(
        [](HWND page) {
            Click(page, 1016);
            if (!Checked(page, 1019)) Click(page, 1019);
        },
        IDOK);
    EXPECT_EQ(Stored(u"DropBehavior"), 1u);
    EXPECT_EQ(Stored(u"MeasureAlign"), 1u);
    run([](HWND page) { Click(page, 1015); }, IDOK);
    EXPECT_EQ(Stored(u"DropBehavior"), 0u);
    EXPECT_EQ(Stored(u"MeasureAlign"), 0u);

    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window)) ::DestroyWindow(window);
    program.m_pMainWnd = nullptr;
}

TEST_F(DragDropPage, PopupModesRefuseLinksAndOfferCrossfadesOnlyOverAudio) {
    struct Case {
        int mode;
        BOOL noLink, hasAudio;
        BOOL linkedOffered, crossfadeOffered;
    } cases[] = {
        {CEditPropPage::kPopupNoLink, FALSE, TRUE, FALSE, TRUE},
        {CEditPropPage::kPopup, TRUE, TRUE, FALSE, TRUE},
        {CEditPropPage::kPopup, FALSE, FALSE, TRUE, FALSE},
        {CEditPropPage::kSheet, FALSE, FALSE, TRUE, TRUE},
    };
    for (const Case& c : cases) {
        DragDropOptions record;
        record.linkedClipsWhenPossible = TRUE;
        CEditPropPage page(&record, c.mode, c.noLink, c.hasAudio);
        CGenPropertySheet sheet(u"Drop");  // after the page: the sheet goes first
        sheet.AddPage(&page);
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND p = page.GetSafeHwnd();
            EXPECT_EQ(Enabled(p, 1011), c.linkedOffered) << c.mode;
            EXPECT_EQ(Checked(p, 1011), c.linkedOffered) << c.mode;
            EXPECT_EQ(Enabled(p, 2004), c.crossfadeOffered) << c.mode;
            SendMessageW(GetDlgItem(GetActiveWindow(), IDOK), BM_CLICK, 0, 0);
        }};
        script.Run([&] { return sheet.DoModal(); });
        EXPECT_EQ(record.linkedClipsWhenPossible, c.linkedOffered) << c.mode;
    }
}

}  // namespace drag_drop_page_test
