// The views' splitter on a real X server (scripts/xvfb-test), its bars dragged by xdotool: the
// column bar lands at the pointer within a pixel and stops where the pane beside it would go below
// its minimum; the bar below row 0, which the views keep fixed, does not move.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Input.h"
#include "tests/support/RequireTool.h"
#include "tests/support/X11Probe.h"
#include "tests/ui/framework/DockTestSupport.h"
#include "ui/framework/bars/SplitterWndEx.h"

namespace {

class ExPane : public CView {
    DECLARE_DYNCREATE(ExPane)
public:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(ExPane, CView)

class ExFrame : public CFrameWnd {
public:
    uitest::DockColors colours;
    CSplitterWndEx split{nullptr, nullptr, TRUE, colours};
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* ctx) override {
        if (!split.CreateStatic(this, 2, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL)) return FALSE;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                if (!split.CreateView(r, c, RUNTIME_CLASS(ExPane), SIZE{220, 120}, ctx)) return FALSE;
        split.SetColumnInfo(0, 220, 40);
        split.SetColumnInfo(1, 100, 60);
        split.SetRowInfo(0, 120, 30);
        split.SetRowInfo(1, 100, 50);
        return TRUE;
    }
    void PostNcDestroy() override {}
};

class SplitterExX11 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        TALVO_REQUIRE_TOOL(access("/usr/bin/xdotool", X_OK) == 0, "xdotool is not installed");
    }
    void TearDown() override {
        if (probe) talvotest::StopX11(probe);
    }
    XDisplay* probe = nullptr;
};

TEST_F(SplitterExX11, TheColumnBarFollowsThePointerAndTheFixedRowBarStays) {
    ExFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"Grid", WS_OVERLAPPEDWINDOW, RECT{60, 60, 660, 520}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    frame.UpdateWindow();
    const unsigned long xid = DisplayX11Window(frame.m_hWnd);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(talvotest::PumpUntilX(probe, [&] { return talvotest::XIsViewable(probe, xid); }));
    CRect inside;
    frame.split.GetInsideRect(inside);
    const int bar = frame.split.m_cxSplitter;
    auto drag = [&](POINT from, POINT to, const std::function<bool()>& done) {
        frame.split.ClientToScreen(&from);
        frame.split.ClientToScreen(&to);
        const POINT half = {(from.x + to.x) / 2, (from.y + to.y) / 2};
        return talvotest::DriveXdotool(probe,
                                       {"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
                                        "mousemove", std::to_string(half.x), std::to_string(half.y), "mousemove",
                                        std::to_string(to.x), std::to_string(to.y), "mouseup", "1"},
                                       done);
    };
    struct Step {
        const char* what;
        int to;    // where the pointer goes along x, in the splitter's coordinates
        int want;  // where the left pane then ends
    } steps[] = {
        {"40 pixels right", int(inside.left) + 260, int(inside.left) + 260},
        {"past the right pane's minimum", int(inside.right) - 5, int(inside.right) - bar - 60},
        {"back left", int(inside.left) + 150, int(inside.left) + 150},
    };
    const int y = inside.top + 120 + bar + 40;  // in row 1, where the bar takes the mouse
    for (const Step& s : steps) {
        int cur = 0, min = 0;
        frame.split.GetColumnInfo(0, cur, min);
        int got = -1;
        const bool ok = drag(POINT{inside.left + cur + bar / 2, y}, POINT{s.to, y}, [&] {
            int c = 0, m = 0;
            frame.split.GetColumnInfo(0, c, m);
            got = inside.left + c;
            return ::GetCapture() == nullptr && got >= s.want - 1 && got <= s.want + 1;
        });
        EXPECT_TRUE(ok) << s.what << ": the left pane ends at " << got << ", not " << s.want;
    }
    // The bar below row 0 is the views' own: a drag on it moves nothing.
    int row0 = 0, min = 0;
    const bool released = drag(POINT{inside.left + 60, inside.top + 120 + bar / 2}, POINT{inside.left + 60, inside.top + 200},
                               [&] { return ::GetCapture() == nullptr; });
    EXPECT_TRUE(released);
    frame.split.GetRowInfo(0, row0, min);
    EXPECT_EQ(row0, 120);
    frame.DestroyWindow();
}

}  // namespace
