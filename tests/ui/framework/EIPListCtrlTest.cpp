// The editable list driven through the display: keys, clicks and double clicks on cells of each
// kind as a table of cases, the choice menu (picked, dismissed, split into columns), read-only
// cells, row drags and the check-box states; the host's calls are the record.
#include "ui/framework/shell/EIPListCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/props/PropInt.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MenuScript.h"
#include "tests/support/ModalScript.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// Puts a list of three rows and four columns, each column of another kind, into a parent window
// and drives it with display input, direct messages and method calls. The list reports to a host
// that turns its calls into short strings, and the tests compare these in order. Notifications
// such as the start of a drag go to the parent window, which passes them on to the list. Menu
// picks and editor keystrokes are scripted before the call that opens the menu or editor, as that
// call does not return until it is closed. The drawing tests force a repaint and then read single
// pixels.
constexpr UINT kListId = 77;

// Gives row and column only, so row 0, column 2 becomes "0,2"; the choice is added separately
// where it matters.
std::string Cell(const CEIPListCtrl::CellRef& c) { return std::to_string(c.row) + "," + std::to_string(c.column); }

// Stands in for the list's owner and keeps its calls in order. Key releases leave no entry, so
// pressing a key adds at most what its key-down caused.
struct RecordingHost : CEIPListCtrl::IHost {
    std::vector<std::string> calls;
    std::vector<CString> choices{u"Left", u"Centre", u"Right"};
    int current = -1;
    void OnChoice(UINT, const CEIPListCtrl::CellRef& c) override {
        calls.push_back("choice " + Cell(c) + " " + std::to_string(c.choice));
    }
    // Answers through both references: out receives the texts, and c.choice the index of the
    // present choice, or -1 for none.
    void GetChoices(UINT, CEIPListCtrl::CellRef& c, std::vector<CString>& out) override {
        calls.push_back("choices " + Cell(c));
        out = choices;
        c.choice = current;
    }
    void OnCellButton(UINT, const CEIPListCtrl::CellRef& c) override { calls.push_back("button " + Cell(c)); }
    void OnMoveRow(UINT, int s, int t) override { calls.push_back("move " + std::to_string(s) + " " + std::to_string(t)); }
    void OnKeyDown(UINT, UINT k, const CEIPListCtrl::CellRef& c) override {
        calls.push_back("keydown " + std::to_string(k) + " " + Cell(c));
    }
    void OnKeyUp(UINT, UINT, const CEIPListCtrl::CellRef&) override {}
    void OnToggle(UINT, const CEIPListCtrl::CellRef& c) override { calls.push_back("toggle " + Cell(c)); }
    void OnChoiceDone() override { calls.push_back("done"); }
};

