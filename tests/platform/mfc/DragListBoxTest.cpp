// The drag list box class: a drag moves a row's text and data before the row it is dropped on,
// the insertion line follows the pointer between rows (drawn in the box) and goes with the drop,
// and a drop onto the row itself or the one below, or Escape, changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/DragListBox.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

using talvotest::pumpMessages;

// Builds a real parent window and list box and drives them with simulated mouse and key input, so
// the box gets its drag through ordinary messages. Each test starts with rows a to e.
class DragListBoxTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Drag list panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 300,
                                    nullptr, nullptr));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, RECT{20, 20, 200, 220}, &parent, 5));
        const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e"};
        // Data 100 to 104 ties each row to its starting index, so a move that left the data behind
        // would show.
        for (int i = 0; i < 5; ++i) list.SetItemData(list.AddString(names[i]), DWORD_PTR(100 + i));
        pumpMessages();
    }
    void TearDown() override {
        // The child goes before its parent, and both before the fixture's base is torn down.
        list.DestroyWindow();
        parent.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // The item rectangle is in client coordinates while the simulated mouse takes screen ones,
    // hence the conversion. The point is at the row's middle height.
    POINT Row(int row) {
        RECT rc;
        list.SendMessage(LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rc));
        POINT pt = {rc.left + 20, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &pt);
        return pt;
    }
    // Stays in client coordinates, which LineAt needs for the box's own device context.
    int RowTop(int row) {
        RECT rc;
        list.SendMessage(LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rc));
        return rc.top;
    }
    // Gives a letter and the starting index per row: "b1c2a0" means that a, with its own data, now
    // stands third.
    std::string Rows() {
        std::string out;
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            list.GetText(i, text);
            out += char(text[0]);
            out += std::to_string(list.GetItemData(i) - 100);
        }
        return out;
    }
    bool LineAt(int y) {
        HDC dc = ::GetDC(list.m_hWnd);
        const COLORREF c = ::GetPixel(dc, 60, y);
        ::ReleaseDC(list.m_hWnd, dc);
        // Only the three colour bytes are compared; the top byte is masked off on both sides.
        return (c & 0xFFFFFF) == (GetSysColor(COLOR_WINDOWTEXT) & 0xFFFFFF);
    }
    // Messages are pumped after each input, so the box has handled it before the next. The
    // insertion row and line are read while the button is down, because the drop clears them. With
    // Escape, the button is still released afterwards, and that must not drop the row.
    void Drag(int from, int to, bool escape = false) {
        const POINT a = Row(from), b = Row(to);
        DisplayMouseDown(MouseButton::Left, a.x, a.y);
        pumpMessages();
        DisplayMouseMove(b.x, b.y);
        pumpMessages();
        moving = list.GetInsertRow();
        lineDuringDrag = LineAt(RowTop(to));
        if (escape) {
            DisplayKeyDown(VK_ESCAPE);
            DisplayKeyUp(VK_ESCAPE);
            pumpMessages();
        }
        DisplayMouseUp(MouseButton::Left, b.x, b.y);
        pumpMessages();
    }

    CWnd parent;
    CDragListBox list;
    // Differs from -1, the value for no insertion row, so a drag that never ran can't pass for
    // one.
    int moving = -2;
    bool lineDuringDrag = false;
};

TEST_F(DragListBoxTest, ADropMovesTheRowBeforeTheRowUnderThePointer) {
    Drag(0, 3);
    EXPECT_EQ(moving, 3);
    EXPECT_TRUE(lineDuringDrag) << "no insertion line at the top of row 3";
    EXPECT_EQ(Rows(), "b1c2a0d3e4");
    // Taking out row 0 moves the rows below it up by one, so "before row 3" ends at index 2, and
    // the selection follows.
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.GetInsertRow(), -1);
    EXPECT_FALSE(LineAt(RowTop(3)));
    // Upwards: row 4 before row 1.
    Drag(4, 1);
    EXPECT_EQ(Rows(), "b1e4c2a0d3");
}

TEST_F(DragListBoxTest, DropsOntoItselfOrTheNextRowAndEscapeChangeNothing) {
    // Row 2 already stands before row 3, so neither of the first two drops has anything to move.
    // Dragging 0 to 4 would change the order, so there the Escape is what prevents it.
    const struct {
        int from, to;
        bool escape;
    } steps[] = {{2, 2, false}, {2, 3, false}, {0, 4, true}};
    // All steps share one list, so a change made by an earlier step would also fail the later
    // ones.
    for (const auto& s : steps) {
        Drag(s.from, s.to, s.escape);
        EXPECT_EQ(Rows(), "a0b1c2d3e4") << s.from << " to " << s.to;
        EXPECT_EQ(list.GetInsertRow(), -1);
    }
}

}  // namespace
