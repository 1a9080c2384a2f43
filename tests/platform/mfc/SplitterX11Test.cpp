// A 2 x 2 splitter on a real X server (scripts/xvfb-test), its bars dragged with the mouse by
// xdotool: the bar's edge lands at the pointer, and neither pane beside it goes below its minimum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Input.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/X11Probe.h"

namespace {

// The grid is built through RUNTIME_CLASS, so the pane must be dynamically creatable. CView leaves
// OnDraw pure virtual, hence the empty body: only the pane's size matters to the test.
class GridPane : public CView {
    DECLARE_DYNCREATE(GridPane)
public:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(GridPane, CView)

class GridFrame : public CFrameWnd {
public:
    CSplitterWnd split;
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* ctx) override {
        if (!split.CreateStatic(this, 2, 2)) return FALSE;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                if (!split.CreateView(r, c, RUNTIME_CLASS(GridPane), SIZE{200, 150}, ctx)) return FALSE;
        // The second argument is the wanted size and the third the minimum. The minimums 40, 60,
        // 30 and 50 return in the expected sizes of the steps below, so the two places must change
        // together.
        split.SetColumnInfo(0, 200, 40);
        split.SetColumnInfo(1, 100, 60);
        split.SetRowInfo(0, 150, 30);
        split.SetRowInfo(1, 100, 50);
        return TRUE;
    }
    // CFrameWnd's version deletes the object. This frame lives on the stack of the test, so the
    // override must stay empty.
    void PostNcDestroy() override {}
};

class SplitterX11 : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        std::string skip;
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        TALVO_REQUIRE_TOOL(access("/usr/bin/xdotool", X_OK) == 0, "xdotool is not installed");
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp has skipped, so the probe may still be null
        // here.
        if (probe) talvotest::StopX11(probe);
        FrameworkTest::TearDown();
    }
    bool Drive(const std::vector<std::string>& args, const std::function<bool()>& done) {
        return talvotest::DriveXdotool(probe, args, done);
    }
    XDisplay* probe = nullptr;
};

TEST_F(SplitterX11, ADraggedBarLandsAtThePointerAndKeepsEachPanesMinimum) {
    GridFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Grid", WS_OVERLAPPEDWINDOW, RECT{60, 60, 660, 520}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    frame.UpdateWindow();
    const unsigned long xid = DisplayX11Window(frame.m_hWnd);
    ASSERT_NE(xid, 0u);
    // The mouse input comes from outside the process, so the window has to be viewable on the
    // server before the first drag.
    ASSERT_TRUE(talvotest::PumpUntilX(probe, [&] { return talvotest::XIsViewable(probe, xid); }));
    RECT client;
    frame.split.GetClientRect(&client);
    const int bar = frame.split.m_cxSplitter, rowBar = frame.split.m_cySplitter;

    struct Step {
        const char* what;
        bool column;     // a column bar (else the row bar)
        int to;          // where the pointer goes, in the splitter's coordinates
        // The steps build on each other, as each drag starts where the last one left the bar. The
        // second finds it at 240, aims at 5 and stops at the left minimum of 40. On the far side
        // the limit is the client width less the bar and the right pane's 60.
        int wantBefore;  // the size of the pane before the bar then
    } steps[] = {
        {"the column bar 40 pixels right", true, 240, 240},
        {"the column bar past the left pane's minimum", true, 5, 40},
        {"the column bar past the right pane's minimum", true, client.right - 5, client.right - bar - 60},
        {"the row bar 25 pixels down", false, 175, 175},
        {"the row bar past the lower pane's minimum", false, client.bottom - 2, client.bottom - rowBar - 50},
    };
    for (const Step& s : steps) {
        int col0 = 0, row0 = 0, min = 0;
        frame.split.GetColumnInfo(0, col0, min);
        frame.split.GetRowInfo(0, row0, min);
        // Grabbed in the middle of the bar, half way along the first pane.
        POINT from = s.column ? POINT{col0 + bar / 2, row0 / 2} : POINT{col0 / 2, row0 + rowBar / 2};
        // The pointer keeps its other coordinate, so the drag runs along one axis only.
        POINT to = s.column ? POINT{s.to, from.y} : POINT{from.x, s.to};
        // xdotool's mousemove takes screen coordinates, while the steps are given in the
        // splitter's own.
        frame.split.ClientToScreen(&from);
        frame.split.ClientToScreen(&to);
        // A stop half way gives the drag a position between its start and its end.
        const POINT half = {(from.x + to.x) / 2, (from.y + to.y) / 2};
        int got = -1;
        const bool ok = Drive({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
                               "mousemove", std::to_string(half.x), std::to_string(half.y), "mousemove",
                               std::to_string(to.x), std::to_string(to.y), "mouseup", "1"},
                              [&] {
                                  int cur = 0, m = 0;
                                  if (s.column) frame.split.GetColumnInfo(0, cur, m);
                                  else frame.split.GetRowInfo(0, cur, m);
                                  got = cur;
                                  // A released capture means the drag is over, so a size that
                                  // merely passes through the range on the way does not count. One
                                  // pixel of difference is accepted.
                                  return ::GetCapture() == nullptr && cur >= s.wantBefore - 1 && cur <= s.wantBefore + 1;
                              });
        EXPECT_TRUE(ok) << s.what << ": the pane before the bar is " << got << ", not " << s.wantBefore;
        // The pane after the bar starts just past it.
        CWnd* after = frame.split.GetPane(s.column ? 0 : 1, s.column ? 1 : 0);
        ASSERT_NE(after, nullptr);
        RECT ar;
        after->GetWindowRect(&ar);
        frame.split.ScreenToClient(&ar);
        // Compared with the size just read rather than with wantBefore, so the one-pixel allowance
        // above does not loosen this check: the next pane must start exactly one bar's width
        // further on.
        EXPECT_EQ(s.column ? ar.left : ar.top, got + (s.column ? bar : rowBar)) << s.what;
    }
    frame.DestroyWindow();
}

}  // namespace