// Each test starts with the list focused and row 0 both focused and selected.
class EIPListTest : public talvotest::FrameworkTest {
public:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
                                RECT{0, 0, 380, 200}, &parent, kListId));
        const LPCWSTR heads[] = {u"Choice", u"On", u"Button", u"Name"};
        // Four columns of 80 make 320 pixels, which fit the list's width of 380, so every cell can
        // be clicked without scrolling.
        for (int c = 0; c < 4; ++c) list.InsertColumn(c, heads[c], LVCFMT_LEFT, 80);
        for (int r = 0; r < 3; ++r) {
            list.InsertItem(r, u"row");
            for (int c = 1; c < 4; ++c) list.SetItemText(r, c, u"x");
        }
        // The first argument is the column. As the tests below show, kind 0 opens choices, 3 is a
        // check box, 2 a button and 5 a plain cell.
        list.SetColumnType(0, 0, 0);
        list.SetColumnType(1, 3, 3);
        list.SetColumnType(2, 2, 2);
        list.SetColumnType(3, 5, 5);
        list.SetFocus();
        Focus(0);
    }
    // Leftover menu picks and held keys are cleared so that they cannot reach the next test.
    // Destroying the parent takes the child list window with it while the list object still
    // exists.
    void TearDown() override {
        MenuScriptClear();
        DisplayResetInput();
        parent.DestroyWindow();
        FrameworkTest::TearDown();
    }
    void Focus(int row) {
        list.SetItemState(row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        talvotest::pumpMessages();
    }
    // A dx of zero or more counts from the cell's left edge, a negative one from its right. In an
    // 80-pixel cell -6 lands at 74, inside the last 12 pixels. The result is in screen
    // coordinates, as the display's click calls need.
    POINT At(int row, int column, int dx) {
        RECT r;
        list.GetCellRect(row, column, &r);
        POINT p{dx >= 0 ? r.left + dx : r.right + dx, (r.top + r.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &p);
        return p;
    }
    void Key(UINT vk) {
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        talvotest::pumpMessages();
    }

    uitest::ResourceLibrary resources;  // before the list, which loads its marks when made
    // Declared before the list, which holds its address, so it is also destroyed after it.
    RecordingHost host;
    uitest::NotifyHost parent{kListId};
    CEIPListCtrl list{&host};
};

using Calls = std::vector<std::string>;

// The cases work on row 0. Keys the list handles itself, such as space, F2 and the arrows, must
// not appear as "keydown" entries, even where they do nothing. In an 80-pixel cell an offset of 40
// hits the centred check box and 3 misses it. The click that opens the choices has no pick
// scripted, so it ends as a dismissed menu with choice -1.
TEST_F(EIPListTest, KeysAndClicksAsATableOfCases) {
    struct Case {
        const char* name;
        int column;                    // current column before
        std::function<void(EIPListTest&)> act;
        Calls want;
        int columnAfter;
    } cases[] = {
        {"space on a button column presses", 2, [](EIPListTest& t) { t.Key(VK_SPACE); }, Calls{"button 0,2"}, 2},
        {"F2 on a button column presses", 2, [](EIPListTest& t) { t.Key(VK_F2); }, Calls{"button 0,2"}, 2},
        {"F2 on a check column does nothing", 1, [](EIPListTest& t) { t.Key(VK_F2); }, Calls{}, 1},
        {"space on a check column toggles", 1, [](EIPListTest& t) { t.Key(VK_SPACE); }, Calls{"toggle 0,1"}, 1},
        {"space on a plain column does nothing", 3, [](EIPListTest& t) { t.Key(VK_SPACE); }, Calls{}, 3},
        {"right wraps from the last column", 3, [](EIPListTest& t) { t.Key(VK_RIGHT); }, Calls{}, 0},
        {"left wraps from the first column", 0, [](EIPListTest& t) { t.Key(VK_LEFT); }, Calls{}, 3},
        {"right moves on", 1, [](EIPListTest& t) { t.Key(VK_RIGHT); }, Calls{}, 2},
        {"another key goes to the host", 3, [](EIPListTest& t) { t.Key(VK_DELETE); },
         Calls{"keydown " + std::to_string(VK_DELETE) + " 0,3"}, 3},
        {"click left of the choice zone only makes the column current", 3,
         [](EIPListTest& t) { POINT p = t.At(0, 0, 20); DisplayClick(MouseButton::Left, p.x, p.y); talvotest::pumpMessages(); },
         Calls{}, 0},
        {"click in the last 12 pixels opens the choices", 3,
         [](EIPListTest& t) { POINT p = t.At(0, 0, -6); DisplayClick(MouseButton::Left, p.x, p.y); talvotest::pumpMessages(); },
         Calls{"choices 0,0", "choice 0,0 -1", "done"}, 0},
        {"click in the check box's square toggles", 0,
         [](EIPListTest& t) { POINT p = t.At(0, 1, 40); DisplayClick(MouseButton::Left, p.x, p.y); talvotest::pumpMessages(); },
         Calls{"toggle 0,1"}, 1},
        {"click beside the check box's square only selects", 0,
         [](EIPListTest& t) { POINT p = t.At(0, 1, 3); DisplayClick(MouseButton::Left, p.x, p.y); talvotest::pumpMessages(); },
         Calls{}, 1},
        {"double click on a plain cell does nothing", 0,
         [](EIPListTest& t) { POINT p = t.At(0, 3, 20); DisplayDoubleClick(MouseButton::Left, p.x, p.y); talvotest::pumpMessages(); },
         Calls{}, 3},
        {"Ctrl and double click on a plain cell toggles", 0,
         [](EIPListTest& t) {
             // The Ctrl press reaches the host while column 0 is still current, hence "0,0"; the
             // double click then moves to column 3 before toggling. Ctrl must stay down until the
             // click has been handled.
             DisplayKeyDown(VK_CONTROL);
             POINT p = t.At(0, 3, 20);
             DisplayDoubleClick(MouseButton::Left, p.x, p.y);
             talvotest::pumpMessages();
             DisplayKeyUp(VK_CONTROL);
             talvotest::pumpMessages();
         },
         Calls{"keydown " + std::to_string(VK_CONTROL) + " 0,0", "toggle 0,3"}, 3},
    };
    for (const Case& c : cases) {
        DisplayResetInput();  // no click pairs up with the last case's into a double click
        list.SetCurrentColumn(c.column);
        Focus(0);
        // Cleared after the column and focus are set, so that only calls caused by the action
        // count.
        host.calls.clear();
        c.act(*this);
        EXPECT_EQ(host.calls, c.want) << c.name;
        EXPECT_EQ(list.GetCurrentColumn(), c.columnAfter) << c.name;
    }
}

TEST_F(EIPListTest, ChoiceMenuPicksChecksAndSplitsIntoColumns) {
    list.SetCurrentColumn(0);
    // The preset index 2 differs from the one picked below, so a reported 1 can only come from the
    // pick.
    host.current = 2;
    // Menu ids are one higher than the choice's index: 2 picks index 1, "Centre".
    MenuScriptPick(2);
    list.ChooseFromList();
    EXPECT_EQ(host.calls, (Calls{"choices 0,0", "choice 0,0 1", "done"}));
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"Centre"));

    host.calls.clear();
    // A dismissed menu still reports to the host, with choice -1, and still ends with "done".
    MenuScriptDismiss();
    list.ChooseFromList();
    EXPECT_EQ(host.calls, (Calls{"choices 0,0", "choice 0,0 -1", "done"}));
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"Centre"));  // a dismissed menu keeps the text

    // More choices than fit the screen's height: the item past each column's last breaks.
    const int perColumn = GetSystemMetrics(SM_CYSCREEN) / GetSystemMetrics(SM_CYMENU);
    host.choices.clear();
    for (int i = 0; i < perColumn + 3; ++i) host.choices.push_back(CString(std::to_string(i).c_str()));
    // If 54 items fit a column, there are 57 choices and id 56 picks index 55, whose text is "55".
    // That lies beyond the first column, so the ids must run on across the break.
    MenuScriptPick(UINT(perColumn + 2));
    list.ChooseFromList();
    EXPECT_EQ(list.GetItemText(0, 0), CString(std::to_string(perColumn + 1).c_str()));
}

