// The quick-start dialog: each button closes it and sends the main window its command; the
// recent-file box lists the application's recent files (and is off when there are none); the
// show-at-start-up box is read back after the dialog closed; the big buttons show their pictures.
#include "ui/framework/dialogs/QuickStartDlg.h"

#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <vector>

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/mfc/WinApp.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// The main window: records what reaches it.
class QuickMain : public CWnd {
public:
    // One entry for each recorded message. The text is filled in for the recent-file message and
    // stays empty for the others.
    struct Got {
        UINT message;
        WPARAM wParam;
        std::u16string text;
    };
    std::vector<Got> got;
    // The recent-file message is answered here and goes no further, while a command is recorded
    // and then passed on to CWnd. Creation and painting messages are not recorded, so a test can
    // demand exactly one entry.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kQuickStartOpenRecentMessage) {
            // The path is the receiver's to delete.
            std::unique_ptr<CString> path(reinterpret_cast<CString*>(lParam));
            // The text is copied into the record because the string is freed when this block
            // returns. A null pointer is recorded as an empty path.
            got.push_back({message, wParam, path ? path->GetString() : u""});
            return 0;
        }
        if (message == WM_COMMAND || message == WM_COMMANDHELP) got.push_back({message, wParam, u""});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// DoModal blocks the test body, so checks and clicks have to run from inside the dialog's own
// message loop. Each idle message hands the dialog to RunNext, which works on the steps the test
// has set.
class SteppedQuickStart : public CQuickStartDlg, public uitest::IdleSteps<SteppedQuickStart> {
public:
    // The first number comes back as the New button's command: the test below expects it in the
    // low word of that WM_COMMAND.
    SteppedQuickStart() : CQuickStartDlg(57600, 98870) {}
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Naming CQuickStartDlg as the base lets messages without an entry here go on to the dialog's own
// handlers.
BEGIN_MESSAGE_MAP(SteppedQuickStart, CQuickStartDlg)
    ON_MESSAGE(WM_KICKIDLE, &SteppedQuickStart::OnKickIdle)
END_MESSAGE_MAP()

class QuickStartTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(main.CreateEx(0, u"STATIC", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr));
        // The tests hand the dialog neither the window nor the list, so both have to be reachable
        // through the application object before DoModal.
        app.m_pMainWnd = &main;
        app.m_pRecentFileList = &recent;
    }
    // Both pointers lead to members of this fixture. The list is destroyed before the application
    // object, being declared after it, and MFC's CWinApp deletes the list it holds, so the pointer
    // must be null by then.
    void TearDown() override {
        app.m_pRecentFileList = nullptr;
        app.m_pMainWnd = nullptr;
        main.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Clicks the middle of the control on the display instead of sending a command, so the control
    // must also be visible where the mouse reaches it.
    void Press(CWnd& d, int id) {
        POINT p = talvotest::centreOf(::GetDlgItem(d.m_hWnd, id));
        DisplayClick(MouseButton::Left, p.x, p.y);
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"QuickApp"};
    CRecentFileList recent{0, u"Recent", u"File%d", 4};
    QuickMain main;
};

TEST_F(QuickStartTest, EachButtonClosesAndSendsItsCommand) {
    // The file added last comes first in the list. a.proj is therefore at index 0, the entry the
    // box preselects and the Open Recent case expects.
    recent.Add(u"/music/b.proj");
    recent.Add(u"/music/a.proj");
    // A command's wParam holds the id in the low word and 1 in the high word, the form an
    // accelerator gives it. The other two messages carry 0.
    struct Case {
        int button;
        UINT message;
        WPARAM wParam;
        std::u16string text;
    } cases[] = {
        {kQuickStartNew, WM_COMMAND, MAKEWPARAM(57600, 1), u""},
        {kQuickStartOpen, WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 1), u""},
        {kQuickStartHelp, WM_COMMANDHELP, 0, u""},
        {kQuickStartOpenRecent, kQuickStartOpenRecentMessage, 0, u"/music/a.proj"},
    };
    for (const Case& c : cases) {
        // The main window serves all cases, so the records of the previous button have to go
        // first.
        main.got.clear();
        SteppedQuickStart dlg;
        dlg.steps = {[&](SteppedQuickStart& d) {
            EXPECT_EQ(d.SendDlgItemMessage(kQuickStartRecentCombo, CB_GETCOUNT), 2);
            EXPECT_EQ(d.SendDlgItemMessage(kQuickStartRecentCombo, CB_GETCURSEL), 0);
            Press(d, c.button);
        }};
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.button;
        // Delivers what is still queued for the main window once the dialog has closed; counting
        // before this could miss the command.
        talvotest::pumpMessages();
        ASSERT_EQ(main.got.size(), 1u) << c.button;
        EXPECT_EQ(main.got[0].message, c.message);
        EXPECT_EQ(main.got[0].wParam, c.wParam);
        EXPECT_EQ(main.got[0].text, c.text);
    }
}

