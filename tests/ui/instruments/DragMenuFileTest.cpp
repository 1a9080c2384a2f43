// Drags between the two trees, the context menus with their greyed and checked items, and the
// import and export of instrument files through the file dialogs.
#include <filesystem>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/InstrumentTreeDlg.h"

using namespace edtest;

namespace {

using Tree = Scripted<CInstrumentTreeDlg>;
// The left tree holds the instruments with their banks, the right one the name lists that are
// dragged onto them.
constexpr int kLeftTree = 9602, kRightTree = 9603;

// The pointer starts as null, so a search that writes nothing gives null back. Callers here
// dereference the result and therefore must name a list that exists.
CNameList* PatchList(const char16_t* name) {
    CNameList* l = nullptr;
    FindNameList(GetPatchNameLists(), name, &l);
    return l;
}

// The press and the first move go to the tree the drag starts in; the rest to the dialog, which
// holds the mouse once the drag began.
void PressAndStart(POINT from) {
    DisplayMouseDown(MouseButton::Left, from.x, from.y);
    // The move of 8 by 6 pixels exceeds the usual drag threshold of 4, so the press counts as a
    // drag and not as a click.
    DisplayMouseMove(from.x + 8, from.y + 6);
}
void MoveAndDrop(POINT to) {
    // A stop 4 pixels short of the target gives the drag a move on the way before the one that
    // lands on the drop point.
    DisplayMouseMove(to.x - 4, to.y);
    DisplayMouseMove(to.x, to.y);
    DisplayMouseUp(MouseButton::Left, to.x, to.y);
}

using Path = std::vector<const char16_t*>;

// The two steps of a drag from an item of one tree to an item of the same or the other tree.
std::vector<std::function<void(Scripted<CInstrumentTreeDlg>&)>> DragSteps(int fromTree, Path from, int toTree, Path to) {
    // The lambdas run after this function has returned, so they copy their arguments. The strings
    // inside a path are still pointers and must outlive the script, as literals do. Items are
    // looked up when a step runs, since the trees do not exist yet while the script is built.
    return {
        [=](Scripted<CInstrumentTreeDlg>& d) {
            HWND tree = d.Item(fromTree);
            PressAndStart(EditorTest::LabelPoint(tree, EditorTest::Find(tree, from)));
        },
        [=](Scripted<CInstrumentTreeDlg>& d) {
            // Checked in a step of its own, after the press and first move have been handled.
            // Without a running drag the drop would be an ordinary mouse release.
            EXPECT_TRUE(d.Context().drag.dragging);
            HWND tree = d.Item(toTree);
            MoveAndDrop(EditorTest::LabelPoint(tree, EditorTest::Find(tree, to)));
        },
    };
}

// Takes a point in screen coordinates, so a client point has to be converted first.
void RightClick(POINT at) { DisplayClick(MouseButton::Right, at.x, at.y); }

class DragMenuFileTest : public EditorTest {};

// The drop opens a dialog asking for the bank. It first gets 16384, one above the highest bank
// 16383, and then 7. The refusal must leave the dialog open and the drag must end once a number is
// accepted.
TEST_F(DragMenuFileTest, APatchListDroppedOnTheBanksTakesTheNumberAskedFor) {
    Tree dlg(services, nullptr, nullptr);
    dlg.steps = DragSteps(kRightTree, {u"Patch Names", u"Drum Kits"}, kLeftTree, {u"Instruments", u"Alpha Synth", u"Banks"});
    dlg.steps.insert(dlg.steps.end(), {
        [&](Tree& d) {  // the bank dialog, starting at all banks
            ASSERT_NE(d.nested, nullptr);
            WCHAR text[16] = {};
            GetDlgItemTextW(d.nested, 9612, text, 16);
            EXPECT_EQ(std::u16string(text), u"-1");
            SetDlgItemTextW(d.nested, 9612, u"16384");
            SendMessageW(d.nested, WM_COMMAND, IDOK, 0);
        },
        [&](Tree& d) {  // refused, still open
            ASSERT_NE(d.nested, nullptr);
            SetDlgItemTextW(d.nested, 9612, u"7");
            SendMessageW(d.nested, WM_COMMAND, IDOK, 0);
        },
        [&](Tree& d) {
            EXPECT_EQ(d.nested, nullptr);
            EXPECT_FALSE(d.Context().drag.dragging);
            HWND left = d.Item(kLeftTree);
            // Drum Kits already served bank 3 and now serves bank 7 as well: a drop adds an entry
            // and moves nothing. The row with the star stands for all banks.
            EXPECT_EQ(ChildLabels(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks"})),
                      (std::vector<std::u16string>{u"* = General Sounds", u"3 = Drum Kits", u"7 = Drum Kits"}));
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.step, dlg.steps.size());
    // One box for two attempts: 16384 was refused with a message naming the limit, and 7 went
    // through without one.
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_NE(MessageBoxLog()[0].text.find(u"16383"), std::u16string::npos);
    EXPECT_NE(ReadFile(MasterPath()).find("Patch[7]=Drum Kits"), std::string::npos);
}

// Both drops ask for confirmation. The answers are queued before DoModal, because the boxes come
// up while the dialog runs its own message loop.
TEST_F(DragMenuFileTest, AListDroppedOnAnotherIsBasedOnItAndOnTheRootStandsAlone) {
    MessageBoxScriptAnswer(IDOK);  // base Drum Kits on General Sounds?
    MessageBoxScriptAnswer(IDOK);  // make Extra Sounds a list of its own?
    Tree dlg(services, nullptr, nullptr);
    dlg.steps = DragSteps(kRightTree, {u"Patch Names", u"Drum Kits"}, kRightTree, {u"Patch Names", u"General Sounds"});
    dlg.steps.insert(dlg.steps.end(), {
        [&](Tree& d) {
            HWND right = d.Item(kRightTree);
            EXPECT_EQ(PatchList(u"Drum Kits")->PeekBasedOn(), PatchList(u"General Sounds"));
            // Beside the generated lists, only the list nothing is based on.
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Patch Names"})),
                      (std::vector<std::u16string>{u"0..127", u"1..128", u"General Sounds"}));
            // A list shows its own patches first and then the lists based on it. Extra Sounds was
            // based on General Sounds from the start, and Drum Kits has joined it.
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Patch Names", u"General Sounds"})),
                      (std::vector<std::u16string>{u"0 = Grand Piano", u"1 = Bright Piano", u"Extra Sounds", u"Drum Kits"}));
            // Nothing more to do here; the next drag follows.
        },
    });
    // The second drag starts at the place of Extra Sounds below General Sounds, and its target is
    // the root, which takes the base away instead of setting one.
    auto back = DragSteps(kRightTree, {u"Patch Names", u"General Sounds", u"Extra Sounds"}, kRightTree, {u"Patch Names"});
    dlg.steps.insert(dlg.steps.end(), back.begin(), back.end());
    dlg.steps.insert(dlg.steps.end(), {
        [&](Tree& d) {
            HWND right = d.Item(kRightTree);
            EXPECT_EQ(PatchList(u"Extra Sounds")->PeekBasedOn(), nullptr);
            // Extra Sounds is back at the top level. Drum Kits is still missing there, since it
            // remains based on General Sounds.
            EXPECT_EQ(ChildLabels(right, Find(right, {u"Patch Names"})),
                      (std::vector<std::u16string>{u"0..127", u"1..128", u"General Sounds", u"Extra Sounds"}));
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.step, dlg.steps.size());
    ASSERT_EQ(MessageBoxLog().size(), 2u);
    EXPECT_EQ(MessageBoxLog()[0].text, u"Base the list Drum Kits on General Sounds?");
}

TEST_F(DragMenuFileTest, ContextMenusGreyWhatTheNodeRefusesAndCheckTheDrumFlag) {
    // The flag is set before the dialog opens, so the bank's menu must show its item checked, and
    // picking that item must clear the flag.
    Instrument(u"Alpha Synth")->SetDrumPatch(3, -1, TRUE);
    Tree dlg(services, nullptr, nullptr);
    // Declared outside the steps because the captured menus are examined after DoModal has
    // returned.
    std::vector<Tree::MenuItem> rootMenu, bankMenu;
    dlg.steps = {
        [&](Tree& d) {
            HWND left = d.Item(kLeftTree);
            // The reply to a menu is scripted before the click that opens it, so that it is
            // waiting when the menu comes up.
            MenuScriptDismiss();
            RightClick(LabelPoint(left, Find(left, {u"Instruments"})));
        },
        [&](Tree& d) {
            // The next menu replaces d.menu, so this one is copied before the following right
            // click.
            rootMenu = d.menu;
            HWND left = d.Item(kLeftTree);
            // The same command id serves different nodes: on a bank it switches the drum flag, on
            // an instrument it exports, as the import and export test uses it.
            MenuScriptPick(10008);
            RightClick(LabelPoint(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"3 = Drum Kits"})));
        },
        [&](Tree& d) {
            bankMenu = d.menu;
            // Empty space below the rows: no menu.
            int before = d.menusOpened;
            HWND left = d.Item(kLeftTree);
            RECT rc;
            GetClientRect(left, &rc);
            POINT empty = {rc.right / 2, rc.bottom - 4};
            ClientToScreen(left, &empty);
            RightClick(empty);
            d.menusOpened = before;
        },
        [&](Tree& d) {
            EXPECT_EQ(d.menusOpened, 2);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Reduces an item to its greyed and checked bits: 0 is a plain enabled item, and -1 means that
    // the menu has no such item. That keeps an absent command apart from a greyed one.
    auto state = [](const std::vector<Tree::MenuItem>& menu, UINT id) -> int {
        for (const auto& item : menu)
            if (item.id == id) return static_cast<int>(item.state & (MF_GRAYED | MF_CHECKED));
        return -1;
    };
    // Guards the access to the first item below, which would be undefined on an empty vector.
    ASSERT_FALSE(rootMenu.empty());
    EXPECT_EQ(rootMenu[0].text, u"&Insert ");
    // The root refuses 10000, 10002 and 10003 but still lists them greyed, whereas 10008 does not
    // appear on it at all. On the bank it is 10001 that is absent.
    EXPECT_EQ(state(rootMenu, 10000), MF_GRAYED);
    EXPECT_EQ(state(rootMenu, 10001), 0);
    EXPECT_EQ(state(rootMenu, 10002), MF_GRAYED);
    EXPECT_EQ(state(rootMenu, 10003), MF_GRAYED);
    EXPECT_EQ(state(rootMenu, 10008), -1);
    EXPECT_EQ(state(bankMenu, 10000), 0);  // bank 4 is free
    EXPECT_EQ(state(bankMenu, 10001), -1);
    EXPECT_EQ(state(bankMenu, 10002), 0);
    EXPECT_EQ(state(bankMenu, 10008), MF_CHECKED);
    EXPECT_FALSE(Instrument(u"Alpha Synth")->IsDrumPatch(3, -1));  // the pick turned it off
}

TEST_F(DragMenuFileTest, ChosenInstrumentsAreImportedAndOneIsExported) {
    // The imported file lies in a folder of its own, so the remembered folder differs between the
    // import and the export and both updates can be told apart.
    std::filesystem::create_directories(dir.file("sub"));
    // Both instruments use the same patch list. Choosing just one must bring in that instrument
    // and the list it needs, and leave the other behind.
    WriteFile(dir.file("sub/other.ins"),
              ".Patch Names\r\n[Gamma Sounds]\r\n0=Organ\r\n.Instrument Definitions\r\n"
              "[Gamma Keys]\r\nPatch[*]=Gamma Sounds\r\n[Delta Drums]\r\nPatch[*]=Gamma Sounds\r\n");
    // The file dialogs are answered by kind, one path for opening and one for saving, both given
    // before the editor runs.
    CommonDialogScriptPath(CommonDialogKind::Open, std::u16string(CString(dir.file("sub/other.ins").c_str()).GetString()));
    CommonDialogScriptPath(CommonDialogKind::Save, std::u16string(CString(dir.file("alpha.ins").c_str()).GetString()));
    Tree dlg(services, nullptr, nullptr);
    dlg.steps = {
        [&](Tree& d) { PostMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(9610, BN_CLICKED), 0); },
        [&](Tree& d) {  // the choice of instruments
            ASSERT_NE(d.nested, nullptr);
            HWND list = GetDlgItem(d.nested, 9601), ok = GetDlgItem(d.nested, IDOK);
            EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
            EXPECT_FALSE(IsWindowEnabled(ok));
            // LB_SETSEL does not notify the parent window, unlike a click by the user. The
            // LBN_SELCHANGE is therefore sent by hand, or the dialog would not update its OK
            // button.
            auto choose = [&](int index, BOOL on) {
                SendMessageW(list, LB_SETSEL, on, index);
                SendMessageW(d.nested, WM_COMMAND, MAKEWPARAM(9601, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            };
            // The row is found by its text, so the test does not depend on the order in which the
            // list shows the instruments.
            int gamma = static_cast<int>(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                      reinterpret_cast<LPARAM>(u"Gamma Keys")));
            choose(gamma, TRUE);
            EXPECT_TRUE(IsWindowEnabled(ok));
            // Taking the choice back must disable OK again, which shows that the button follows
            // the current selection and not merely the first change.
            choose(gamma, FALSE);
            EXPECT_FALSE(IsWindowEnabled(ok));
            choose(gamma, TRUE);
            SendMessageW(d.nested, WM_COMMAND, IDOK, 0);
        },
        [&](Tree& d) {
            HWND left = d.Item(kLeftTree), right = d.Item(kRightTree);
            EXPECT_NE(Find(left, {u"Instruments", u"Gamma Keys"}), nullptr);
            EXPECT_EQ(Find(left, {u"Instruments", u"Delta Drums"}), nullptr);
            HTREEITEM patchRoot = Find(right, {u"Patch Names"});
            // The imported list was added below Patch Names without opening that branch.
            // TVM_GETITEMSTATE returns the state bits picked by the mask, so zero means collapsed.
            EXPECT_FALSE(SendMessageW(right, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(patchRoot), TVIS_EXPANDED));
            EXPECT_NE(Find(right, {u"Patch Names", u"Gamma Sounds"}), nullptr);
            // The folder is remembered with its trailing slash and without the file name.
            EXPECT_EQ(d.Context().services.lastFolder, CString(dir.file("sub/").c_str()));
            // Export Alpha Synth through its menu.
            MenuScriptPick(10008);
            RightClick(LabelPoint(left, Find(left, {u"Instruments", u"Alpha Synth"})));
        },
        [&](Tree& d) { SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0); },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.step, dlg.steps.size());
    std::vector<CString> exported;
    // The exported file is read back with the program's own reader: it must list Alpha Synth
    // alone, although the editor holds more instruments by then.
    ASSERT_TRUE(ListInstrumentNames(CString(dir.file("alpha.ins").c_str()), &exported));
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], CString(u"Alpha Synth"));
    // The export came last, so its folder has replaced the one remembered from the import.
    EXPECT_EQ(services.lastFolder, CString((dir.path() + "/").c_str()));
    // OK also writes the imported instrument to the master file, so the import outlasts the
    // dialog.
    EXPECT_NE(ReadFile(MasterPath()).find("[Gamma Keys]"), std::string::npos);
}

}  // namespace