TEST_F(EIPListTest, ReadOnlyCellsAndNoFocusedRowReachNoAction) {
    list.SetCellReadOnly(0, 2, TRUE);
    list.SetCellReadOnly(0, 2, TRUE);  // no second entry
    EXPECT_TRUE(list.IsCellReadOnly(0, 2));
    list.SetCurrentColumn(2);
    Key(VK_SPACE);
    Key(VK_F2);
    list.SetCellReadOnly(0, 0, TRUE);
    list.SetCurrentColumn(0);
    // A read-only choice cell is turned away before the host is even asked for its choices.
    list.ChooseFromList();
    EXPECT_TRUE(host.calls.empty());
    // One call must be enough to free the cell; a duplicate entry left by the repeated call above
    // would keep it read-only.
    list.SetCellReadOnly(0, 2, FALSE);
    EXPECT_FALSE(list.IsCellReadOnly(0, 2));

    // A state of 0 under the focus mask takes the focus from row 0 and leaves its selection alone.
    list.SetItemState(0, 0, LVIS_FOCUSED);
    ASSERT_EQ(list.GetFocusedRow(), -1);
    // Cell 0,2 is writable again, so for the button press only the missing focused row stands in
    // the way.
    list.SetCurrentColumn(2);
    list.PressCellButton();
    list.ToggleCell();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(EIPListTest, CheckStatesDefaultToIndeterminate) {
    EXPECT_EQ(list.GetCheckState(1, 1), 2);
    list.SetCheckState(1, 1, 1);
    // The later state replaces the earlier one. A stored 0 must also stay distinct from nothing
    // stored, which reads as 2.
    list.SetCheckState(1, 1, 0);
    EXPECT_EQ(list.GetCheckState(1, 1), 0);
    EXPECT_EQ(list.GetCheckState(2, 1), 2);
}

// The list only tells the host which row was dropped where; a drop on the source row is not
// reported, and moving anything is left to the host.
TEST_F(EIPListTest, RowDragsReportTheTargetAndNeverMoveRowsThemselves) {
    struct Case {
        const char* name;
        int from;
        int toRow;  // -1: below the last row
        Calls want;
    } cases[] = {
        {"onto another row", 0, 2, Calls{"move 0 2"}},
        {"onto itself", 1, 1, Calls{}},
        {"below the last row", 0, -1, Calls{"move 0 -1"}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        // Sent to the parent in the form a list view uses to announce a drag, so the drag starts
        // at a chosen row without any mouse travel.
        NMLISTVIEW nm{};
        nm.hdr.hwndFrom = list.m_hWnd;
        nm.hdr.idFrom = kListId;
        nm.hdr.code = LVN_BEGINDRAG;
        nm.iItem = c.from;
        ::SendMessageW(parent.m_hWnd, WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&nm));
        EXPECT_EQ(list.GetDragSource(), c.from) << c.name;
        RECT r;
        list.GetCellRect(c.toRow < 0 ? 2 : c.toRow, 3, &r);
        // For a drop below the rows, the last row's rectangle serves as the base and the point
        // lies 20 pixels under it, where the target must read -1.
        const int y = c.toRow < 0 ? r.bottom + 20 : (r.top + r.bottom) / 2;
        ::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.left + 5, y));
        EXPECT_EQ(list.GetDragTarget(), c.toRow) << c.name;
        ::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.left + 5, y));
        EXPECT_EQ(host.calls, c.want) << c.name;
        // Releasing the button ends the drag in every case, even when nothing was reported.
        EXPECT_EQ(list.GetDragSource(), -1) << c.name;
        EXPECT_EQ(list.GetItemCount(), 3) << c.name;
    }
}

