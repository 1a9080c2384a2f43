/*
 * Exercises edit fields, drop-down selectors and the cell grid on a test host that records what
 * they report as named events such as "click" or "menu". Keys go to the host as messages and reach
 * the focused control, while clicks are scripted through the display and need a pump to arrive.
 * Tests clear the event list before the step they measure, so counts belong to that step. The
 * fixture runs on a virtual clock, which moves when a test advances it.
 */
#include <gtest/gtest.h>

#include "tests/support/VirtualClock.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWEdit.h"

namespace {

using nwtest::Host;
using nwtest::Pump;

class FieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.Make());
    }
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        Pump();
        // The clock setting outlasts the fixture, so real time has to be restored for the tests
        // that follow.
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    // Hands back the pointer with its concrete type, so a test can create, place and keep a
    // control in one statement.
    template <class T>
    T* Add(T* c, POINT at = POINT{20, 20}) {
        c->MoveTo(at, FALSE);
        host.AddControl(c, TRUE, FALSE);
        return c;
    }
    void Press(int x, int y, bool release) {
        const POINT p = host.Screen(x, y);
        // Keeps two presses at nearly the same spot from being taken for a double click.
        TalvoClockAdvance(2000);
        DisplayMouseDown(MouseButton::Left, p.x, p.y);
        Pump();
        // Without the release the button stays down, which lets the caller look at the state
        // between press and release and then let go itself.
        if (release) {
            DisplayMouseUp(MouseButton::Left, p.x, p.y);
            Pump();
        }
    }
    // Declared before the host and therefore destroyed after it.
    nwtest::Skins skins;
    Host host;
};

