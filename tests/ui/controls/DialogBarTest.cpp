/*
 * Sends mouse, notification and paint requests straight to a dialog bar holding two coloured
 * patches, then checks which patch heard what and which pixels came out. The fixture creates the
 * bar inside a frame window and adds the patches in bar client coordinates. Mouse positions in the
 * tests use the same coordinates, so x 10 hits the first patch (2 to 30), x 50 the second (40 to
 * 70) and x 100 neither. Teardown takes the controls out while the bar still has its window.
 */
#include <gtest/gtest.h>

#include "platform/mfc/FrameWnd.h"
#include "platform/user/CommCtrl.h"
#include "tests/support/GdiTextLog.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWDialogBar.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

using nwtest::Pump;

// A patch that counts what reaches it.
class Probe : public CNWControl {
public:
    Probe(CNWControlSite* site, RECT r, COLORREF c) : CNWControl(site), colour(c) { m_rect = r; }
    void Draw(CDC* dc) override { dc->FillSolidRect(&m_rect, colour); }
    void OnLButtonDown(UINT f, const POINT* p) override {
        // Each override counts first and then forwards to the base handler, so the control's own
        // press and hover handling stays under test.
        ++downs;
        CNWControl::OnLButtonDown(f, p);
    }
    void OnLButtonUp(UINT f, const POINT* p) override {
        ++ups;
        CNWControl::OnLButtonUp(f, p);
    }
    void OnMouseEnter() override {
        ++enters;
        CNWControl::OnMouseEnter();
    }
    void OnMouseLeave() override {
        ++leaves;
        CNWControl::OnMouseLeave();
    }
    COLORREF colour;
    int downs = 0, ups = 0, enters = 0, leaves = 0;
};

class DialogBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        frame = new CFrameWnd;  // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}));
        talvotest::DlgTemplate t;
        t.header(WS_POPUP, 0, 200, 20, u"Bar");
        ASSERT_TRUE(bar.CreateIndirect(frame, t.b.data(), static_cast<DWORD>(t.b.size()), WS_VISIBLE | CBRS_TOP,
                                       AFX_IDW_DIALOGBAR));
        frame->ShowWindow(SW_SHOW);
        a = new Probe(&bar, RECT{2, 2, 30, 20}, RGB(200, 0, 0));
        b = new Probe(&bar, RECT{40, 2, 70, 20}, RGB(0, 0, 200));
        a->SetName(u"Pan");
        a->SetValueText(u"L 10");
        // Asked for before either patch is added; the tool tip test later expects two tools, one
        // for each patch.
        bar.GetToolTip();
        bar.AddControl(a, TRUE, FALSE);
        bar.AddControl(b, TRUE, FALSE);
    }
    void TearDown() override {
        bar.RemoveAllControls();
        // The frame object goes away with its window, so the pointer must not be used after this
        // call.
        frame->DestroyWindow();
        Pump();
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
    CFrameWnd* frame = nullptr;
    CNWDialogBar bar;
    Probe* a = nullptr;
    Probe* b = nullptr;
};

TEST_F(DialogBarTest, PressCapturesAndTheReleaseGoesToTheSameControl) {
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 10));  // empty area
    EXPECT_FALSE(bar.HasCapture());
    EXPECT_NE(CWnd::GetCapture(), &bar);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    EXPECT_TRUE(bar.HasCapture());
    EXPECT_EQ(CWnd::GetCapture(), &bar);
    EXPECT_EQ(a->downs, 1);
    // The point lies outside both patches, so a hit test could not find the first one; the release
    // reaches it only because the press tied the gesture to it.
    bar.SendMessage(WM_LBUTTONUP, 0, At(-50, 200));  // outside the bar
    EXPECT_EQ(a->ups, 1);
    EXPECT_EQ(b->ups, 0);
    EXPECT_FALSE(bar.HasCapture());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(DialogBarTest, HidingMidGestureReleasesTheCapture) {
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    ASSERT_EQ(CWnd::GetCapture(), &bar);
    // No button release follows, so hiding the bar has to end the gesture by itself: capture,
    // pressed state and edit depth must all be back at rest.
    bar.ShowWindow(SW_HIDE);
    Pump();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_FALSE(a->IsPressed());
    EXPECT_EQ(a->GetEditDepth(), 0);
}