TEST_F(EIPListTest, ColumnHeaderClicksDoNotSort) {
    // The texts stand in descending order, so an ascending sort on the header click would swap
    // them and be noticed.
    list.SetItemText(0, 3, u"zeta");
    list.SetItemText(1, 3, u"alpha");
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list.m_hWnd;
    nm.hdr.idFrom = kListId;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iSubItem = 3;
    EXPECT_EQ(::SendMessageW(parent.m_hWnd, WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&nm)), 0);
    EXPECT_EQ(list.GetItemText(0, 3), CString(u"zeta"));
    EXPECT_EQ(list.GetItemText(1, 3), CString(u"alpha"));
}

TEST_F(EIPListTest, TheCurrentCellIsDrawnYellowWhenTheListHasTheFocus) {
    list.SetCurrentColumn(3);
    ::UpdateWindow(list.m_hWnd);
    RECT r;
    list.GetCellRect(0, 3, &r);
    EXPECT_EQ(DisplayGetPixel(list.m_hWnd, r.left + 20, r.top + 3), CEIPListCtrl::kCurrentFill);
    // The same column one row down must stay white: a cell is current only where the focused row
    // and the current column meet.
    list.GetCellRect(1, 3, &r);
    EXPECT_EQ(DisplayGetPixel(list.m_hWnd, r.left + 20, r.top + 3), RGB(255, 255, 255));
}

}  // namespace

