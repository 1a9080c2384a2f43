// Message maps and command routing: which entry answers a command, update handlers through
// CCmdUI on menus and controls, and commands that nobody handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "tests/platform/mfc/FrameworkFixture.h"

using talvotest::FrameworkTest;

namespace {

constexpr UINT ID_OPEN = 0x8001, ID_SAVE = 0x8002, ID_UNHANDLED = 0x8003, ID_COLOUR_FIRST = 0x8010,
               ID_COLOUR_LAST = 0x8014, ID_PASS_ON = 0x8020, ID_CHECKED = 0x8030;

class BaseTarget : public CCmdTarget {
public:
    std::vector<std::string> calls;
    void OnOpen() { calls.push_back("base open"); }
    void OnSave() { calls.push_back("base save"); }
    void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
    ON_COMMAND(ID_OPEN, &BaseTarget::OnOpen)
    ON_COMMAND(ID_SAVE, &BaseTarget::OnSave)
    ON_UPDATE_COMMAND_UI(ID_SAVE, &BaseTarget::OnUpdateSave)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
public:
    void OnOpenDerived() { calls.push_back("derived open"); }
    void OnColour(UINT id) { calls.push_back("colour " + std::to_string(id - ID_COLOUR_FIRST)); }
    BOOL OnPassOn(UINT) {
        calls.push_back("pass on");
        return FALSE;  // let the route go on
    }
    void OnUpdateChecked(CCmdUI* ui) {
        ui->SetCheck(1);
        ui->SetText(u"Checked item");
    }
    void OnUpdateColour(CCmdUI* ui) { ui->SetRadio(ui->m_nID == ID_COLOUR_FIRST + 2); }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_COMMAND(ID_OPEN, &DerivedTarget::OnOpenDerived)
    ON_COMMAND_RANGE(ID_COLOUR_FIRST, ID_COLOUR_LAST, &DerivedTarget::OnColour)
    ON_COMMAND_EX(ID_PASS_ON, &DerivedTarget::OnPassOn)
    ON_UPDATE_COMMAND_UI(ID_CHECKED, &DerivedTarget::OnUpdateChecked)
    ON_UPDATE_COMMAND_UI_RANGE(ID_COLOUR_FIRST, ID_COLOUR_LAST, &DerivedTarget::OnUpdateColour)
END_MESSAGE_MAP()

TEST(CmdTargetTest, CommandsFindTheMostDerivedEntryAndRanges) {
    struct Case {
        UINT id;
        BOOL handled;
        std::vector<std::string> calls;
    } cases[] = {
        {ID_OPEN, TRUE, {"derived open"}},   // the derived map hides the base's entry
        {ID_SAVE, TRUE, {"base save"}},      // the base map is searched next
        {ID_COLOUR_FIRST + 3, TRUE, {"colour 3"}},
        {ID_COLOUR_LAST + 1, FALSE, {}},
        {ID_PASS_ON, FALSE, {"pass on"}},    // an _EX handler that declines
        {ID_UNHANDLED, FALSE, {}},
    };
    for (const Case& c : cases) {
        DerivedTarget t;
        EXPECT_EQ(t.OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr), c.handled) << std::hex << c.id;
        EXPECT_EQ(t.calls, c.calls) << std::hex << c.id;
    }
    // Asking who handles a command runs nothing.
    DerivedTarget t;
    AFX_CMDHANDLERINFO info = {nullptr};
    EXPECT_TRUE(t.OnCmdMsg(ID_SAVE, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(info.pTarget, &t);
    EXPECT_TRUE(t.calls.empty());
}

TEST(CmdTargetTest, MenuItemsAreUpdatedAndUnhandledOnesGreyed) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, ID_OPEN, u"Open");
    menu.AppendMenu(MF_STRING, ID_SAVE, u"Save");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_UNHANDLED, u"Nobody");
    menu.AppendMenu(MF_STRING, ID_CHECKED, u"Old text");
    for (UINT id = ID_COLOUR_FIRST; id <= ID_COLOUR_LAST; ++id) menu.AppendMenu(MF_STRING, id, u"Colour");

