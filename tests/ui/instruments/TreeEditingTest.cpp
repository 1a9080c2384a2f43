// The names tree edited from the keyboard (new lists and names, names moved to another number),
// whole branches opened and closed from the menu, and what a drag shows: the pointer picture of
// its target, with Ctrl, and the scrolling while the mouse rests at a tree's top or bottom row.
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/com/Unknown.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/InstrumentTreeDlg.h"

using namespace edtest;

namespace {

using Editor = Scripted<CInstrumentTreeDlg>;
using Path = std::vector<const char16_t*>;
// Control ids handed to d.Item. In these tests the left tree holds the instruments with their
// banks, the right one the name lists that are edited and dragged.
constexpr int kLeft = 9602, kRight = 9603;

// Looks in the live note name lists, not in the tree, so a test can tell that an edit reached the
// data while the dialog is still open. The pointer starts as null so that a failed search can be
// asserted on.
CNameList* NoteList(const char16_t* name) {
    CNameList* l = nullptr;
    FindNameList(GetNoteNameLists(), name, &l);
    return l;
}

// The tree view answers null while no label is being edited, so this also serves as the test for
// whether a key press opened an edit.
HWND EditOf(HWND tree) { return reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0)); }

// Gives an empty string when no edit is open, so a comparison with the expected label then fails
// in place of calling on a null window.
std::u16string EditText(HWND tree) {
    WCHAR text[128] = {};
    if (HWND edit = EditOf(tree)) GetWindowTextW(edit, text, 128);
    return text;
}

// A null item reads as collapsed without asking the tree. The result is masked again because the
// control may hand back more state bits than the mask asked for.
bool Expanded(HWND tree, HTREEITEM item) {
    return item && (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED);
}

