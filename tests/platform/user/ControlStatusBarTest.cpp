/*
 * Exercises the status bar in three areas: its place along the panel's edge, the parts and texts
 * it stores, and the grip that resizes the panel. Answers to sent messages are checked at once,
 * while drawn text and mouse input need a pump first. The helpers convert the bar's rectangle to
 * panel coordinates and read a part's text together with the raw answer, which packs the length in
 * the low word and the drawing style in the high word.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Surface.h"
#include "platform/user/CommCtrl.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlStatusBarTest : public CommonControlFixture {
protected:
    // The bar is not created through the fixture's make, so its handle is put in the window list
    // here. A null handle stays out of the list and is returned for the caller to check.
    HWND status(DWORD style = 0) {
        HWND s = CreateStatusWindow(static_cast<LONG>(WS_CHILD | WS_VISIBLE | style), u"Ready", panel, 20);
        if (s) m_windows.push_back(s);
        return s;
    }
    RECT inPanel(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        // The null source means screen coordinates, and the count of 2 converts the rectangle as
        // its two corner points.
        MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    static std::u16string textOf(HWND s, int part, LRESULT* result = nullptr) {
        // SB_GETTEXT is not told the buffer's size, so a text read through this helper must stay
        // under 64 characters, terminator included.
        WCHAR buffer[64] = {};
        LRESULT r = SendMessageW(s, SB_GETTEXT, part, reinterpret_cast<LPARAM>(buffer));
        if (result) *result = r;
        return buffer;
    }
};

TEST_F(ControlStatusBarTest, SitsAlongTheParentsBottom) {
    HWND s = status();
    ASSERT_NE(s, nullptr);
    RECT client, r = inPanel(s);
    GetClientRect(panel, &client);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);
    int height = r.bottom - r.top;
    EXPECT_GE(height, 18);
    EXPECT_LE(height, 26);
    // The parent's size is forwarded; the bar follows it.
    SetWindowPos(panel, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(panel, &client);
    // The message carries zeros for the size: the bar has to measure its parent itself.
    SendMessageW(s, WM_SIZE, 0, 0);
    r = inPanel(s);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);
    EXPECT_EQ(r.bottom - r.top, height);
    // A taller minimum counts from the next size.
    SendMessageW(s, SB_SETMINHEIGHT, 40, 0);
    SendMessageW(s, WM_SIZE, 0, 0);
    // More than 40, because the minimum leaves out the borders, which are added to it.
    EXPECT_GT(inPanel(s).bottom - inPanel(s).top, 40);
    HWND top = status(CCS_TOP);
    EXPECT_EQ(inPanel(top).top, 0);
}

TEST_F(ControlStatusBarTest, PartsTextsAndSimpleMode) {
    HWND s = status();
    LRESULT r;
    EXPECT_EQ(textOf(s, 0, &r), u"Ready");  // the creation text is the first part's
    EXPECT_EQ(r, MAKELONG(5, 0));
    // Each entry is the right edge of a part; -1 stretches the last part to the end of the bar.
    INT edges[] = {100, 200, -1};
    EXPECT_TRUE(SendMessageW(s, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    // The count alone must cause the refusal, as the array behind it holds three entries.
    EXPECT_FALSE(SendMessageW(s, SB_SETPARTS, 300, reinterpret_cast<LPARAM>(edges)));
    INT back[3] = {};
    EXPECT_EQ(SendMessageW(s, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(back)), 3);
    EXPECT_EQ(back[1], 200);
    // The low byte of wParam is the part's index and the drawing style is combined above it, so
    // one value carries both.
    EXPECT_TRUE(SendMessageW(s, SB_SETTEXT, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>(u"Bar 12")));
    EXPECT_TRUE(SendMessageW(s, SB_SETTEXT, 2, reinterpret_cast<LPARAM>(u"left\tmiddle\tright")));
    EXPECT_FALSE(SendMessageW(s, SB_SETTEXT, 3, reinterpret_cast<LPARAM>(u"nowhere")));
    EXPECT_EQ(textOf(s, 1, &r), u"Bar 12");
    EXPECT_EQ(r, MAKELONG(6, SBT_POPOUT));
    // The tabs count towards the length: 4 + 1 + 6 + 1 + 5 = 17.
    EXPECT_EQ(SendMessageW(s, SB_GETTEXTLENGTH, 2, 0), MAKELONG(17, 0));
    WCHAR window[16] = {};
    SendMessageW(s, SB_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Playing"));
    GetWindowTextW(s, window, 16);
    EXPECT_EQ(std::u16string(window), u"Playing");
    RECT part;
    ASSERT_TRUE(SendMessageW(s, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)));
    INT borders[3] = {};
    SendMessageW(s, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    // A part begins at the previous part's edge, here 100, plus the gap between parts, and ends
    // exactly at its own edge.
    EXPECT_EQ(part.left, 100 + borders[2]);
    EXPECT_EQ(part.right, 200);
    EXPECT_EQ(part.top, borders[1]);
    EXPECT_FALSE(SendMessageW(s, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&part)));
    pump();
    auto log = DisplayTextLog(s);
    EXPECT_TRUE(log->contains(u"Bar 12"));
    EXPECT_TRUE(log->contains(u"middle"));  // tabs split the text, and are not drawn
    EXPECT_FALSE(log->contains(u"\t"));

    // Simple mode shows its own text across the bar; the parts keep theirs.
    clearAll();
    SendMessageW(s, SB_SIMPLE, TRUE, 0);
    EXPECT_TRUE(SendMessageW(s, SB_ISSIMPLE, 0, 0));
    EXPECT_EQ(codes(), std::vector<UINT>{static_cast<UINT>(SBN_SIMPLEMODECHANGE)});
    SendMessageW(s, SB_SETTEXT, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u"Saving project"));
    // The log still holds what the parts drew earlier. Without this, the check that "Bar 12" is
    // absent would find the old record.
    log->clear();
    pump();
    EXPECT_TRUE(log->contains(u"Saving project"));
    EXPECT_FALSE(log->contains(u"Bar 12"));
    SendMessageW(s, SB_SIMPLE, FALSE, 0);
    EXPECT_EQ(textOf(s, 1), u"Bar 12");
}

TEST_F(ControlStatusBarTest, GripSizesTheTopLevelWindow) {
    HWND s = status(SBARS_SIZEGRIP);
    RECT c;
    GetClientRect(s, &c);
    POINT grip = screen(s, c.right - 3, c.bottom - 3);
    EXPECT_EQ(SendMessageW(s, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y)), HTBOTTOMRIGHT);
    POINT middle = screen(s, c.right / 2, c.bottom / 2);
    EXPECT_EQ(SendMessageW(s, WM_NCHITTEST, 0, MAKELPARAM(middle.x, middle.y)), HTCLIENT);
    // The last part stops where the grip begins.
    RECT part;
    SendMessageW(s, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    // With no parts set, part 0 would otherwise reach the right end of the bar.
    EXPECT_LT(part.right, c.right);
    RECT before;
    GetWindowRect(panel, &before);
    DisplayMouseDown(MouseButton::Left, grip.x, grip.y);
    pump();
    DisplayMouseMove(grip.x + 50, grip.y + 30);
    pump();
    DisplayMouseUp(MouseButton::Left, grip.x + 50, grip.y + 30);
    pump();
    RECT after;
    GetWindowRect(panel, &after);
    // The bar is only a child, yet it is the panel that grows, by exactly the distance the mouse
    // moved.
    EXPECT_EQ(after.right - after.left, before.right - before.left + 50);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 30);
    EXPECT_EQ(GetCapture(), nullptr);
    // The grip is drawn: shaded lines in the corner.
    pump();
    bool shaded = false;
    for (int d = 1; d < 14 && !shaded; ++d) {
        POINT pt = {c.right - d, c.bottom - 1};
        MapWindowPoints(s, panel, &pt, 1);
        shaded = DisplayGetPixel(panel, pt.x, pt.y) == GetSysColor(COLOR_BTNSHADOW);
    }
    EXPECT_TRUE(shaded);
}

}  // namespace