    DerivedTarget t;
    AfxUpdateMenuCmdUI(&menu, &t, TRUE);
    auto state = [&](UINT id) { return menu.GetMenuState(id, MF_BYCOMMAND); };
    EXPECT_EQ(state(ID_OPEN) & MF_GRAYED, 0u);          // has a command handler
    EXPECT_NE(state(ID_SAVE) & MF_GRAYED, 0u);          // its update handler disabled it
    EXPECT_NE(state(ID_UNHANDLED) & MF_GRAYED, 0u);     // nobody handles it
    EXPECT_NE(state(ID_CHECKED) & MF_CHECKED, 0u);
    EXPECT_NE(state(ID_CHECKED) & MF_GRAYED, 0u);       // an update handler alone does not enable
    CString text;
    menu.GetMenuString(ID_CHECKED, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString(u"Checked item"));
    for (UINT id = ID_COLOUR_FIRST; id <= ID_COLOUR_LAST; ++id)
        EXPECT_EQ((state(id) & MF_CHECKED) != 0, id == ID_COLOUR_FIRST + 2) << id - ID_COLOUR_FIRST;

    // Without disable-if-no-handler the unhandled item keeps its state.
    CMenu second;
    second.CreatePopupMenu();
    second.AppendMenu(MF_STRING, ID_UNHANDLED, u"Nobody");
    AfxUpdateMenuCmdUI(&second, &t, FALSE);
    EXPECT_EQ(second.GetMenuState(ID_UNHANDLED, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

// A parent window whose buttons follow its update handlers.
class ButtonsWnd : public CWnd {
public:
    int opens = 0;
    void OnOpen() { ++opens; }
    void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ButtonsWnd, CWnd)
    ON_COMMAND(ID_OPEN, &ButtonsWnd::OnOpen)
    ON_UPDATE_COMMAND_UI(ID_SAVE, &ButtonsWnd::OnUpdateSave)
    ON_UPDATE_COMMAND_UI(ID_CHECKED, &ButtonsWnd::OnUpdateChecked)
END_MESSAGE_MAP()

class CmdUIControlsTest : public FrameworkTest {};

TEST_F(CmdUIControlsTest, DialogControlsFollowTheirHandlers) {
    ButtonsWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CButton open, save, nobody, check, autoCheck;
    RECT rc = {0, 0, 80, 20};
    ASSERT_TRUE(open.Create(u"Open", BS_PUSHBUTTON | WS_VISIBLE, rc, &parent, ID_OPEN));
    ASSERT_TRUE(save.Create(u"Save", BS_PUSHBUTTON | WS_VISIBLE, rc, &parent, ID_SAVE));
    ASSERT_TRUE(nobody.Create(u"Nobody", BS_PUSHBUTTON | WS_VISIBLE, rc, &parent, ID_UNHANDLED));
    ASSERT_TRUE(check.Create(u"Check", BS_CHECKBOX | WS_VISIBLE, rc, &parent, ID_CHECKED));
    ASSERT_TRUE(autoCheck.Create(u"Auto", BS_AUTOCHECKBOX | WS_VISIBLE, rc, &parent, ID_PASS_ON));

    parent.UpdateDialogControls(&parent, TRUE);
    EXPECT_TRUE(open.IsWindowEnabled());
    EXPECT_FALSE(save.IsWindowEnabled());
    EXPECT_FALSE(nobody.IsWindowEnabled());
    EXPECT_FALSE(check.IsWindowEnabled());  // checked by its handler but nobody carries it out
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(autoCheck.IsWindowEnabled());  // automatic buttons are never greyed for want of a handler

    // A click reaches the parent's command handler; a menu command disabled by its update
    // handler is not carried out.
    open.Click();
    EXPECT_EQ(parent.opens, 1);
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_OPEN, 0), 0);
    EXPECT_EQ(parent.opens, 2);
    parent.DestroyWindow();
}

}  // namespace

namespace {

TEST(CmdTargetTest, WaitCursorsNestAndRestoreTheCursor) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), wait = LoadCursorW(nullptr, IDC_WAIT);
    SetCursor(arrow);
    CCmdTarget t;
    t.BeginWaitCursor();
    EXPECT_EQ(GetCursor(), wait);
    t.BeginWaitCursor();
    t.EndWaitCursor();
    EXPECT_EQ(GetCursor(), wait);  // the outer wait goes on
    SetCursor(arrow);              // something changed it meanwhile
    t.RestoreWaitCursor();
    EXPECT_EQ(GetCursor(), wait);
    t.EndWaitCursor();
    EXPECT_EQ(GetCursor(), arrow);
    t.EndWaitCursor();  // unbalanced: nothing happens
    EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
