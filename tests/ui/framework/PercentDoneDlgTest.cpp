// The progress dialog: the percent and bar position from done and total, closing on a total of
// 0, Cancel, the two-coloured bar, the embedded layout over the status area, and a pump that
// leaves the owner's other messages to the main loop.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/dialogs/PercentDoneDlg.h"

namespace {

// CFrameWnd deletes itself in PostNcDestroy. This frame is a member of the fixture and not on the
// heap, so the override must do nothing.
struct OwnerFrame : CFrameWnd {
    void PostNcDestroy() override {}
};

class PercentDoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.Create(nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 600, 400}));
        ASSERT_TRUE(status.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 370, 600, 390), &owner, 1));
    }
    void TearDown() override {
        // The dialog goes before the owner's window, because it was given pointers to both status
        // and owner.
        dialog.reset();
        if (owner.m_hWnd) owner.DestroyWindow();
    }
    CPercentDoneDlg& Open(BOOL cancelAllowed, BOOL embedded) {
        // The returned reference holds until the next Open or TearDown. On a second call the new
        // dialog is built before the assignment destroys the old one.
        dialog = std::make_unique<CPercentDoneDlg>(CString(u"Export"), CString(u"Writing"), cancelAllowed, &status,
                                                   embedded, &owner);
        EXPECT_TRUE(::IsWindow(dialog->m_hWnd));
        return *dialog;
    }
    int BarWidth() {
        CRect rc;
        dialog->GetDlgItem(kPercentDoneBar)->GetClientRect(&rc);
        return rc.Width();
    }
    COLORREF BarPixel(int x) {
        CWnd* bar = dialog->GetDlgItem(kPercentDoneBar);
        // Invalidate and UpdateWindow force a paint at once, so the pixel shows the present
        // progress and not an earlier paint.
        bar->Invalidate();
        bar->UpdateWindow();
        HDC dc = ::GetDC(bar->m_hWnd);
        COLORREF c = GetPixel(dc, x, 1);
        ::ReleaseDC(bar->m_hWnd, dc);
        return c;
    }

    uitest::ResourceLibrary resources;
    OwnerFrame owner;
    CWnd status;
    std::unique_ptr<CPercentDoneDlg> dialog;
};

TEST_F(PercentDoneTest, ProgressGivesPercentAndBarAndATotalOfZeroCloses) {
    CPercentDoneDlg& d = Open(TRUE, FALSE);
    const int width = BarWidth();
    ASSERT_GT(width, 0);
    struct Case {
        ULONGLONG done, total;
        // The position is the done share of the bar's width, rounded down: 1 of 4 in a bar of 201
        // pixels gives 50. Amounts above the total stop at the full width.
        int percent, position;
    } cases[] = {
        {1, 4, 25, width / 4},
        {3, 4, 75, width * 3 / 4},
        {9, 4, 100, width},  // more than the total shows 100 %
        {0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        // FALSE means that the user has not cancelled, so the work may go on.
        EXPECT_FALSE(d.SetProgress(c.done, c.total));
        EXPECT_EQ(d.GetPercent(), c.percent);
        EXPECT_EQ(d.GetBarPosition(), c.position);
    }
    // Half done puts the position mid-bar, so column 0 lies in the filled part and the last column
    // in the rest.
    d.SetProgress(1, 2);
    EXPECT_EQ(Utf16ToUtf8(d.GetBarText().GetString()), "Writing 50%");
    // Filled left of the position, the colours swapped right of it.
    EXPECT_EQ(BarPixel(0), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(BarPixel(width - 1), GetSysColor(COLOR_CAPTIONTEXT));

    // Closing on a total of 0 is not a cancel, so the result is FALSE here too. Only the window
    // goes; the object still belongs to the fixture, which is why d can be called again.
    EXPECT_FALSE(d.SetProgress(5, 0));
    EXPECT_FALSE(::IsWindow(d.m_hWnd));
    EXPECT_FALSE(d.SetProgress(1, 2));  // gone: nothing more to show
}

TEST_F(PercentDoneTest, CancelIsReportedOnlyWhereAllowed) {
    for (BOOL allowed : {TRUE, FALSE}) {
        SCOPED_TRACE(allowed);
        CPercentDoneDlg& d = Open(allowed, FALSE);
        EXPECT_EQ(d.GetDlgItem(IDCANCEL)->IsWindowVisible(), allowed);
        // The command is posted even where the button is hidden, and it waits in the queue until
        // SetProgress pumps.
        d.PostMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(d.SetProgress(1, 2), allowed);  // the pump delivers the click
        // The window closes in both cases; only the returned value tells an allowed cancel from
        // one that was not.
        EXPECT_FALSE(::IsWindow(d.m_hWnd));
    }
}

TEST_F(PercentDoneTest, ThePumpLeavesTheOwnersMessagesToTheMainLoop) {
    CPercentDoneDlg& d = Open(TRUE, FALSE);
    owner.PostMessage(WM_CLOSE);
    // The owner's WM_CLOSE is already queued while this call pumps. Dispatching it would destroy
    // the owner in the middle of the work.
    EXPECT_FALSE(d.SetProgress(1, 2));
    EXPECT_TRUE(::IsWindow(owner.m_hWnd));  // the close waits for the main loop
    EXPECT_TRUE(::IsWindow(d.m_hWnd));
    MSG m;
    // Finding the message shows that it was left in the queue and not swallowed; PM_REMOVE then
    // takes it out.
    EXPECT_TRUE(::PeekMessageW(&m, owner.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(PercentDoneTest, EmbeddedItLiesOverTheStatusArea) {
    CPercentDoneDlg& d = Open(TRUE, TRUE);
    EXPECT_FALSE(d.GetStyle() & WS_CAPTION);
    CRect p, g, box, button, bar;
    owner.GetWindowRect(&p);
    status.GetWindowRect(&g);
    d.GetWindowRect(&box);
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME), ex = GetSystemMetrics(SM_CXEDGE);
    EXPECT_EQ(box.left, p.left + fx);
    // With a status area 20 high, frames of 4 and an edge of 2, the top is 32 above the owner's
    // bottom and the height is 28. The dialog thus ends 4 pixels, one frame, above that bottom.
    EXPECT_EQ(box.top, p.bottom - g.Height() - 2 * (ex + fy));
    EXPECT_EQ(box.Width(), p.Width() - 2 * fx);
    EXPECT_EQ(box.Height(), g.Height() + 2 * ex + fy);
    d.GetDlgItem(IDCANCEL)->GetWindowRect(&button);
    d.GetDlgItem(kPercentDoneBar)->GetWindowRect(&bar);
    d.ScreenToClient(&button);
    d.ScreenToClient(&bar);
    EXPECT_EQ(button.TopLeft(), CPoint(0, 0));
    EXPECT_EQ(button.Height(), g.Height() + ex);
    EXPECT_EQ(bar.left, button.Width() + 6);
    EXPECT_EQ(bar.Width(), p.Width() - fx - (button.Width() + 6));
    d.SetProgress(1, 2);
    // Without a caption to carry it, the title stands in front of the bar's text.
    EXPECT_EQ(Utf16ToUtf8(d.GetBarText().GetString()), "Export - Writing 50%");
}

}  // namespace