// The start item may stay null because the relations asked for here (caret, root, first and last
// visible, drop target) belong to the whole tree and need none.
HTREEITEM Next(HWND tree, UINT how, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

// Replaces the text of the open label edit and ends it with Enter.
void Retype(HWND tree, const char16_t* text) {
    HWND edit = EditOf(tree);
    // A fatal assertion leaves just this helper: nothing is typed, and the calling step goes on.
    ASSERT_NE(edit, nullptr);
    // Sets the whole label, number included. Typing into a fresh edit replaces just the chosen
    // name part, so "36 = Kick" could not become "40 = Kick" that way.
    SetWindowTextW(edit, text);
    EditorTest::Key(VK_RETURN);
}

class TreeEditingTest : public EditorTest {};

// One long session in which a step gives the input and the next one checks what came of it. The
// steps build on each other's selection and data, so they can't be reordered or run alone.
TEST_F(TreeEditingTest, NewListsAndNamesFromTheKeysAndNamesMovedToAnotherNumber) {
    Editor dlg(services, nullptr, nullptr);
    dlg.steps = {
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            Select(right, Find(right, {u"Note Names"}));
            // With a heading selected, Shift+Insert adds a child, here a list, and opens its label
            // for editing. The name is typed in the next step, once the edit exists.
            KeyWith(VK_SHIFT, VK_INSERT);
        },
        [&](Editor& d) {
            EXPECT_EQ(EditText(d.Item(kRight)), u"New Name List");
            Type(u"Pad Notes");
            Key(VK_RETURN);
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // The list is in the data as soon as Enter ends the edit, before the dialog is closed
            // with OK.
            ASSERT_NE(NoteList(u"Pad Notes"), nullptr);
            // The new list has become the selected row, which the next Shift+Insert relies on: it
            // acts on the selection and so adds a name inside Pad Notes.
            EXPECT_EQ(Next(right, TVGN_CARET), Find(right, {u"Note Names", u"Pad Notes"}));
            KeyWith(VK_SHIFT, VK_INSERT);  // its first name
        },
        [&](Editor& d) {
            // An empty list starts at number 0, and a number without a name shows itself, hence "0
            // = 0".
            EXPECT_EQ(EditText(d.Item(kRight)), u"0 = 0");  // the number's own name, chosen
            Type(u"Low C");
            Key(VK_RETURN);
        },
        [&](Editor&) { Key(VK_INSERT); },  // the next number
        [&](Editor& d) {
            EXPECT_EQ(EditText(d.Item(kRight)), u"1 = 1");
            Type(u"High C");
            Key(VK_RETURN);
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // Typing left the "0 = " and "1 = " parts alone, as they lay outside the chosen text.
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Note Names", u"Pad Notes"})),
                      (std::vector<std::u16string>{u"0 = Low C", u"1 = High C"}));
            // The fixture's Kit Notes begins with 36 = Kick and 38 = Snare; the moves below are
            // worked out from these two.
            Select(right, Find(right, {u"Note Names", u"Kit Notes", u"36 = Kick"}));
            Key(VK_F2);
        },
        [&](Editor& d) { Retype(d.Item(kRight), u"40 = Kick"); },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // The rows are ordered by number, so Kick moves from above Snare (36) to below it
            // (40).
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Note Names", u"Kit Notes"})),
                      (std::vector<std::u16string>{u"38 = Snare", u"40 = Kick"}));
            // The data must have moved too: the old number has lost its name and the new one has
            // it, not a copy at both.
            EXPECT_FALSE(NoteList(u"Kit Notes")->HasName(36, FALSE));
            EXPECT_EQ(NoteList(u"Kit Notes")->GetName(40), CString(u"Kick"));
            // Onto a number that has a name: that row goes, one name per number.
            Select(right, Find(right, {u"Note Names", u"Kit Notes", u"40 = Kick"}));
            // The tree now has 38 = Snare and 40 = Kick, and the next step renames the second onto
            // the first.
            Key(VK_F2);
        },
        [&](Editor& d) { Retype(d.Item(kRight), u"38 = Kick"); },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // Kick replaces Snare at 38, and its old row at 40 is gone as well, which leaves one
            // row out of two.
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Note Names", u"Kit Notes"})), (std::vector<std::u16string>{u"38 = Kick"}));
            // A number beyond the list is refused and the name stays where it was.
            Select(right, Find(right, {u"Note Names", u"Kit Notes", u"38 = Kick"}));
            // The next text asks for 128, the first number past the end, as the note numbers run
            // from 0 to 127.
            Key(VK_F2);
        },
        [&](Editor& d) { Retype(d.Item(kRight), u"128 = Kick"); },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Note Names", u"Kit Notes"})), (std::vector<std::u16string>{u"38 = Kick"}));
            // A generated list takes no names.
            Select(right, Find(right, {u"Note Names", u"0..127"}));
            // The same keys opened an edit on Pad Notes; here they must open none.
            KeyWith(VK_SHIFT, VK_INSERT);
        },
        [&](Editor& d) {
            // No edit control means that no row was begun, so there is nothing to cancel before
            // OK.
            EXPECT_EQ(EditOf(d.Item(kRight)), nullptr);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    };
    // DoModal returns when the last step has sent IDOK. The steps run inside this call, so what
    // they capture by reference is still alive.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // A dialog that closed early would leave steps that did not run, and their expectations would
    // be missed silently without this count.
    EXPECT_EQ(dlg.step, dlg.steps.size());
    // One beep for the number 128 and one for the insertion into the generated list. The move onto
    // the taken number 38 is allowed and makes no sound.
    EXPECT_EQ(DisplayBeepLog(), (std::vector<UINT>{MB_ICONEXCLAMATION, MB_ICONEXCLAMATION}));
    const std::string file = ReadFile(MasterPath());
    // The section header and its lines are matched as one string, so the order of the numbers and
    // the line ends are checked too.
    EXPECT_NE(file.find("[Pad Notes]\r\n0=Low C\r\n1=High C\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("[Kit Notes]\r\n38=Kick\r\n"), std::string::npos) << file;
    // These two searches cover the whole file, not just Kit Notes, so a fixture list that had a
    // name at 36 or 40 would make them fail.
    EXPECT_EQ(file.find("36="), std::string::npos);
    EXPECT_EQ(file.find("40="), std::string::npos);

    // A tree built again shows the same.
    Editor again(services, nullptr, nullptr);
    // The second dialog fills its tree from the edited lists, which shows that the rows seen
    // before did not exist merely in the first tree control.
    again.steps = {[&](Editor& d) {
        HWND right = d.Item(kRight);
        EXPECT_EQ(ChildLabels(right, Find(right, {u"Note Names", u"Kit Notes"})), (std::vector<std::u16string>{u"38 = Kick"}));
        SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }};
    EXPECT_EQ(again.DoModal(), IDCANCEL);
}

TEST_F(TreeEditingTest, ExpandAllAndCollapseAllReachEveryBranchBelowTheNode) {
    Editor dlg(services, nullptr, nullptr);
    dlg.steps = {
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // The branch has to start closed, or the check after the menu pick would prove
            // nothing.
            EXPECT_FALSE(Expanded(right, Find(right, {u"Patch Names"})));
            // The pick is set before the click because the menu the click opens takes its answer
            // from the script.
            MenuScriptPick(10005);
            POINT p = LabelPoint(right, Find(right, {u"Patch Names"}));
            DisplayClick(MouseButton::Right, p.x, p.y);
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // Reaches three levels deep and into two sibling branches, so opening just the node
            // itself, or its first child, would not pass.
            for (Path path : {Path{u"Patch Names"}, Path{u"Patch Names", u"General Sounds"},
                              Path{u"Patch Names", u"General Sounds", u"Extra Sounds"}, Path{u"Patch Names", u"Drum Kits"}})
                EXPECT_TRUE(Expanded(right, Find(right, path)));
            // A neighbour at root level stays closed: the command works below the clicked node,
            // not on the whole tree.
            EXPECT_FALSE(Expanded(right, Find(right, {u"Note Names"})));
            // Nothing here called Select, so it was the right click that made the node the
            // selected one.
            EXPECT_EQ(Next(right, TVGN_CARET), Find(right, {u"Patch Names"}));
            MenuScriptPick(10007);
            POINT p = LabelPoint(right, Find(right, {u"Patch Names"}));
            DisplayClick(MouseButton::Right, p.x + 12, p.y);  // not where the last click was: no double click
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // The inner branches are asked as well, since a tree view keeps a child's expanded
            // state when just its parent is closed.
            for (Path path : {Path{u"Patch Names"}, Path{u"Patch Names", u"General Sounds"},
                              Path{u"Patch Names", u"General Sounds", u"Extra Sounds"}, Path{u"Patch Names", u"Drum Kits"}})
                EXPECT_FALSE(Expanded(right, Find(right, path)));
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.step, dlg.steps.size());
}

// The copy cursor's green plus (its box's middle, 23 23) and the no-drop sign's red.
constexpr COLORREF kCopyPlus = RGB(0x2F, 0x8A, 0x4A), kNoEntry = RGB(0xC0, 0, 0);

// The pixel at an offset from the pointer, as the dialog's surface holds it.
COLORREF AtPointer(HWND dialog, POINT screen, int dx, int dy) {
    // The point was passed by value, so the caller's screen position stays as it is for further
    // checks.
    ScreenToClient(dialog, &screen);
    return DisplayGetPixel(dialog, screen.x + dx, screen.y + dy);
}

// Checks the picture twice over: by the number in the drag context (0 move, 1 copy, 2 no drop) and
// by pixels on the dialog's surface, since a right number could still go with a stale or missing
// drawing.
TEST_F(TreeEditingTest, TheDragShowsMoveCopyOrNoDropAtThePointer) {
    Editor dlg(services, nullptr, nullptr);
    // Kept outside the steps because a step puts the pointer somewhere and the following ones read
    // pixels relative to that place.
    POINT at = {};
    auto moveTo = [&](POINT p) {
        // Comes in from 4 pixels to the left, so the drag sees two moves near the target, then
        // stores the end point for the pixel checks.
        DisplayMouseMove(p.x - 4, p.y);
        DisplayMouseMove(p.x, p.y);
        at = p;
    };
    dlg.steps = {
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            POINT from = LabelPoint(right, Find(right, {u"Patch Names", u"Drum Kits"}));
            DisplayMouseDown(MouseButton::Left, from.x, from.y);
            // Far enough from the press to count as a drag and not as a click with an unsteady
            // hand.
            DisplayMouseMove(from.x + 8, from.y + 6);
        },
        [&](Editor& d) {
            ASSERT_TRUE(d.Context().drag.dragging);
            HWND left = d.Item(kLeft);
            moveTo(LabelPoint(left, Find(left, {u"Instruments", u"Alpha Synth"})));  // takes no list
        },
        [&](Editor& d) {
            EXPECT_EQ(d.Context().drag.cursorPicture, 2);
            // The offset 15, 15 falls on the red of the no-drop sign. The same spot is tested for
            // not being red once the target accepts the list.
            EXPECT_EQ(AtPointer(d.m_hWnd, at, 15, 15), kNoEntry);
            HWND left = d.Item(kLeft);
            // One level further down the same instrument accepts the dragged list, so the picture
            // has to change between two nearby rows.
            moveTo(LabelPoint(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks"})));
        },
        [&](Editor& d) {
            EXPECT_EQ(d.Context().drag.cursorPicture, 0);
            EXPECT_EQ(AtPointer(d.m_hWnd, at, 0, 0), RGB(0, 0, 0));  // the arrow's tip
            // Inside the arrow: white fill next to the black outline that begins at the tip.
            EXPECT_EQ(AtPointer(d.m_hWnd, at, 1, 8), RGB(255, 255, 255));
            // The no-drop sign must be wiped when the picture changes, not just drawn over by the
            // arrow.
            EXPECT_NE(AtPointer(d.m_hWnd, at, 15, 15), kNoEntry);
            EXPECT_NE(AtPointer(d.m_hWnd, at, 23, 23), kCopyPlus);
            // The mouse stays where it is, so the picture has to follow the key itself and not
            // wait for the next move.
            DisplayKeyDown(VK_CONTROL);
        },
        [&](Editor& d) {
            EXPECT_EQ(d.Context().drag.cursorPicture, 1);
            EXPECT_EQ(AtPointer(d.m_hWnd, at, 23, 23), kCopyPlus);  // the plus
            DisplayKeyUp(VK_CONTROL);
        },
        [&](Editor& d) {
            // Letting go of Ctrl turns the copy back into a move, again without a mouse move, and
            // takes the plus away.
            EXPECT_EQ(d.Context().drag.cursorPicture, 0);
            EXPECT_NE(AtPointer(d.m_hWnd, at, 23, 23), kCopyPlus);
            // Cancels with the mouse button still down and the pointer over a target that would
            // accept the list.
            Key(VK_ESCAPE);
        },
        [&](Editor& d) {
            EXPECT_FALSE(d.Context().drag.dragging);
            // The surface under the pointer is restored after the cancel: neither the arrow's tip
            // nor the plus is left behind.
            EXPECT_NE(AtPointer(d.m_hWnd, at, 0, 0), RGB(0, 0, 0));
            EXPECT_NE(AtPointer(d.m_hWnd, at, 23, 23), kCopyPlus);
            EXPECT_EQ(Next(d.Item(kLeft), TVGN_DROPHILITE), nullptr);
            // The button comes up after the cancel, over the same valid target, and must not count
            // as a drop.
            DisplayMouseUp(MouseButton::Left, at.x, at.y);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.step, dlg.steps.size());
    LONG* banks = nullptr;
    LONG count = 0;
    // The array comes back allocated for the caller, who frees it with CoTaskMemFree. Two is the
    // number of banks the instrument has without the dragged list.
    ASSERT_TRUE(Instrument(u"Alpha Synth")->GetBanks(&banks, &count));
    EXPECT_EQ(count, 2);  // nothing was dropped
    CoTaskMemFree(banks);
}

// Scrolling during a drag has to go on by itself while the mouse rests, so a step makes a single
// move and the next one looks at where the tree has got to.
TEST_F(TreeEditingTest, RestingInTheBottomOrTopRowKeepsScrolling) {
    Editor dlg(services, nullptr, nullptr);
    // The first root item, remembered across the steps as the mark for "scrolled fully up".
    HTREEITEM top = nullptr;
    dlg.steps = {
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // Asked from the control, since the row height depends on its font.
            const int row = static_cast<int>(SendMessageW(right, TVM_GETITEMHEIGHT, 0, 0));
            RECT rc;
            GetWindowRect(right, &rc);
            // Five rows tall with one branch open, so that half the rows are out of view.
            SetWindowPos(right, nullptr, 0, 0, rc.right - rc.left, row * 5 + (rc.bottom - rc.top) - [&] {
                RECT client;
                GetClientRect(right, &client);
                return client.bottom;
            }(), SWP_NOMOVE | SWP_NOZORDER);
            SendMessageW(right, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Find(right, {u"Patch Names"})));
            top = Next(right, TVGN_ROOT);
            // Puts the tree at its top after the branch was opened, so that the later comparison
            // has a known start.
            SendMessageW(right, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(top));
            UpdateWindow(right);
            POINT from = LabelPoint(right, Find(right, {u"Patch Names", u"Drum Kits"}));
            DisplayMouseDown(MouseButton::Left, from.x, from.y);
            DisplayMouseMove(from.x + 8, from.y + 6);
        },
        [&](Editor& d) {
            ASSERT_TRUE(d.Context().drag.dragging);
            HWND right = d.Item(kRight);
            // Starting the drag must not scroll by itself, or the change seen in the next step
            // could come from that.
            EXPECT_EQ(Next(right, TVGN_FIRSTVISIBLE), top);
            RECT client;
            GetClientRect(right, &client);
            const int row = static_cast<int>(SendMessageW(right, TVM_GETITEMHEIGHT, 0, 0));
            // On the labels of every row: the scrolling stops where no label is hit.
            POINT rest = {50, client.bottom - row / 2};
            ClientToScreen(right, &rest);
            DisplayMouseMove(rest.x, rest.y);  // once: the delay moves it on
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // For a tree view this is the last row that is not hidden in a closed branch, whether
            // or not it is inside the window.
            HTREEITEM last = Next(right, TVGN_LASTVISIBLE);
            EXPECT_EQ(Label(right, last), u"Bank Select Methods");
            // The pointer rests in the bottom row, so a highlight on the very last item means the
            // tree has scrolled to its end.
            EXPECT_EQ(Next(right, TVGN_DROPHILITE), last);
            EXPECT_NE(Next(right, TVGN_FIRSTVISIBLE), top);
            const int row = static_cast<int>(SendMessageW(right, TVM_GETITEMHEIGHT, 0, 0));
            // The middle of the top row, at the same x, sends the scrolling the other way.
            POINT rest = {50, row / 2};
            ClientToScreen(right, &rest);
            DisplayMouseMove(rest.x, rest.y);
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            // Both the first row and the highlight are back at the root item, so it scrolled all
            // the way up.
            EXPECT_EQ(Next(right, TVGN_FIRSTVISIBLE), top);
            EXPECT_EQ(Next(right, TVGN_DROPHILITE), top);
            Key(VK_ESCAPE);
        },
        [&](Editor& d) {
            EXPECT_FALSE(d.Context().drag.dragging);
            POINT p;
            // The pointer has not moved since the last step, so the button is released right
            // there, over the top row. The drag is already cancelled, so this just frees the
            // button.
            GetCursorPos(&p);
            DisplayMouseUp(MouseButton::Left, p.x, p.y);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.step, dlg.steps.size());
}

}  // namespace