namespace {

// The marks' strip draws frame i in grey with green 3 x i.
constexpr COLORREF Mark(int i) { return RGB(0x40, 3 * i, 0x40); }

// The marks are told apart by their green part: Mark(3) has 9 and Mark(4) has 12, so a wrong frame
// fails by colour.
TEST_F(EIPListTest, CheckBoxesAndReadOnlyCellsAsDrawn) {
    list.SetCheckState(2, 1, 1);
    list.SetCheckState(0, 1, 0);
    list.SetCellReadOnly(2, 3, TRUE);
    // Takes the selection off row 0 so that its unchecked box can be compared with plain white.
    list.SetItemState(0, 0, LVIS_SELECTED);
    ::InvalidateRect(list.m_hWnd, nullptr, TRUE);
    ::UpdateWindow(list.m_hWnd);
    struct Case {
        const char* name;
        int row, column, dx, dy;  // dx, dy from the box's top-left (cell centre less 6, 6)
        COLORREF want;
    } cases[] = {
        {"no stored state: indeterminate mark", 1, 1, 5, 5, Mark(4)},
        {"checked mark", 2, 1, 5, 5, Mark(3)},
        {"unchecked: no mark", 0, 1, 5, 5, RGB(255, 255, 255)},
        {"outer frame", 1, 1, 0, 5, RGB(0xC1, 0xC1, 0xC1)},
        {"inner frame at the left", 0, 1, 1, 5, RGB(0, 0, 0)},
        {"read-only cell of an unselected row", 2, 3, 55, 0, CEIPListCtrl::kReadOnlyFill},
    };
    for (const Case& c : cases) {
        RECT r;
        list.GetCellRect(c.row, c.column, &r);
        // Check cells are measured from the box's corner. If the cell spans 80 to 160, its centre
        // is 120, the box starts at 114 and a dx of 5 reads pixel 119. Other cells are measured
        // from their left edge and 3 pixels below their top.
        const int x = c.column == 1 ? (r.left + r.right) / 2 - 6 + c.dx : r.left + c.dx;
        const int y = c.column == 1 ? (r.top + r.bottom) / 2 - 6 + c.dy : r.top + 3 + c.dy;
        EXPECT_EQ(DisplayGetPixel(list.m_hWnd, x, y), c.want) << c.name;
    }
}

// EditCell returns TRUE only when the accepted value differs from the old one. Accepting 7 again
// leaves "x" in the cell instead of writing "7", and so does cancelling.
TEST_F(EIPListTest, EditCellChangesTheCellOnlyForAnAcceptedNewText) {
    struct Case {
        const char* name;
        std::u16string typed;
        UINT key;
        BOOL result;
        int value;
        const char16_t* cell;
    } cases[] = {
        {"a new value accepted", u"42", VK_RETURN, TRUE, 42, u"42"},
        {"the same value accepted", u"7", VK_RETURN, FALSE, 7, u"x"},
        {"cancelled", u"42", VK_ESCAPE, FALSE, 7, u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back each time, because the first case leaves "42" in the cell.
        list.SetItemText(1, 3, u"x");
        Focus(1);
        list.SetCurrentColumn(3);
        CPropInt value{7, 0, 100};
        RECT cell;
        list.GetCellRect(1, 3, &cell);
        RECT editor{};
        talvotest::ModalScript script;
        // EditCell blocks until the editor closes, so everything done to the editor has to be
        // queued as steps beforehand.
        script.steps = {
            [&] {
                // The editor lies over the cell, a quarter of its height deeper.
                HWND focus = ::GetFocus();
                // A failed assertion leaves only this step, not the test; the closing key in the
                // next step is still part of the script.
                ASSERT_TRUE(focus && ::GetParent(focus) == list.m_hWnd);
                ::GetWindowRect(focus, &editor);
                POINT tl{editor.left, editor.top}, br{editor.right, editor.bottom};
                ::ScreenToClient(list.m_hWnd, &tl);
                ::ScreenToClient(list.m_hWnd, &br);
                // Turned into the list's client coordinates, the ones GetCellRect uses, so the two
                // rectangles can be compared afterwards.
                editor = RECT{tl.x, tl.y, br.x, br.y};
                ::SendMessageW(focus, EM_SETSEL, 0, -1);
                // The old text was selected just before, so the typed characters replace it;
                // otherwise 42 would be added to the 7 already there.
                for (char16_t ch : c.typed) DisplayChar(ch);
            },
            [&] {
                DisplayKeyDown(c.key);
                DisplayKeyUp(c.key);
            },
        };
        const BOOL result = script.Run([&] { return list.EditCell(value, nullptr); });
        // Shows that both steps ran, so a result of FALSE cannot come from an editor that never
        // opened.
        EXPECT_EQ(script.next, script.steps.size());
        EXPECT_FALSE(script.quitAsked) << "the editor outlived its script";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value.GetValue(), c.value);
        EXPECT_EQ(std::u16string(list.GetItemText(1, 3)), c.cell);
        EXPECT_EQ(editor.left, cell.left);
        EXPECT_EQ(editor.top, cell.top);
        // Whole-number division applies: a cell 17 pixels high gets an editor reaching 4 pixels
        // lower. The right edge is not compared.
        EXPECT_EQ(editor.bottom, cell.bottom + (cell.bottom - cell.top) / 4);
    }
}

}  // namespace