// The open, recent and new buttons show their picture in their middle and nothing else: their
// word, clipped beside a picture at the left, read as "Ope", "ece" and "New". Help's picture fits
// its button.
TEST_F(QuickStartTest, TheBigButtonsShowTheirPictureAlone) {
    const struct {
        int button;
        UINT bitmap;
    } buttons[] = {{kQuickStartOpen, 16047}, {kQuickStartOpenRecent, 16048}, {kQuickStartNew, 16049}};
    SteppedQuickStart dlg;
    dlg.steps = {[&](SteppedQuickStart& d) {
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.button);
            HWND button = ::GetDlgItem(d.m_hWnd, b.button);
            ASSERT_NE(button, nullptr);
            ::UpdateWindow(button);
            // The expected picture is loaded from the resources, so the check follows the bitmap
            // itself and not colours written down here.
            HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(b.bitmap));
            ASSERT_NE(bitmap, nullptr);
            BITMAP bm{};
            GetObjectW(bitmap, sizeof bm, &bm);
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bitmap);
            RECT rc;
            ::GetClientRect(button, &rc);
            // The offset that centres the picture: a button 60 wide with a bitmap 32 wide gives
            // left = 14, so button pixel x = 20 is bitmap pixel 6.
            const int left = (rc.right - bm.bmWidth) / 2, top = (rc.bottom - bm.bmHeight) / 2;
            // The reference for the bare face is taken five pixels in at mid-height, which relies
            // on the picture not reaching that far left.
            const COLORREF face = DisplayGetPixel(button, 5, rc.bottom / 2);
            int picture = 0, matching = 0, stray = 0;
            // The margin of five pixels keeps the button's frame out of the stray count.
            for (int y = 5; y < rc.bottom - 5; ++y)
                for (int x = 5; x < rc.right - 5; ++x) {
                    const int bx = x - left, by = y - top;
                    const bool inside = bx >= 0 && bx < bm.bmWidth && by >= 0 && by < bm.bmHeight;
                    const COLORREF shown = DisplayGetPixel(button, x, y);
                    // Outside the picture any colour but the face is stray. Inside it, bitmap
                    // pixels of RGB(192, 192, 192) are skipped as background and count neither
                    // way.
                    if (!inside) {
                        stray += shown != face;
                    } else if (const COLORREF drawn = GetPixel(dc, bx, by); drawn != RGB(192, 192, 192)) {
                        ++picture;
                        matching += shown == drawn;
                    }
                }
            // GDI wants the bitmap out of the DC before it is deleted, hence this order.
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(bitmap);
            // Guards the next check, which would hold trivially with 0 picture pixels.
            EXPECT_GT(picture, 20);
            // Nine tenths in whole numbers: of 100 picture pixels at least 90 must match.
            EXPECT_GE(matching * 10, picture * 9) << "the picture in the button's middle";
            EXPECT_EQ(stray, 0) << "nothing but the picture on the face";
        }
        // Help's picture sits beside its word inside the button's frame, which stays whole.
        HWND help = ::GetDlgItem(d.m_hWnd, kQuickStartHelp);
        ASSERT_NE(help, nullptr);
        RECT rc;
        ::GetClientRect(help, &rc);
        // Each edge is compared with its own pixel three from the right. A picture or word painted
        // over the frame would break the run of one colour.
        for (int x = 1; x < rc.right - 1; ++x) {
            EXPECT_EQ(DisplayGetPixel(help, x, 0), DisplayGetPixel(help, rc.right - 3, 0)) << "top edge at " << x;
            EXPECT_EQ(DisplayGetPixel(help, x, rc.bottom - 1), DisplayGetPixel(help, rc.right - 3, rc.bottom - 1))
                << "bottom edge at " << x;
        }
        d.EndDialog(IDCANCEL);
    }};
    dlg.DoModal();
}

TEST_F(QuickStartTest, WithoutRecentFilesNothingRecentOpensAndTheBoxIsReadBack) {
    SteppedQuickStart dlg;
    dlg.m_showAtStartUp = TRUE;
    // The clicks are two steps so that the box can take its click before Open closes the dialog.
    dlg.steps = {
        [&](SteppedQuickStart& d) {
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d.m_hWnd, kQuickStartOpenRecent)));
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d.m_hWnd, kQuickStartRecentCombo)));
            EXPECT_EQ(d.SendDlgItemMessage(kQuickStartShowCheck, BM_GETCHECK), BST_CHECKED);
            Press(d, kQuickStartShowCheck);
        },
        [&](SteppedQuickStart& d) { Press(d, kQuickStartOpen); },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The box started checked and was clicked once, so the member must have changed from TRUE by
    // the time DoModal returned.
    EXPECT_FALSE(dlg.m_showAtStartUp);
}

}  // namespace
