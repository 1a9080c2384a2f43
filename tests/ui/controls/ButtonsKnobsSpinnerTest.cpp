/*
 * Drives buttons, a knob and a spinner with simulated mouse and action input in a host window,
 * then checks their values, the notifications the host logged and the pixels they drew. The
 * fixture prepares skins, a virtual clock and the window; a test adds a control, makes a gesture
 * and reads the result back. Loops that count events clear the host's log at each pass, so a count
 * belongs to one gesture. Pictures are checked by drawing into a memory canvas or by reading the
 * display. The multi-state button tests use a grid bitmap whose colours encode column and row, so
 * one pixel tells which cell was copied.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/VirtualClock.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWKnob.h"
#include "ui/controls/NWSpinner.h"

namespace {

using nwtest::Host;
using nwtest::Pump;

constexpr UINT kUp = 1031, kDown = 1032, kSpinnerFace = 1033, kKnobStrip = 1034, kCellGrid = 1035, kMissing = 9999;

class WidgetTest : public ::testing::Test {
protected:
    // Input state and clock are set before the window exists, so nothing left by an earlier test
    // reaches it. A failed ASSERT here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.Make());
    }
    // Controls leave the site while the window still exists. The pump after DestroyWindow drains
    // what is still queued, and the clock goes back to real time only after that.
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    template <class T>
    T* Add(T* c, POINT at = POINT{20, 20}) {
        // The default corner of 20, 20 is why the gestures below press at client point 25, 25:
        // that is 5 pixels inside the control.
        c->MoveTo(at, FALSE);
        host.AddControl(c, TRUE, FALSE);
        return c;
    }
    void Click(POINT client, POINT release) {
        // Two seconds pass before the press, more than the standard double-click time of 500 ms,
        // so clicking the same spot in the next pass of a loop is not taken as a double click.
        TalvoClockAdvance(2000);
        const POINT a = host.Screen(client.x, client.y), b = host.Screen(release.x, release.y);
        DisplayMouseDown(MouseButton::Left, a.x, a.y);
        // Pumping after each input lets the control handle the press before the pointer moves. The
        // move is delivered before the release, so the control has seen the release point by the
        // time the button goes up.
        Pump();
        DisplayMouseMove(b.x, b.y);
        Pump();
        DisplayMouseUp(MouseButton::Left, b.x, b.y);
        Pump();
    }
    void SelfUpdating(CNWControl* c, bool on) {
        CNWControlColors colors;
        c->GetColors(&colors);
        // NWS_SELFUPDATE is a bit number, hence the shifts. Switching on sets that one bit;
        // switching off clears it together with the next higher bit.
        colors.style = on ? colors.style | (1u << NWS_SELFUPDATE) : colors.style & ~(3u << NWS_SELFUPDATE);
        colors.mask = 0x8000;
        c->SetColors(&colors);
    }
    // Declared before host so that it is built first and destroyed last: the skins stay available
    // for as long as the window and its site exist.
    nwtest::Skins skins;
    Host host;
};

TEST_F(WidgetTest, ToggleGesturesInBothModes) {
    struct Case {
        BOOL releaseMode;
        bool selfUpdating;
        POINT release;  // client point of the button-up (the press is at 25, 25)
        double value;
        int clicks;
    } cases[] = {
        {FALSE, true, {25, 25}, 1.0, 1},   // flips on button-down
        {FALSE, false, {25, 25}, 0.0, 1},  // only reports: the owner sets the value
        {TRUE, true, {25, 25}, 1.0, 1},    // flips on button-up inside
        {TRUE, true, {200, 150}, 1.0, 0},  // released outside: flipped but no click
        {TRUE, false, {25, 25}, 0.0, 1},
    };
    for (const Case& c : cases) {
        // A new button for each row, so the value starts from 0 and the expected 1.0 means exactly
        // one flip. The press passes through the host window, so the routing of mouse messages is
        // tested as well.
        auto* t = Add(new CNWBitmapButton(&host, kUp, kDown, 0, c.releaseMode, 0, FALSE));
        SelfUpdating(t, c.selfUpdating);
        host.events.clear();
        Click(POINT{25, 25}, c.release);
        EXPECT_EQ(t->GetValue(), c.value) << c.releaseMode << c.selfUpdating << c.release.x;
        EXPECT_EQ(host.Count("click"), c.clicks) << c.releaseMode << c.selfUpdating << c.release.x;
        EXPECT_FALSE(t->IsPressed());
        // RemoveControl only detaches the button. It has to come before the delete, or the site
        // would keep a pointer to freed memory.
        host.RemoveControl(t);
        delete t;
    }
}

// The rows share one toggle and must stay in this order, because each starts from the value the
// previous one left: 0, then 1, 1, 0, 0, 1, 0. A click is expected exactly where two neighbours in
// that series differ.
TEST_F(WidgetTest, ToggleKeyCommandsNotifyOnlyOnAChange) {
    auto* t = Add(new CNWToggleControl(&host, FALSE));
    host.SetFocusControl(t, TRUE);
    struct Case {
        int code;
        double value;
        int clicks;
    } cases[] = {{NWA_MAXIMUM, 1.0, 1}, {NWA_MAXIMUM, 1.0, 0}, {NWA_STEPDOWN, 0.0, 1}, {NWA_PAGEDOWN, 0.0, 0},
                 {NWA_COMMAND, 1.0, 1}, {NWA_COMMAND, 0.0, 1}};
    for (const Case& c : cases) {
        host.events.clear();
        // The action counts as handled even when the value stays the same, as in the second and
        // fourth rows; only the click notification depends on a change.
        EXPECT_TRUE(host.SendAction(c.code));
        EXPECT_EQ(t->GetValue(), c.value) << c.code;
        EXPECT_EQ(host.Count("click"), c.clicks) << c.code;
    }
    // The toggle still has the focus here, so the refusal comes from its being disabled and not
    // from a lack of a target.
    t->Enable(FALSE);
    EXPECT_FALSE(host.SendAction(NWA_COMMAND));
}

TEST_F(WidgetTest, BitmapButtonPicksItsFaceAndStretchesByThreeSlices) {
    auto* b = Add(new CNWBitmapButton(&host, kUp, kDown, kMissing, FALSE, 0, FALSE));
    EXPECT_EQ(b->CurrentBitmap(), kUp);
    b->SetValue(1.0, FALSE);
    EXPECT_EQ(b->CurrentBitmap(), kDown);
    b->Enable(FALSE);  // a disabled face given: drawn whatever the value
    EXPECT_EQ(b->CurrentBitmap(), kMissing);
    // Face id 0 stands for no disabled face: the button then keeps the face of its value, here the
    // up face.
    auto* plain = Add(new CNWBitmapButton(&host, kUp, kDown, 0, FALSE, 0, FALSE));
    plain->Enable(FALSE);
    EXPECT_EQ(plain->CurrentBitmap(), kUp);

    // Caps of 5 on a 24-wide face stretched to 60: the middle (14 wide) repeats and the last tile
    // is cut before the right cap. The gradient face is the same across a row, so compare rows:
    // every column of the stretched button shows the face's colour of that row.
    auto* wide = Add(new CNWBitmapButton(&host, kUp, 0, 0, FALSE, 5, FALSE), POINT{0, 0});
    // With caps of 5, 60 - 2 x 5 leaves 50 pixels for the middle: three whole tiles of 14 and a
    // last one cut to 8.
    wide->SetSize(SIZE{60, 16}, FALSE);
    nwtest::Canvas canvas(80, 20);
    wide->Draw(&canvas.dc);
    for (int x = 0; x < 60; ++x) ASSERT_EQ(canvas.At(x, 8), canvas.At(0, 8)) << x;
    // Column 60 is the first one to the right of the button. It stays white only if neither the
    // cut tile nor the right cap runs past the edge.
    EXPECT_EQ(canvas.At(60, 8), RGB(255, 255, 255));
    // Caps of half the face or more leave nothing to repeat; drawing still returns.
    auto* capped = Add(new CNWBitmapButton(&host, kUp, 0, 0, FALSE, 12, FALSE), POINT{0, 0});
    // Two caps of 12 use up the whole 24-wide face, so the tile would be 0 wide and a loop
    // stepping by it would never end. The check is that Draw returns; the pixels are not compared.
    capped->SetSize(SIZE{60, 16}, FALSE);
    capped->Draw(&canvas.dc);
}

TEST_F(WidgetTest, LabelButtonColoursAndFrames) {
    auto* l = Add(new CNWLabelButton(&host, FALSE), POINT{0, 0});
    l->SetSize(SIZE{30, 12}, FALSE);
    CNWControlColors c;
    l->GetColors(&c);
    c.background = RGB(10, 10, 10);
    c.pressedBackground = RGB(20, 200, 20);
    c.highlightBackground = RGB(90, 90, 90);
    c.mask = 0x7;
    l->SetColors(&c);
    l->SetFrame(RGB(250, 0, 250), TRUE, 0);
    // The third row keeps the value 1.0 while disabled and expects the highlight colour, so being
    // disabled takes precedence over the pressed background.
    struct Case {
        double value;
        BOOL enabled;
        COLORREF fill;
    } cases[] = {{0.0, TRUE, RGB(10, 10, 10)}, {1.0, TRUE, RGB(20, 200, 20)}, {1.0, FALSE, RGB(90, 90, 90)}};
    for (const Case& k : cases) {
        l->SetValue(k.value, FALSE);
        l->Enable(k.enabled);
        nwtest::Canvas canvas(40, 20);
        l->Draw(&canvas.dc);
        EXPECT_EQ(canvas.At(10, 6), k.fill);
        // The rounded frame leaves its corners and draws the pixel inside each.
        EXPECT_EQ(canvas.At(0, 0), k.fill);
        EXPECT_EQ(canvas.At(1, 1), RGB(250, 0, 250));
        EXPECT_EQ(canvas.At(5, 0), RGB(250, 0, 250));
        // The button is 30 wide, so column 29 is its last: the frame is drawn inside the
        // rectangle, not around it.
        EXPECT_EQ(canvas.At(29, 5), RGB(250, 0, 250));
    }
}

// The grid skin is 84 x 24: square cells whose green is 16 x column and blue 64 x row.
class MultiButtonTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        CBitmapCache::Instance()->LoadBitmap(kCellGrid, 0, FALSE);
    }
    // The base class goes first so that the buttons have left the site before the grid is
    // released. The release still has to happen here, because the skins member destroys the whole
    // cache once the fixture's destructor runs.
    void TearDown() override {
        WidgetTest::TearDown();
        CBitmapCache::Instance()->Release(kCellGrid);
    }
    // Undoes the colour coding of the grid: green 48 gives column 3. White background gives 255 /
    // 16 = 15, and RowAt gives 3 for it, so an undrawn pixel cannot pass for one of the 7 columns
    // or 2 rows.
    static int ColumnAt(const nwtest::Canvas& canvas, int x, int y) { return GetGValue(canvas.At(x, y)) / 16; }
    static int RowAt(const nwtest::Canvas& canvas, int x, int y) { return GetBValue(canvas.At(x, y)) / 64; }
};

// Six flags plus the normal column that is always there make 7 columns, which on the 84-wide grid
// are 12 pixels each. In this set alone a state column and a grid column coincide.
constexpr UINT kAllColumns =
    NWMB_PRESSED | NWMB_HOT | NWMB_CHECKED | NWMB_CHECKEDPRESSED | NWMB_CHECKEDHOT | NWMB_DISABLED;

TEST_F(MultiButtonTest, CellsFollowTheColumnsTheBitmapHas) {
    struct Case {
        // The column count is 1 plus the number of flags, and an absent column takes no room.
        // Checked and disabled give 3 columns of 84 / 3 = 28, so the disabled one starts at 2 x 28
        // = 56. In the last row 24 / 100 would give a height of 0, which is raised to 1.
        UINT flags;
        int rows, columns, cellWidth, cellHeight;
        UINT probe;
        int probeX;  // the probed flag's column; 0 when the bitmap lacks it
    } cases[] = {
        {0, 1, 1, 84, 24, NWMB_HOT, 0},
        {NWMB_PRESSED, 2, 2, 42, 12, NWMB_PRESSED, 42},
        {NWMB_PRESSED | NWMB_HOT, 2, 3, 28, 12, NWMB_HOT, 56},
        {NWMB_CHECKED | NWMB_DISABLED, 2, 3, 28, 12, NWMB_DISABLED, 56},
        {NWMB_CHECKED | NWMB_DISABLED, 2, 3, 28, 12, NWMB_PRESSED, 0},
        {kAllColumns, 2, 7, 12, 12, NWMB_CHECKEDHOT, 60},
        {kAllColumns, 100, 7, 12, 1, NWMB_DISABLED, 72},  // more rows than pixels: cells of at least 1
    };
    auto* b = new CNWMultiBtn(&host, FALSE);
    // Before it has a bitmap the button is 1 x 1 at the origin, so right and bottom equal its
    // size.
    EXPECT_EQ(b->GetRect().right, 1);
    EXPECT_EQ(b->GetRect().bottom, 1);
    // Added only after the size check, because Add moves the button to 20, 20 and right and bottom
    // would no longer be 1.
    Add(b);
    for (const Case& c : cases) {
        // One button takes the bitmaps in turn, so the cell size and column positions must be
        // worked out anew on each call and not kept from the row before.
        b->SetBitmap(kCellGrid, c.flags, c.rows);
        EXPECT_EQ(b->GetColumnCount(), c.columns) << c.flags;
        EXPECT_EQ(b->GetCellSize().cx, c.cellWidth) << c.flags;
        EXPECT_EQ(b->GetCellSize().cy, c.cellHeight) << c.flags;
        EXPECT_EQ(b->ColumnX(c.probe), c.probeX) << c.flags;
    }
}

TEST_F(MultiButtonTest, DrawsTheCellOfItsStateAndRow) {
    struct Case {
        UINT flags;
        bool enabled, checked, pressed, hot, checkedWhilePressed;
        int column;  // the bitmap's column drawn (normal first, then the present flags in order)
    } cases[] = {
        {kAllColumns, true, false, false, false, false, 0},
        {kAllColumns, true, false, true, false, false, 1},
        {kAllColumns, true, false, false, true, false, 2},
        {kAllColumns, true, true, false, false, false, 3},
        {kAllColumns, true, true, true, true, false, 4},   // pressed wins over hot
        {kAllColumns, true, true, false, true, false, 5},
        {kAllColumns, false, true, true, false, false, 6},  // disabled wins over everything
        {kAllColumns, true, false, true, false, true, 4},   // shown checked while pressed
        // Without the checked-and-hot column a checked hot button shows its checked column.
        {NWMB_PRESSED | NWMB_HOT | NWMB_CHECKED, true, true, false, true, false, 3},
        // With no checked column at all it falls back to the unchecked choice.
        {NWMB_PRESSED | NWMB_HOT, true, true, false, true, false, 2},
        {NWMB_PRESSED | NWMB_HOT, false, false, true, false, false, 1},  // no disabled column
    };
    auto* b = Add(new CNWMultiBtn(&host, FALSE), POINT{0, 0});
    // The size is fixed at one grid cell, although cells of a bitmap with fewer columns are wider;
    // the part beyond 12 pixels must not be drawn.
    b->SetSize(SIZE{12, 12}, FALSE);
    for (const Case& c : cases) {
        b->SetBitmap(kCellGrid, c.flags, 2);
        b->SetRow(1);
        b->Enable(c.enabled);
        // With FALSE as second argument the value is also taken by a disabled button, which the
        // rows with enabled false and checked true need.
        b->SetValue(c.checked ? 1.0 : 0.0, FALSE);
        // Pressed and hot are set directly as state fields, which allows combinations that would
        // be awkward to reach with the mouse. All states are set again in each pass, so nothing
        // carries over.
        b->SetField(NWST_PRESSED, c.pressed);
        b->SetField(NWST_HOT, c.hot);
        b->SetShowCheckedWhilePressed(c.checkedWhilePressed);
        // With three flags the 84 pixels split into 4 columns of 21: column 3 starts at 63, which
        // lies in grid cell 63 / 12 = 5. With two flags column 2 starts at 56, in grid cell 4.
        const int x = c.column * b->GetCellSize().cx;
        EXPECT_EQ(b->CurrentColumnX(), x) << c.flags << " " << c.column;
        nwtest::Canvas canvas(20, 20);
        b->Draw(&canvas.dc);
        // The canvas's left column shows bitmap column x, which lies in grid cell x / 12.
        EXPECT_EQ(ColumnAt(canvas, 0, 6), x / 12) << c.flags << " " << c.column;
        EXPECT_EQ(RowAt(canvas, 0, 6), 1) << c.column;
        EXPECT_EQ(canvas.At(12, 6), RGB(255, 255, 255)) << "nothing outside the rectangle";
    }
    b->SetField(NWST_PRESSED, 0);
    b->SetField(NWST_HOT, 0);
    // Draw is called directly, without the site, so it is the button itself that must draw nothing
    // while hidden.
    b->Show(FALSE);
    nwtest::Canvas hidden(20, 20);
    b->Draw(&hidden.dc);
    EXPECT_EQ(hidden.At(6, 6), RGB(255, 255, 255));
}

TEST_F(MultiButtonTest, ThreeSlicesStayInsideTheStateColumn) {
    auto* b = Add(new CNWMultiBtn(&host, TRUE), POINT{0, 0});
    b->SetBitmap(kCellGrid, kAllColumns, 2);
    // Caps of 3 on both sides of a 12-wide cell leave a middle of 6. Stretched to 40 the middle
    // fills 34 pixels: five whole tiles and one cut to 4.
    b->SetThreeSlice(TRUE, 3, 3);
    b->SetSize(SIZE{40, 12}, FALSE);
    b->SetValue(1.0, FALSE);  // the checked column, 36 to 47 in the bitmap
    nwtest::Canvas canvas(50, 20);
    b->Draw(&canvas.dc);
    // The probes sit on the seams: 0 and 2 in the left cap, 3 and 8 the ends of the first tile, 9
    // the start of the second, 33 the start of the cut one, 36 its end, 37 and 39 the right cap. A
    // source offset that is wrong by a cell would show another column number.
    for (int x : {0, 2, 3, 8, 9, 20, 33, 36, 37, 39}) {
        EXPECT_EQ(ColumnAt(canvas, x, 4), 3) << x;
        EXPECT_EQ(RowAt(canvas, x, 4), 0) << x;
    }
    EXPECT_EQ(canvas.At(40, 4), RGB(255, 255, 255));
    // Caps that leave no middle still draw both caps and return.
    b->SetThreeSlice(TRUE, 6, 6);
    nwtest::Canvas noMiddle(50, 20);
    b->Draw(&noMiddle.dc);
    // Caps of 6 take the whole 12-wide cell. Only points within the caps are probed; what lies
    // between them is left open.
    EXPECT_EQ(ColumnAt(noMiddle, 1, 4), 3);
    EXPECT_EQ(ColumnAt(noMiddle, 38, 4), 3);
}

TEST_F(MultiButtonTest, ClickedInReleaseModeShowsTheCheckedCell) {
    auto* b = Add(new CNWMultiBtn(&host, TRUE), POINT{20, 20});
    b->SetBitmap(kCellGrid, kAllColumns, 2);
    b->SetSize(SIZE{12, 12}, FALSE);
    SelfUpdating(b, true);
    CNWControlColors colors;
    b->GetColors(&colors);
    colors.style |= 1u << NWS_HOVER;
    colors.mask = 0x100;
    b->SetColors(&colors);
    host.events.clear();
    // The pointer stays at 25, 25 after the click, inside the button, so the button is hot as well
    // as checked when it is painted next.
    Click(POINT{25, 25}, POINT{25, 25});
    EXPECT_TRUE(b->IsChecked());
    EXPECT_EQ(host.Count("click"), 1);
    // Painting is forced now, since the pixel is read from the display and would otherwise still
    // show the state before the click.
    UpdateWindow(host.GetSafeHwnd());
    EXPECT_EQ(GetGValue(DisplayGetPixel(host.GetSafeHwnd(), 25, 25)) / 16, 5) << "checked and hot under the pointer";
    // 300, 150 is outside the button but still inside the 400 x 200 window. Leaving the button
    // must end the hot state and repaint it from column 5 back to column 3.
    DisplayMouseMove(host.Screen(300, 150).x, host.Screen(300, 150).y);
    Pump();
    UpdateWindow(host.GetSafeHwnd());
    EXPECT_EQ(GetGValue(DisplayGetPixel(host.GetSafeHwnd(), 25, 25)) / 16, 3);
}

TEST_F(WidgetTest, KnobStripShowsTheFrameOfItsValue) {
    auto* k = Add(new CNWBitmapKnob(&host, kKnobStrip, 76, 1, -1, -1, FALSE), POINT{0, 0});
    SIZE s;
    k->GetSize(&s);
    // The size is that of a single frame, not of the whole strip of 76.
    EXPECT_EQ(s.cx, 12);
    EXPECT_EQ(s.cy, 12);
    struct Case {
        // The frame is the position within the range times 75, rounded: 0.5 gives 37.5 and so 38,
        // 0.25 gives 18.75 and so 19. A value below the range, such as -30, shows frame 0.
        double minimum, maximum, value;
        int frame;
    } cases[] = {{0.0, 1.0, 0.5, 38}, {0.0, 1.0, 0.0, 0}, {0.0, 1.0, 1.0, 75}, {-12.0, 12.0, 0.0, 38},
                 {-12.0, 12.0, -30.0, 0}, {0.0, 1.0, 0.25, 19}};
    for (const Case& c : cases) {
        k->SetRange(c.minimum, c.maximum);
        k->SetValue(c.value, FALSE);
        nwtest::Canvas canvas(20, 20);
        k->Draw(&canvas.dc);
        // Frame i of the strip is painted with green i x 3.
        EXPECT_EQ(GetGValue(canvas.At(5, 5)), c.frame * 3) << c.value;
        EXPECT_EQ(canvas.At(12, 5), RGB(255, 255, 255));
    }
}

TEST_F(WidgetTest, KnobDragsVerticallyAndPutsThePointerBack) {
    auto* k = Add(new CNWBitmapKnob(&host, kKnobStrip, 76, 1, -1, -1, FALSE));
    k->SetRange(-10.0, 10.0);
    k->SetValue(0.0, FALSE);
    const POINT p = host.Screen(25, 25);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x, p.y - 10);
    Pump();
    // Ten pixels up make 4.5 / 128 of the range of 20, which is 0.703125. Moving up raises the
    // value.
    EXPECT_DOUBLE_EQ(k->GetValue(), 10 * 0.45 / 128.0 * 20.0);
    POINT c{};
    // The knob puts the pointer back on the press point after a move, so the next move is measured
    // from there. That lets a drag go on without reaching the screen edge.
    GetCursorPos(&c);
    EXPECT_EQ(c.x, p.x);
    EXPECT_EQ(c.y, p.y);
    // The y is again that of the press. Had the knob measured from the last raw position, 10
    // pixels higher, this move would take the value back to 0.
    DisplayMouseMove(p.x + 50, p.y);  // the vertical knob ignores horizontal motion
    Pump();
    EXPECT_DOUBLE_EQ(k->GetValue(), 10 * 0.45 / 128.0 * 20.0);
    DisplayMouseUp(MouseButton::Left, p.x, p.y);
    Pump();
    // The whole drag is one edit: a single begin and end pair, however many moves lie between.
    EXPECT_EQ(host.Count("begin"), 1);
    EXPECT_EQ(host.Count("end"), 1);
    // Windows shows the cursor while its display count is 0 or more, so a drag must not leave the
    // count negative.
    EXPECT_GE(host.GetCursorCount(), 0);
}

TEST_F(WidgetTest, FolderButtonShowsAllSomeOrNoPartsOn) {
    constexpr UINT kMixed = 1030;
    auto* b = Add(new CNWPolyBitmapButton(&host, kUp, kDown, kMixed, 0, FALSE, 0));
    for (int key = 0; key < 3; ++key) ASSERT_NE(b->AddPart(key), nullptr);
    std::vector<int> keys;
    EXPECT_EQ(b->GetPartKeys(&keys), S_OK);
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(b->GetPartKeys(nullptr), E_POINTER);
    EXPECT_EQ(b->CurrentBitmap(), kUp);
    // One part that is on is enough to give the composite the value 1.0, so the value alone cannot
    // tell some from all. AllPartsOn does, and the face follows it.
    b->GetPart(1)->SetValue(1.0, FALSE);
    EXPECT_EQ(b->GetValue(), 1.0);
    EXPECT_FALSE(b->AllPartsOn());
    EXPECT_EQ(b->CurrentBitmap(), kMixed);
    b->SetAllParts(1.0);
    b->SetValue(1.0, FALSE);
    EXPECT_TRUE(b->AllPartsOn());
    EXPECT_EQ(b->CurrentBitmap(), kDown);
    // A part set to the value it has changes nothing.
    host.events.clear();
    // Notification is asked for here, so the empty log shows that the part compares the values
    // first.
    b->GetPart(0)->SetValue(1.0, TRUE);
    EXPECT_TRUE(host.events.empty());
    b->GetPart(0)->SetValue(0.0, FALSE);
    b->GetPart(1)->SetValue(0.0, FALSE);
    b->GetPart(2)->SetValue(0.0, FALSE);
    EXPECT_EQ(b->GetValue(), 0.0);
    EXPECT_EQ(b->CurrentBitmap(), kUp);
    EXPECT_FALSE(b->RemovePart(7));
    EXPECT_TRUE(b->RemovePart(2));
    EXPECT_EQ(b->GetPart(2), nullptr);
    // A composite never sets its own value on a click.
    host.events.clear();
    Click(POINT{25, 25}, POINT{25, 25});
    EXPECT_EQ(b->GetValue(), 0.0);
    // The click is still reported although the value stays at 0, which leaves it to the owner to
    // decide what the parts should become.
    EXPECT_EQ(host.Count("click"), 1);
}

TEST_F(WidgetTest, SpinnerStepsByDragAndClickAndReturnsToIdle) {
    auto* s = Add(new CNWSpinner(&host, kSpinnerFace, 0));  // 40 x 18 at 20, 20: arrows from x 46
    EXPECT_EQ(s->ArrowRect().left, 20 + 26);
    const POINT p = host.Screen(50, 25);
    TalvoClockAdvance(2000);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x, p.y - 1);  // one pixel: no step
    Pump();
    EXPECT_EQ(host.Count("value"), 0);
    // Two pixels above the press is enough for one step, one pixel was not.
    DisplayMouseMove(p.x, p.y - 2);
    Pump();
    EXPECT_EQ(host.Count("value"), 1);  // the step, and nothing for the silent return
    // The host stores the value at the moment of the notification, 1.0 for a step up. By the time
    // the test reads the spinner itself, it is back at its idle value of 0.5.
    EXPECT_EQ(host.lastValue, 1.0);
    EXPECT_EQ(s->GetValue(), 0.5);
    POINT c{};
    GetCursorPos(&c);
    EXPECT_EQ(c.y, p.y);
    DisplayMouseUp(MouseButton::Left, p.x, p.y);  // after a drag the release makes no step
    Pump();
    EXPECT_EQ(host.Count("value"), 1);
    EXPECT_EQ(s->GetValue(), 0.5);

    // Clicks in the arrow area: upper half (centre line included) steps up.
    struct Case {
        // The spinner covers y 20 to 37, so its centre line is 20 + 18 / 2 = 29. That row still
        // steps up and 30 is the first that steps down.
        int y;
        double step;
    } cases[] = {{21, 1.0}, {29, 1.0}, {30, 0.0}, {37, 0.0}};
    for (const Case& k : cases) {
        host.events.clear();
        TalvoClockAdvance(2000);
        const POINT q = host.Screen(50, k.y);
        DisplayMouseDown(MouseButton::Left, q.x, q.y);
        Pump();
        DisplayMouseUp(MouseButton::Left, q.x, q.y);
        Pump();
        EXPECT_EQ(host.Count("value"), 1) << k.y;
        EXPECT_EQ(s->GetValue(), 0.5) << k.y;
        EXPECT_EQ(host.lastValue, k.step) << k.y;
    }
}

TEST_F(WidgetTest, SpinnerIdleIsTheMiddleOfItsRange) {
    auto* s = Add(new CNWSpinner(&host, kSpinnerFace, 0));
    // Idle is (-4 + 10) / 2 = 3. A step up reports the maximum and a step down the minimum, so the
    // owner learns the direction and not an amount.
    s->SetRange(-4.0, 10.0);
    EXPECT_TRUE(s->Step(NWA_STEPUP));
    EXPECT_EQ(host.lastValue, 10.0);
    EXPECT_EQ(s->GetValue(), 3.0);
    EXPECT_TRUE(s->Step(NWA_MINIMUM));
    EXPECT_EQ(host.lastValue, -4.0);
    EXPECT_EQ(s->GetValue(), 3.0);
    // An action that is no step is refused, so the caller can tell that it was not handled.
    EXPECT_FALSE(s->Step(NWA_DELETE));
}

TEST_F(WidgetTest, MarkedNamesAreShortenedToFitAndOthersAreLeftToTheEllipsis) {
    nwtest::Canvas canvas(10, 10);
    // FitText measures with the font selected in the device context, so the font must be in place
    // before the loop and still be there when the result is measured again.
    CFont* old = canvas.dc.SelectObject(CNWControl::NormalFont());
    const RECT narrow{0, 0, 60, 14};
    struct Case {
        const char16_t* text;
        bool shortened;
    } cases[] = {{u"A rather long channel name*", true}, {u"A rather long channel name", false}, {u"Ok*", false}};
    for (const Case& c : cases) {
        CString t = c.text;
        // The string is changed in place. The first name is too wide for 60 pixels and ends in an
        // asterisk, so it is cut; the second lacks the asterisk and the third already fits.
        CNWBitmap::FitText(t, &canvas.dc, narrow);
        if (c.shortened) {
            EXPECT_EQ(t.Right(4), CString(u"...*")) << CString(c.text).GetLength();
            EXPECT_LE(canvas.dc.GetTextExtent(t).cx, 60);
            // Apart from the four characters of the new ending, what is left must be the unchanged
            // start of the original name.
            EXPECT_EQ(CString(c.text).Left(t.GetLength() - 4), t.Left(t.GetLength() - 4));
        } else {
            EXPECT_EQ(t, CString(c.text));
        }
    }
    canvas.dc.SelectObject(old);
    // The passive controls take no input.
    CNWBitmap picture(&host, kUp);
    CNWTooltipArea area(&host);
    EXPECT_FALSE(picture.IsEnabled());
    EXPECT_FALSE(area.IsEnabled());
    SIZE s;
    picture.GetSize(&s);
    EXPECT_EQ(s.cx, 24);
    // The picture takes its size from its bitmap, 24 wide, and refuses another.
    EXPECT_FALSE(picture.SetSize(SIZE{99, 99}, FALSE));
}

}  // namespace