TEST_F(FieldTest, EditControlsReportReturnAndF2AndIgnoreStepKeys) {
    auto* e = Add(new CNWBitmapEditControl(&host, 16021, 4));
    e->SetValue(0.25, FALSE);
    host.SetFocusControl(e, TRUE);
    struct Case {
        UINT vk;
        int clicks;
    } cases[] = {{VK_RETURN, 1}, {VK_F2, 1}, {VK_OEM_PLUS, 0}, {VK_SUBTRACT, 0}, {VK_OEM_4, 0},
                 {VK_OEM_6, 0},  {VK_LEFT, 0}, {VK_DOWN, 0}, {VK_APPS, 0},   {'Q', 0}};
    for (const Case& c : cases) {
        host.events.clear();
        host.SendMessage(WM_KEYDOWN, c.vk);
        EXPECT_EQ(host.Count("click"), c.clicks) << c.vk;
        EXPECT_EQ(e->GetValue(), 0.25) << c.vk;
    }
    // A disabled field must report nothing at all, so the whole event list is checked and not just
    // the clicks.
    e->Enable(FALSE);
    host.events.clear();
    host.SendMessage(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(host.events.empty());
    // A long field shows no tool tip.
    CNWEditControlLong longField(&host);
    longField.SetName(u"Notes");
    // Starts with text in it, so an empty result proves that the call cleared the string.
    CString tip = u"x";
    longField.GetTooltipText(&tip);
    EXPECT_TRUE(tip.IsEmpty());
}

// A selector's tip joins its name and value: a name holding "%s" takes the value there (the
// bank picker's "Bank: %s"), one ending in a space leads into it, any other takes the separator.
TEST_F(FieldTest, TheTipJoinsTheNameAndTheValue) {
    // The table also covers the empty sides: with no value, "Bank: %s" loses its trailing space
    // and "Volume" its separator, and with no name the value stands alone.
    auto* d = Add(new CNWDropDownCtrl(&host, 10));
    struct {
        const char16_t *name, *value, *tip;
    } cases[] = {
        {u"Bank: %s", u"(none)", u"Bank: (none)"}, {u"Bank: %s", u"", u"Bank:"},
        {u"Patch: ", u"12", u"Patch: 12"},         {u"Volume", u"-6.0", u"Volume = -6.0"},
        {u"Volume", u"", u"Volume"},               {u"", u"C", u"C"},
    };
    for (const auto& c : cases) {
        d->SetName(c.name);
        d->SetValueText(c.value);
        CString tip;
        d->GetTooltipText(&tip);
        EXPECT_TRUE(tip == CString(c.tip)) << "case " << (&c - cases);
    }
}

TEST_F(FieldTest, BitmapEditDrawsTheFaceAcrossItsWidth) {
    // The field face (256 x 20) stretched to 300 with caps of 10: no column is left unpainted.
    auto* e = Add(new CNWBitmapEditControl(&host, 16021, 10), POINT{0, 0});
    e->SetSize(SIZE{300, 20}, FALSE);
    // Magenta marks what was not painted: it must be gone from columns 0 to 299 and still be there
    // at 300, the first one past the control.
    nwtest::Canvas canvas(320, 24, RGB(255, 0, 255));
    e->Draw(&canvas.dc);
    for (int x = 0; x < 300; ++x) ASSERT_NE(canvas.At(x, 10), RGB(255, 0, 255)) << x;
    EXPECT_EQ(canvas.At(300, 10), RGB(255, 0, 255));
}

TEST_F(FieldTest, DropDownOpensOnTheConfiguredEdgeAndArea) {
    struct Case {
        BOOL openOnRelease, arrowOnly, textClicks;
        int x;  // client x of the click; the control spans 20..80 with the arrow area from 68
        // Menus are counted twice, with the button still down and after the release. In the second
        // row the menu opens on the press, and the count staying at 1 shows that the release does
        // not open another.
        int menusAfterPress, menus, clicks;
    } cases[] = {
        {TRUE, FALSE, FALSE, 30, 0, 1, 0},
        {FALSE, FALSE, FALSE, 30, 1, 1, 0},
        {TRUE, TRUE, FALSE, 30, 0, 0, 0},
        {TRUE, TRUE, FALSE, 72, 0, 1, 0},
        {TRUE, FALSE, TRUE, 30, 0, 0, 1},
        {TRUE, FALSE, TRUE, 72, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // Every case gets a fresh control, so no option set for one row leaks into the next.
        auto* d = Add(new CNWDropDownCtrl(&host, 8));
        d->SetSize(SIZE{60, 16}, FALSE);
        // Confirms the layout the table relies on: the control ends at 80 and its last 12 pixels
        // are the arrow, so x 30 is text and x 72 is arrow.
        EXPECT_EQ(d->ArrowArea().right - d->ArrowArea().left, 12);
        d->SetOpenOnRelease(c.openOnRelease);
        d->SetArrowAreaOnly(c.arrowOnly);
        d->SetTextAreaClicks(c.textClicks);
        host.events.clear();
        Press(c.x, 25, false);
        EXPECT_EQ(host.Count("menu"), c.menusAfterPress) << c.x;
        const POINT p = host.Screen(c.x, 25);
        DisplayMouseUp(MouseButton::Left, p.x, p.y);
        Pump();
        EXPECT_EQ(host.Count("menu"), c.menus) << c.openOnRelease << c.arrowOnly << c.textClicks << c.x;
        EXPECT_EQ(host.Count("click"), c.clicks) << c.openOnRelease << c.arrowOnly << c.textClicks << c.x;
        // Removing a control leaves its deletion to the caller. It has to go before the next
        // round, which adds another at the same spot.
        host.RemoveControl(d);
        delete d;
    }
}

// A step key reports the end of the range it points to, then the value falls back to the middle:
// for 2 to 6, VK_OEM_6 reports 6 and leaves (2 + 6) / 2 = 4.
TEST_F(FieldTest, DropDownStepKeysReportOneShotValuesAndFallBackToTheMiddle) {
    auto* d = Add(new CNWBitmapDropDownCtrl(&host, 16022, 0, 0, 0));
    host.SetFocusControl(d, TRUE);
    struct Case {
        double minimum, maximum;
        UINT vk;
        double reported, idle;
    } cases[] = {{0.0, 1.0, VK_OEM_PLUS, 1.0, 0.5}, {0.0, 1.0, VK_OEM_MINUS, 0.0, 0.5},
                 {2.0, 6.0, VK_OEM_6, 6.0, 4.0},    {-3.0, 1.0, VK_OEM_4, -3.0, -1.0}};
    for (const Case& c : cases) {
        d->SetRange(c.minimum, c.maximum);
        // Lies outside all the ranges, so a key that reports nothing cannot pass on the value left
        // from the case before.
        host.lastValue = -99.0;
        host.SendMessage(WM_KEYDOWN, c.vk);
        EXPECT_EQ(host.lastValue, c.reported) << c.vk;
        EXPECT_EQ(d->GetValue(), c.idle) << c.vk;
    }
    host.events.clear();
    host.SendMessage(WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(host.Count("menu"), 1);
    d->Enable(FALSE);
    host.SendMessage(WM_KEYDOWN, VK_RETURN);
    host.SendMessage(WM_KEYDOWN, VK_OEM_PLUS);
    // The events were not cleared after disabling, so a count still at 1 means that the second
    // Return opened nothing.
    EXPECT_EQ(host.Count("menu"), 1);
}

TEST_F(FieldTest, GridSizeIsCheckedBeforeAnyCellIsDropped) {
    CNWMultiEditControl grid(&host);
    ASSERT_EQ(grid.SetGridSize(3, 4), S_OK);
    grid.SetCellText(1, 2, u"keep");
    struct Case {
        int rows, columns;
        HRESULT hr;
    } refused[] = {{1001, 10, E_INVALIDARG}, {10, 101, E_INVALIDARG}, {-1, 2, E_INVALIDARG}};
    // The sizes lie just past the limits of 1000 rows and 100 columns, or below zero. A refused
    // call must leave both the old size and the cell texts as they were.
    for (const Case& c : refused) {
        EXPECT_EQ(grid.SetGridSize(c.rows, c.columns), c.hr);
        EXPECT_EQ(grid.GetRowCount(), 3);
        EXPECT_EQ(grid.GetColumnCount(), 4);
        ASSERT_NE(grid.GetCell(1, 2), nullptr);
        EXPECT_EQ(grid.GetCell(1, 2)->text, CString(u"keep"));
    }
    // Zero sizes would divide hit testing and thumb dragging by zero: refused.
    EXPECT_FALSE(grid.SetRowHeight(0));
    EXPECT_FALSE(grid.SetColumnWidth(0));
    EXPECT_EQ(grid.GetRowHeight(), 14);
    EXPECT_EQ(grid.GetColumnWidth(), 20);
    // Rows count from 0, so row 3 is the first one past a grid of three; such a cell is returned
    // as null.
    EXPECT_EQ(grid.GetCell(3, 0), nullptr);
    // The limits themselves are allowed. A resize that succeeds starts with blank cells, so the
    // text kept through the refusals is gone afterwards.
    ASSERT_EQ(grid.SetGridSize(1000, 100), S_OK);
    EXPECT_EQ(grid.GetCell(999, 99)->value, 0.0);
    EXPECT_TRUE(grid.GetCell(1, 2)->text.IsEmpty());
}

TEST_F(FieldTest, GridBarsScrollingAndClicks) {
    auto* grid = Add(new CNWMultiEditControl(&host), POINT{0, 0});
    grid->SetSize(SIZE{100, 70}, FALSE);
    // Five columns of 20 and five rows of 14 fill the 100 x 70 view exactly, so no bar is needed;
    // a sixth column makes the total 120 and brings in the horizontal one.
    grid->SetGridSize(5, 5);
    EXPECT_FALSE(grid->HorizontalBarShown());
    EXPECT_FALSE(grid->VerticalBarShown());
    grid->SetGridSize(5, 6);
    EXPECT_TRUE(grid->HorizontalBarShown());
    EXPECT_FALSE(grid->VerticalBarShown());
    grid->ScrollTo(500, 0);
    EXPECT_EQ(grid->GetScrollX(), 20);  // total 120 - view 100
    grid->ScrollTo(-5, 0);
    EXPECT_EQ(grid->GetScrollX(), 0);
    // A click on a cell makes it current; a click on the thumb does not.
    Press(45, 20, true);
    // The click at (45, 20) falls in column 45 / 20 = 2 and row 20 / 14 = 1, both rounded down.
    EXPECT_EQ(grid->GetCurrentRow(), 1);
    EXPECT_EQ(grid->GetCurrentColumn(), 2);
    const RECT thumb = grid->HorizontalThumb();
    Press(thumb.left + 2, thumb.top + 2, true);
    // The click on the thumb does more than leave the cell alone: it clears the current one, which
    // reads as -1.
    EXPECT_EQ(grid->GetCurrentRow(), -1);
    // Dragging the thumb scrolls; the cell rectangles follow.
    const POINT p = host.Screen(thumb.left + 2, thumb.top + 2);
    // Press cannot be used here because the move has to come between button down and button up, so
    // its clock step is repeated by hand.
    TalvoClockAdvance(2000);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x + 10, p.y);
    Pump();
    DisplayMouseUp(MouseButton::Left, p.x + 10, p.y);
    Pump();
    // Thumb travel is scaled by total over view width: 10 * 120 / 100 = 12.
    EXPECT_EQ(grid->GetScrollX(), 10 * 20 * 6 / 100);
    RECT cell;
    EXPECT_TRUE(grid->GetCellRect(&cell, 0, 1));
    // Column 1 starts at 20 in the content and shows at 8 once 12 are scrolled away.
    EXPECT_EQ(cell.left, 20 - 12);
    EXPECT_EQ(cell.bottom - cell.top, 14 - 10) << "the bar takes its height from the cell";
    // Values mirror the control's own: notify, current cell, the site fills the text.
    host.events.clear();
    grid->SetCellValue(2, 3, 0.5, TRUE);
    // A notifying change is bracketed like one made by hand, with exactly one value between begin
    // and end.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin:10", "value:10", "end:10"}));
    EXPECT_EQ(grid->GetCurrentRow(), 2);
    EXPECT_EQ(grid->GetCurrentColumn(), 3);
    grid->SetCellValue(9, 9, 0.5, TRUE);  // outside the grid: nothing
    EXPECT_EQ(host.events.size(), 3u);
}

}  // namespace
