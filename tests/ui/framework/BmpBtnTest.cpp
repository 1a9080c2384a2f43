/*
 * Drives a real button window with injected mouse input and a virtual clock, then checks which
 * image it shows and which notification codes reach the host window. Mouse input and clock steps
 * take effect once Pump has run the message queue, so the tests pump after them and before they
 * look at the button. The fixture's host collects the codes in order. Each test builds its own
 * image lists, and a successful Create passes the list on to the button.
 */
#include "ui/framework/BmpBtn.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/win/Time.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace {

using uitest::Pump;

// Image i is an 8 x 8 square of colour kColours[i].
const COLORREF kColours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0), RGB(0, 200, 200),
                             RGB(200, 0, 200)};

// The caller gets a heap list and must either give it to a button or delete it. n may not exceed
// the six entries of kColours.
CImageList* MakeImages(int n) {
    auto* list = new CImageList;
    list->Create(8, 8, ILC_COLOR32, n, 1);
    for (int i = 0; i < n; ++i) {
        CBitmap bmp;
        bmp.CreateBitmap(8, 8, 1, 32, nullptr);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap* old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, 8, 8, kColours[i]);
        // The bitmap has to leave the DC before Add, because an image list cannot take a bitmap
        // that is still selected.
        dc.SelectObject(old);
        list->Add(&bmp, static_cast<CBitmap*>(nullptr));
    }
    return list;
}


class BmpBtnTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    }
    void TearDown() override {
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    POINT Centre(CWnd& w) {
        CRect rc;
        w.GetWindowRect(&rc);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // Same number as the control id given to every button below.
    uitest::NotifyHost host{31};
};

// 8 x 8, the size of one image, so a pixel inside the button is a pixel of the current image.
const RECT kRect{20, 20, 28, 28};

TEST_F(BmpBtnTest, RefusesFewerThanFourImages) {
    CBmpBtn button;
    CImageList* three = MakeImages(3);
    EXPECT_FALSE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, three));
    EXPECT_FALSE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, nullptr));
    // Both Create calls failed, so the list still belongs to the test.
    delete three;
}

TEST_F(BmpBtnTest, CheckedAndBlinkImagesFollowTheImageCount) {
    struct Case {
        // With four images the checked state borrows the pressed image 2 and the blink phase shows
        // none (-1). A fifth image serves both states, and a sixth gives blinking its own.
        int n, checked, blink;
    } cases[] = {{4, 2, -1}, {5, 4, 4}, {6, 4, 5}};
    for (const Case& c : cases) {
        CBmpBtn button;
        button.SetBlink(TRUE);
        ASSERT_TRUE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, MakeImages(c.n)));
        button.SetCheck(TRUE);
        EXPECT_EQ(button.CurrentImage(), c.checked) << c.n;
        button.UpdateWindow();
        EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 3, 3), kColours[c.checked]) << c.n;
        button.SetCheck(FALSE);
        EXPECT_EQ(button.CurrentImage(), 0) << c.n;
        TalvoClockAdvance(333);
        Pump();
        EXPECT_EQ(button.CurrentImage(), c.blink) << c.n;
        // Disabling wins over the blink phase: image 3 shows whatever phase was reached.
        button.EnableWindow(FALSE);
        EXPECT_EQ(button.CurrentImage(), 3) << c.n;
        TalvoClockAdvance(333);
        Pump();
        button.EnableWindow(TRUE);
        EXPECT_EQ(button.CurrentImage(), 0) << c.n;  // blinking starts again from the plain phase
    }
}

TEST_F(BmpBtnTest, PressPostsPushedThenReleaseClicksAndHoverLightsTheHotImage) {
    CBmpBtn button;
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, MakeImages(4)));
    const POINT pt = Centre(button);
    DisplayMouseMove(pt.x, pt.y);
    Pump();
    EXPECT_TRUE(button.IsHot());
    EXPECT_EQ(button.CurrentImage(), 1);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_EQ(button.CurrentImage(), 2);
    // Code 2 goes out at the press; BN_CLICKED follows only at the release.
    EXPECT_EQ(host.codes, std::vector<UINT>{2u});
    DisplayMouseUp(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_EQ(host.codes, (std::vector<UINT>{2u, BN_CLICKED}));
    DisplayMouseMove(pt.x + 100, pt.y + 100);
    // The hot state is expected to drop once a little time has passed after the pointer left.
    TalvoClockAdvance(10);
    Pump();
    EXPECT_FALSE(button.IsHot());
    EXPECT_EQ(button.CurrentImage(), 0);
}

TEST_F(BmpBtnTest, AutoRepeatPostsClickedAndPushedAtEachStep) {
    CBmpBtn button;
    button.SetAutoRepeat(TRUE);
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, MakeImages(4)));
    const POINT pt = Centre(button);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    TalvoClockAdvance(500);
    Pump();
    DisplayMouseUp(MouseButton::Left, pt.x, pt.y);
    Pump();
    // The press sends the first pair and the 500 ms step the second. The release adds nothing,
    // unlike that of a plain button.
    EXPECT_EQ(host.codes, (std::vector<UINT>{BN_CLICKED, 2u, BN_CLICKED, 2u}));
}

TEST_F(BmpBtnTest, SetImageListHandsBackTheOldListUnlessDeleted) {
    CBmpBtn button;
    CImageList* first = MakeImages(4);
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, kRect, &host, 31, first));
    // A null list changes nothing, even with TRUE: the next call still gets the first list back.
    EXPECT_EQ(button.SetImageList(nullptr, TRUE), nullptr);
    CImageList* old = button.SetImageList(MakeImages(5), FALSE);
    EXPECT_EQ(old, first);
    delete old;
    EXPECT_EQ(button.SetImageList(MakeImages(6), TRUE), nullptr);
}

}  // namespace
