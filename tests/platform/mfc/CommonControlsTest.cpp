// The common-control wrappers send their controls' messages: values set through them come back
// from the controls, and data exchange reads a slider.
#include <gtest/gtest.h>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/DataExchange.h"
#include "tests/platform/mfc/FrameworkFixture.h"

using talvotest::FrameworkTest;

namespace {

class CommonControlsTest : public FrameworkTest {};

TEST_F(CommonControlsTest, WrappersDriveTheirControls) {
    // Every control below is created as a child of this one window and told apart by the ids 10 to
    // 14, which is also how the data exchange finds the slider.
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    RECT rc = {10, 10, 210, 40};

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE, rc, &parent, 10));
    // The range has to be in place before the position, because the clamp works against the
    // current range: 70 is above 50, so 50 is stored.
    slider.SetRange(-10, 50);
    slider.SetPos(70);  // clamped by the control
    EXPECT_EQ(slider.GetRangeMin(), -10);
    EXPECT_EQ(slider.GetRangeMax(), 50);
    EXPECT_EQ(slider.GetPos(), 50);
    int value = 0;
    // TRUE is the saving direction, control to variable, so value picks up the clamped 50. FALSE
    // further down goes the other way and moves the slider to 3.
    CDataExchange save(&parent, TRUE);
    DDX_Slider(&save, 10, value);
    EXPECT_EQ(value, 50);
    value = 3;
    CDataExchange load(&parent, FALSE);
    DDX_Slider(&load, 10, value);
    EXPECT_EQ(slider.GetPos(), 3);

    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE, rc, &parent, 11));
    spin.SetRange(0, 1000);
    spin.SetPos(250);
    // Both start at -1, a value the spin button never gets, so a GetRange that wrote nothing would
    // fail the checks.
    int lo = -1, hi = -1;
    spin.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1000);
    EXPECT_EQ(spin.GetPos(), 250);

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, rc, &parent, 12));
    progress.SetRange32(0, 200);
    progress.SetStep(30);
    // Two steps of 30 from the start position 0 give 60, well short of the upper end 200.
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 60);
    progress.GetRange(lo, hi);
    EXPECT_EQ(hi, 200);

    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, RECT{10, 50, 300, 200}, &parent, 13));
    EXPECT_EQ(tabs.InsertItem(0, u"Mixer"), 0);
    EXPECT_EQ(tabs.InsertItem(1, u"Tracks"), 1);
    tabs.SetCurSel(1);
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.GetCurSel(), 1);

    CStatusBarCtrl status;
    ASSERT_TRUE(status.Create(WS_VISIBLE | WS_CHILD, RECT{0, 0, 0, 0}, &parent, 14));
    // These are right edges, not widths: the first part ends at x 100 and -1 stretches the last
    // one to the window's edge.
    int widths[] = {100, -1};
    EXPECT_TRUE(status.SetParts(2, widths));
    EXPECT_TRUE(status.SetText(u"Ready", 0, 0));
    EXPECT_EQ(status.GetText(0), CString(u"Ready"));

    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&parent));
    EXPECT_TRUE(tips.AddTool(&slider, u"Volume"));
    // Here the tool is a rectangle of the parent with id 5, not a whole window, so removing the
    // slider's tool must leave this one counted.
    EXPECT_TRUE(tips.AddTool(&parent, u"Area", &rc, 5));
    EXPECT_EQ(tips.GetToolCount(), 2);
    tips.DelTool(&slider);
    EXPECT_EQ(tips.GetToolCount(), 1);

    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 2, 2));
    CBitmap strip;
    ASSERT_TRUE(strip.CreateBitmap(32, 16, 1, 32, nullptr));
    // The 32 pixel wide strip is cut into two images of 16, and Add returns the index of the
    // first, 0.
    EXPECT_EQ(images.Add(&strip, static_cast<CBitmap*>(nullptr)), 0);
    EXPECT_EQ(images.GetImageCount(), 2);
    tabs.SetImageList(&images);
    EXPECT_EQ(tabs.GetImageList(), &images);

    tips.DestroyWindow();
    parent.DestroyWindow();
}

}  // namespace
