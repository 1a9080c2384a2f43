/*
 * Builds small 4-bit bitmaps in memory, registers them as RT_BITMAP resources and checks how
 * CSysColorBitmapButton loads, recolours, replaces and draws them. Module() does the registering
 * once, on its first call. The fixture makes that module the resource handle for the length of a
 * test, so the ids given to LoadBitmaps are looked up there, and puts the former handle back
 * afterwards.
 */
#include "ui/framework/SysColorBitmapButton.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

using uitest::PixelOf;

void Put32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& b, WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

// A bottom-up 4-bit 4 x 2 bitmap: the top row shows black, dark grey, light grey and white, the
// bottom row the table entry 4 (given as 0xRRGGBB) four times.
std::vector<BYTE> FaceBitmap(DWORD own) {
    std::vector<BYTE> b;
    // A BITMAPINFOHEADER field by field: size 40, width 4, height 2, one plane, 4 bits per pixel.
    // The six zero DWORDs fill it up to 40 bytes; a colour count of zero stands for the full table
    // of 16.
    Put32(b, 40);
    Put32(b, 4);
    Put32(b, 2);
    Put16(b, 1);
    Put16(b, 4);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // Put32 writes the low byte first, so 0xRRGGBB lands as blue, green, red, reserved, the order
    // of an RGBQUAD. The entries after own are zero.
    const DWORD table[16] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, own};
    for (DWORD c : table) Put32(b, c);
    // The bottom row comes first. Four pixels take 2 bytes, padded to 4; the high nibble is the
    // left pixel, so 0x01, 0x23 below reads 0, 1, 2, 3.
    for (BYTE v : {0x44, 0x44, 0, 0}) b.push_back(v);
    for (BYTE v : {0x01, 0x23, 0, 0}) b.push_back(v);
    return b;
}

constexpr UINT kUp = 401, kDown = 402, kFocus = 403, kDisabled = 404, kDamaged = 405, kMissing = 499;

HINSTANCE Module() {
    static HINSTANCE module = [] {
        HINSTANCE m = ResourceModuleHandle(u"talvo-test-button-faces");
        const DWORD colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
        const UINT ids[] = {kUp, kDown, kFocus, kDisabled};
        for (int i = 0; i < 4; ++i) {
            std::vector<BYTE> b = FaceBitmap(colours[i]);
            ResourceRegisterData(m, RT_BITMAP, MAKEINTRESOURCEW(ids[i]), b.data(), static_cast<DWORD>(b.size()));
        }
        std::vector<BYTE> b = FaceBitmap(0);
        // Cut short: 40 header + 64 table + 8 pixel bytes make 112, and 109 are registered, so the
        // top row loses its last three bytes.
        ResourceRegisterData(m, RT_BITMAP, MAKEINTRESOURCEW(kDamaged), b.data(), static_cast<DWORD>(b.size() - 3));
        return m;
    }();
    return module;
}

class SysColorBitmapButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = AfxGetResourceHandle();
        AfxSetResourceHandle(Module());
    }
    void TearDown() override { AfxSetResourceHandle(saved_); }
    // One bit for each loaded face: 1 up, 2 down, 4 focus, 8 disabled.
    static int Faces(CSysColorBitmapButton& b) {
        return (b.m_bitmap.GetSafeHandle() ? 1 : 0) | (b.m_bitmapSel.GetSafeHandle() ? 2 : 0) |
               (b.m_bitmapFocus.GetSafeHandle() ? 4 : 0) | (b.m_bitmapDisabled.GetSafeHandle() ? 8 : 0);
    }
    HINSTANCE saved_ = nullptr;
};

TEST_F(SysColorBitmapButtonTest, GreysBecomeTheButtonColoursAndOtherColoursStay) {
    CSysColorBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(kUp, 0, 0, 0));
    EXPECT_EQ(Faces(button), 1);
    EXPECT_EQ(PixelOf(button.m_bitmap, 0, 0), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(PixelOf(button.m_bitmap, 1, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelOf(button.m_bitmap, 2, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelOf(button.m_bitmap, 3, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelOf(button.m_bitmap, 0, 1), RGB(255, 0, 0));
}

TEST_F(SysColorBitmapButtonTest, LoadResults) {
    // Without an up face nothing is kept. Another face that fails makes the result FALSE, but the
    // rest still load: a missing down face leaves 1 + 4 + 8 = 13. An id of 0 asks for no face and
    // is no failure.
    struct Case {
        UINT up, down, focus, disabled;
        BOOL result;
        int faces;
    } cases[] = {
        {kUp, kDown, kFocus, kDisabled, TRUE, 15},
        {kMissing, kDown, kFocus, kDisabled, FALSE, 0},
        {kDamaged, kDown, 0, 0, FALSE, 0},
        {kUp, kMissing, kFocus, kDisabled, FALSE, 13},
        {kUp, kDown, kDamaged, 0, FALSE, 3},
        {kUp, 0, 0, kDisabled, TRUE, 9},
    };
    for (const Case& c : cases) {
        CSysColorBitmapButton button;
        EXPECT_EQ(button.LoadBitmaps(c.up, c.down, c.focus, c.disabled), c.result) << c.up << " " << c.down;
        EXPECT_EQ(Faces(button), c.faces) << c.up << " " << c.down;
    }
}

TEST_F(SysColorBitmapButtonTest, LoadingAgainDeletesTheFirstSet) {
    CSysColorBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(kUp, kDown, 0, 0));
    // Kept as raw handles because the failing load empties the members; GetObjectType gives 0 for
    // a handle that no longer names an object.
    HGDIOBJ first = button.m_bitmap.GetSafeHandle();
    HGDIOBJ firstDown = button.m_bitmapSel.GetSafeHandle();
    EXPECT_FALSE(button.LoadBitmaps(kMissing, kDown, 0, 0));
    EXPECT_EQ(Faces(button), 0);
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(GetObjectType(firstDown), 0u);
    ASSERT_TRUE(button.LoadBitmaps(kDown, 0, 0, 0));
    EXPECT_EQ(PixelOf(button.m_bitmap, 0, 1), RGB(0, 255, 0));
}

TEST_F(SysColorBitmapButtonTest, PressedButtonShowsTheDownFace) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Faces", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CSysColorBitmapButton button;
    ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 30, 30}, &parent, 7));
    ASSERT_TRUE(button.LoadBitmaps(kUp, kDown, 0, 0));
    button.SizeToContent();
    CRect rc;
    button.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 4);
    EXPECT_EQ(rc.Height(), 2);
    button.Invalidate();
    button.UpdateWindow();
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 0, 1), RGB(255, 0, 0));
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 3, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Sets the pressed state without the mouse. No Invalidate follows, so the repaint has to come
    // from the state change itself.
    button.SendMessage(BM_SETSTATE, TRUE);
    button.UpdateWindow();
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 0, 1), RGB(0, 255, 0));
    button.DestroyWindow();
    parent.DestroyWindow();
}

}  // namespace