TEST_F(DialogBarTest, HoverMovesBetweenControlsAndLeavesWithThePointer) {
    bar.SendMessage(WM_MOUSEMOVE, 0, At(10, 10));
    // One move crosses straight from the first patch to the second, so this single message must
    // produce both the leave and the enter.
    bar.SendMessage(WM_MOUSEMOVE, 0, At(50, 10));
    EXPECT_EQ(a->enters, 1);
    EXPECT_EQ(a->leaves, 1);
    EXPECT_EQ(b->enters, 1);
    bar.SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(b->leaves, 1);
    EXPECT_EQ(bar.GetHoverControl(), nullptr);
}

TEST_F(DialogBarTest, ToolTipTextsComeFromTheControls) {
    // The text request a tool tip would send, built by hand; idFrom selects the control whose name
    // and value make the text.
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    info.hdr.idFrom = static_cast<UINT_PTR>(a->GetId());
    info.hdr.hwndFrom = bar.GetToolTipObject()->GetSafeHwnd();
    EXPECT_TRUE(bar.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(CString(info.lpszText), CString(u"Pan = L 10"));
    // The request must be reported as handled for this id too, and must leave the tool count at
    // two.
    info.hdr.idFrom = 999;
    EXPECT_TRUE(bar.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(bar.GetToolTipObject()->GetToolCount(), 2);
}

TEST_F(DialogBarTest, TheTargetGetsOnlyTheFinishedPicture) {
    auto* label = new CNWLabelButton(&bar, FALSE);
    label->MoveTo(POINT{80, 2}, FALSE);
    label->SetSize(SIZE{60, 18}, FALSE);
    label->SetName(u"Mute");
    CNWControlColors colors;
    // Starts from the label's current colours, so the fields not set below keep their values.
    label->GetColors(&colors);
    // NWS_NAME is a bit position, not a mask, hence the shift.
    colors.style |= 1u << NWS_NAME;
    colors.background = RGB(255, 255, 255);
    colors.text = RGB(0, 0, 0);
    colors.mask = 0x40 | 0x1 | 0x8;
    label->SetColors(&colors);
    bar.AddControl(label, TRUE, FALSE);
    nwtest::Canvas canvas(200, 30);
    auto log = std::make_shared<GdiTextLog>();
    // The log hangs on the target DC alone, so text drawn into another DC leaves no record here.
    ASSERT_TRUE(GdiSetTextLog(canvas.dc.GetSafeHdc(), log));
    bar.DoPaint(&canvas.dc);
    // The name was drawn, but into the picture behind: the target DC drew no text of its own.
    EXPECT_TRUE(log->records.empty()) << log->records.size() << " texts drawn straight onto the target";
    // Black text on white: a pixel counts as ink when its red part is below 128. The loops cover
    // the label's own area, 80 to 140 across and 2 to 20 down.
    int ink = 0;
    for (int y = 2; y < 20; ++y)
        for (int x = 80; x < 140; ++x)
            if (GetRValue(canvas.At(x, y)) < 128) ++ink;
    EXPECT_GT(ink, 10) << "the name shows in the picture";
    EXPECT_EQ(canvas.At(10, 10), RGB(200, 0, 0));
}

TEST_F(DialogBarTest, PaintsEveryControlOffScreen) {
    nwtest::Canvas canvas(200, 30);
    bar.DoPaint(&canvas.dc);
    EXPECT_EQ(canvas.At(10, 10), RGB(200, 0, 0));
    EXPECT_EQ(canvas.At(50, 10), RGB(0, 0, 200));
    // Neither patch covers x 100, so the bar's own background must show there.
    EXPECT_EQ(canvas.At(100, 10), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
