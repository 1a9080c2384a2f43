// Static splitters: panes laid out by their ideal sizes, the last taking the rest, dragging a
// bar, and a frame finding its view in the splitter's first pane.
#include <gtest/gtest.h>

#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

class PaneView : public CView {
    DECLARE_DYNCREATE(PaneView)
public:
    int initial = 0;
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override { ++initial; }
};
IMPLEMENT_DYNCREATE(PaneView, CView)

class SplitFrame : public CFrameWnd {
public:
    CSplitterWnd split;
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* ctx) override {
        return split.CreateStatic(this, 1, 2) && split.CreateView(0, 0, RUNTIME_CLASS(PaneView), SIZE{120, 100}, ctx) &&
               split.CreateView(0, 1, RUNTIME_CLASS(PaneView), SIZE{50, 100}, ctx);
    }
    void PostNcDestroy() override {}
};

class SplitterWndTest : public talvotest::FrameworkTest {};

TEST_F(SplitterWndTest, PanesShareTheWidthAndFollowTheBar) {
    SplitFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Split", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    auto* left = static_cast<PaneView*>(frame.split.GetPane(0, 0));
    auto* right = static_cast<PaneView*>(frame.split.GetPane(0, 1));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(right->GetDlgCtrlID(), AFX_IDW_PANE_FIRST + 1);
    EXPECT_EQ(frame.GetActiveView(), left);
    EXPECT_EQ(left->initial, 1);
    EXPECT_EQ(right->initial, 1);

    RECT client;
    frame.split.GetClientRect(&client);
    int cur, min;
    frame.split.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 120);
    frame.split.GetColumnInfo(1, cur, min);
    EXPECT_EQ(cur, client.right - 120 - frame.split.m_cxSplitter);

    // Dragging the bar 30 pixels to the right.
    LPARAM from = MAKELPARAM(123, 50), to = MAKELPARAM(153, 50);
    frame.split.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, from);
    frame.split.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, to);
    frame.split.SendMessage(WM_LBUTTONUP, 0, to);
    frame.split.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 153);
    RECT rr;
    right->GetWindowRect(&rr);
    frame.split.ScreenToClient(&rr);
    EXPECT_EQ(rr.left, 153 + frame.split.m_cxSplitter);
    EXPECT_EQ(rr.right, client.right);
    frame.DestroyWindow();
}

// A click on a pane gives it the keyboard, also when it is the frame's active view already and
// the keyboard went elsewhere meanwhile.
TEST_F(SplitterWndTest, AClickOnAPaneGivesItTheKeyboardEvenWhenItIsActiveAlready) {
    SplitFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Split", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    auto* left = static_cast<PaneView*>(frame.split.GetPane(0, 0));
    auto* right = static_cast<PaneView*>(frame.split.GetPane(0, 1));
    ASSERT_TRUE(left && right);
    auto clickIn = [](CWnd* pane) {
        RECT r;
        pane->GetWindowRect(&r);
        return DisplayClick(MouseButton::Left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    ASSERT_TRUE(clickIn(right));
    EXPECT_EQ(frame.GetActiveView(), right);
    EXPECT_EQ(::GetFocus(), right->m_hWnd);
    ASSERT_TRUE(clickIn(left));
    EXPECT_EQ(frame.GetActiveView(), left);
    EXPECT_EQ(::GetFocus(), left->m_hWnd);
    // The keyboard moves on without a change of the active view (as into a window docked there).
    right->SetFocus();
    ASSERT_EQ(frame.GetActiveView(), left);
    ASSERT_TRUE(clickIn(left));
    EXPECT_EQ(frame.GetActiveView(), left);
    EXPECT_EQ(::GetFocus(), left->m_hWnd);
    frame.DestroyWindow();
}

}  // namespace
