// Controls of a dialog bound to properties through the binding table: the item each control
// class gets, loading and saving, the range message, and restoring the values from the open.
#include "foundation/PropBindingTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/DlgItem.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropMsbLsb.h"
#include "foundation/props/PropText.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "resources/Resources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"

namespace {

// A dialog whose only exchange is its table's, made without a modal loop.
class BoundDialog : public CDialog {
public:
    CPropBindingTable table;
    void DoDataExchange(CDataExchange* pDX) override { table.Exchange(this, pDX); }
    BOOL OnInitDialog() override {
        table.AttachControls(this);
        return CDialog::OnInitDialog();
    }
};

struct Control {
    std::u16string cls;
    DWORD style;
    WORD id;
    std::u16string text = u"";
};

// Stands in for the framework's spin window.
CWnd* MakeSpin(CWnd*, const RECT& rect, CWnd* parent, UINT id) {
    CWnd* spin = new CWnd;
    if (!spin->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, rect, parent, id)) {
        delete spin;
        return nullptr;
    }
    return spin;
}

class PropBindingTableTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        TalvoRegisterResources();
        PropEditEnv().createSpin = &MakeSpin;
    }
    void TearDown() override {
        // The items go first, as a dialog base deletes them: the properties of a test are gone.
        dialog.table.DeleteItems();
        dialog.DestroyWindow();
        PropEditEnv() = PropEditEnvironment{};
        FrameworkTest::TearDown();
    }
    // Binds each pair, then makes the dialog: the controls are attached and loaded.
    void Open(const std::vector<Control>& controls, const std::vector<std::pair<int, CProperty*>>& bindings) {
        talvotest::DlgTemplate t;
        t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION, static_cast<WORD>(controls.size()), 240, 160, u"Bound");
        short y = 4;
        for (const Control& c : controls) {
            t.item(c.cls, c.text, c.style, 4, y, 120, 12, c.id);
            y = static_cast<short>(y + 14);
        }
        for (const auto& [id, property] : bindings) ASSERT_TRUE(dialog.table.Bind(&dialog, id, property));
        ASSERT_TRUE(dialog.CreateIndirect(t.b.data(), static_cast<DWORD>(t.b.size())));
    }
    HWND Item(int id) const { return ::GetDlgItem(dialog.m_hWnd, id); }
    std::u16string Text(int id) const {
        CString s;
        dialog.GetDlgItemText(id, s);
        return s.GetString();
    }
    LRESULT Check(int id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0); }
    void SetCheck(int id, WPARAM state) const { ::SendMessageW(Item(id), BM_SETCHECK, state, 0); }

    BoundDialog dialog;
};

TEST_F(PropBindingTableTest, ControlsOfOtherClassesOrButtonTypesTakeNoPart) {
    // Push buttons, plain radio buttons, group boxes, statics and missing controls are bound but
    // get no item: loading leaves their text and saving leaves the property.
    std::vector<Control> controls = {
        {u"BUTTON", BS_PUSHBUTTON, 100, u"Go"},     {u"BUTTON", BS_DEFPUSHBUTTON, 101, u"OK"},
        {u"BUTTON", BS_RADIOBUTTON, 102, u"Plain"}, {u"BUTTON", BS_GROUPBOX, 103, u"Box"},
        {u"STATIC", SS_LEFT, 104, u"Label"},        {u"LISTBOX", WS_BORDER, 105},
    };
    std::vector<CPropInt> values(7, CPropInt(5, 0, 10));
    std::vector<std::pair<int, CProperty*>> bindings;
    for (int i = 0; i < 7; ++i) bindings.push_back({100 + i, &values[i]});  // 106 has no control
    Open(controls, bindings);
    SetCheck(102, BST_CHECKED);
    EXPECT_EQ(Text(100), u"Go");
    EXPECT_EQ(Text(104), u"Label");
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i].GetValue(), 5) << 100 + i;
    CProperty* found = nullptr;
    EXPECT_TRUE(dialog.table.Lookup(106, &found));  // bound all the same
    EXPECT_EQ(found, &values[6]);
    EXPECT_FALSE(dialog.table.Lookup(107, &found));
}

TEST_F(PropBindingTableTest, EditLoadsSavesAndRefusesTextWithTheRangeMessage) {
    CPropBool loud(FALSE);
    CPropInt level(5, 0, 100);
    CPropText name(u"Bass", 16);
    Open({{u"BUTTON", BS_AUTOCHECKBOX, 10, u"Loud"}, {u"EDIT", WS_BORDER, 20}, {u"EDIT", WS_BORDER, 30}},
         {{10, &loud}, {20, &level}, {30, &name}});
    EXPECT_EQ(Text(20), u"5");
    EXPECT_EQ(Text(30), u"Bass");
    // Spin buttons for the number, shrinking its edit; none for the text.
    RECT number, text;
    ::GetWindowRect(Item(20), &number);
    ::GetWindowRect(Item(30), &text);
    EXPECT_EQ((text.right - text.left) - (number.right - number.left), 2 * PropEditEnv().buttonWidth);

    dialog.SetDlgItemText(20, u"42");
    dialog.SetDlgItemText(30, u"Lead");
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(level.GetValue(), 42);
    EXPECT_EQ(name.GetText(), CString(u"Lead"));

    // Out of range: every item is checked before any is saved, so the check box stays too.
    SetCheck(10, BST_CHECKED);
    dialog.SetDlgItemText(20, u"150");
    EXPECT_FALSE(dialog.UpdateData(TRUE));
    EXPECT_EQ(level.GetValue(), 42);
    EXPECT_FALSE(loud.GetValue());
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Please enter a value between 0 and 100.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(::GetFocus(), Item(20));
    int start = -1, end = -1;
    ::SendMessageW(Item(20), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
}

TEST_F(PropBindingTableTest, TextRefusedByAPropertyWithoutLimitsFailsSilently) {
    CPropMsbLsb controller(128);
    Open({{u"EDIT", WS_BORDER, 20}}, {{20, &controller}});
    EXPECT_EQ(Text(20), u"1:0");
    dialog.SetDlgItemText(20, u"200:0");
    EXPECT_FALSE(dialog.UpdateData(TRUE));
    EXPECT_EQ(controller.GetValue(), 128);
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(PropBindingTableTest, CheckBoxesShowAndTakeTheValueAsAnInteger) {
    CPropBool on(TRUE);
    CPropInt tri(2, 0, 2);
    CPropBool plain(FALSE);
    Open({{u"BUTTON", BS_AUTOCHECKBOX, 10, u"On"}, {u"BUTTON", BS_AUTO3STATE, 11, u"Tri"}, {u"BUTTON", BS_CHECKBOX, 12, u"Plain"}},
         {{10, &on}, {11, &tri}, {12, &plain}});
    // A true boolean is -1 as an integer; the box shows it checked, not in a made-up state.
    EXPECT_EQ(Check(10), BST_CHECKED);
    EXPECT_EQ(Check(11), BST_INDETERMINATE);
    EXPECT_EQ(Check(12), BST_UNCHECKED);
    SetCheck(10, BST_UNCHECKED);
    SetCheck(11, BST_CHECKED);
    SetCheck(12, BST_CHECKED);
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_FALSE(on.GetValue());
    EXPECT_EQ(tri.GetValue(), 1);
    EXPECT_TRUE(plain.GetValue());
}

TEST_F(PropBindingTableTest, RadioGroupHoldsTheIndexOfItsCheckedButton) {
    // Three buttons; the fourth starts the next group and is not counted.
    const std::vector<Control> group = {
        {u"BUTTON", WS_GROUP | BS_AUTORADIOBUTTON, 10, u"A"}, {u"BUTTON", BS_AUTORADIOBUTTON, 11, u"B"},
        {u"BUTTON", BS_AUTORADIOBUTTON, 12, u"C"},            {u"BUTTON", WS_GROUP | BS_AUTORADIOBUTTON, 13, u"D"},
    };
    struct Case {
        int value, minimum;
        std::vector<LRESULT> shown;
        int checkBeforeSave;  // control id, 0 for none
        int saved;
    } cases[] = {
        {1, 0, {0, 1, 0}, 12, 2},
        {5, 0, {0, 0, 0}, 0, 5},   // none checked gives -1, which the limits refuse
        {3, 0, {0, 0, 0}, 0, 3},
        {1, -1, {0, 1, 0}, 0, -1},
    };
    for (const Case& c : cases) {
        CPropInt mode(c.value, c.minimum, 5);
        Open(group, {{10, &mode}});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Check(10 + i), c.shown[static_cast<size_t>(i)]) << c.value << " button " << i;
        EXPECT_EQ(Check(13), BST_UNCHECKED) << c.value;
        for (int i = 0; i < 3; ++i) SetCheck(10 + i, BST_UNCHECKED);
        SetCheck(13, BST_CHECKED);
        if (c.checkBeforeSave) SetCheck(c.checkBeforeSave, BST_CHECKED);
        EXPECT_TRUE(dialog.UpdateData(TRUE));
        EXPECT_EQ(mode.GetValue(), c.saved) << c.value;
        dialog.DestroyWindow();
        dialog.table.DeleteItems();
    }
}

TEST_F(PropBindingTableTest, SliderTakesItsRangeFromTheLimitsAndMirrorsWhenVertical) {
    CPropInt up(0, 0, 127);
    CPropInt across(0, 0, 127);
    CPropMsbLsb unlimited(300);
    Open({{TRACKBAR_CLASSW, TBS_VERT | TBS_AUTOTICKS, 10}, {TRACKBAR_CLASSW, TBS_AUTOTICKS, 11}, {TRACKBAR_CLASSW, 0, 12}},
         {{10, &up}, {11, &across}, {12, &unlimited}});
    auto send = [&](int id, UINT message, WPARAM w = 0) { return ::SendMessageW(Item(id), message, w, 0); };
    EXPECT_EQ(send(10, TBM_GETPOS), 127);  // value 0 is at the bottom
    EXPECT_EQ(send(11, TBM_GETPOS), 0);
    EXPECT_EQ(send(10, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(send(10, TBM_GETRANGEMAX), 127);
    EXPECT_EQ(send(10, TBM_GETLINESIZE), 1);
    EXPECT_EQ(send(10, TBM_GETPAGESIZE), 12);
    EXPECT_EQ(send(10, TBM_GETTIC, 0), 12);
    EXPECT_FALSE(::IsWindowEnabled(Item(12)));

    ::SendMessageW(Item(10), TBM_SETPOS, TRUE, 27);
    ::SendMessageW(Item(11), TBM_SETPOS, TRUE, 27);
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(up.GetValue(), 100);
    EXPECT_EQ(across.GetValue(), 27);
    // A disabled slider has no range to speak of: its position is not written back.
    EXPECT_EQ(unlimited.GetValue(), 300);
}

TEST_F(PropBindingTableTest, RestoreGivesBackTheValuesFromWhenTheControlsWereAttached) {
    CPropInt level(5, 0, 100);
    CPropBool loud(TRUE);
    CPropInt mode(2, 0, 2);
    CPropInt pan(64, 0, 127);
    Open({{u"EDIT", WS_BORDER, 10},
          {u"BUTTON", BS_AUTOCHECKBOX, 11, u"Loud"},
          {u"BUTTON", WS_GROUP | BS_AUTORADIOBUTTON, 12, u"A"},
          {u"BUTTON", BS_AUTORADIOBUTTON, 13, u"B"},
          {u"BUTTON", BS_AUTORADIOBUTTON, 14, u"C"},
          {TRACKBAR_CLASSW, WS_GROUP, 15}},
         {{10, &level}, {11, &loud}, {12, &mode}, {15, &pan}});
    // An exchange (a page's Apply, say) stores other values; restoring still goes back to the open.
    dialog.SetDlgItemText(10, u"77");
    SetCheck(11, BST_UNCHECKED);
    SetCheck(14, BST_UNCHECKED);
    SetCheck(12, BST_CHECKED);
    ::SendMessageW(Item(15), TBM_SETPOS, TRUE, 3);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    ASSERT_EQ(level.GetValue(), 77);
    level.SetLimits(50, 60);
    dialog.table.RestoreProperties();
    EXPECT_EQ(level.GetValue(), 5);
    int32_t low = 0, high = 0;
    level.GetLimitValues(&low, &high);
    EXPECT_EQ(low, 0);  // the whole property comes back, limits too
    EXPECT_EQ(high, 100);
    EXPECT_TRUE(loud.GetValue());
    EXPECT_EQ(mode.GetValue(), 2);
    EXPECT_EQ(pan.GetValue(), 64);
    // Without backups there is nothing to restore.
    level.SetValue(9);
    dialog.table.DeleteItems();
    dialog.table.RestoreProperties();
    EXPECT_EQ(level.GetValue(), 9);
}

// A dialog that handles its one edit itself.
class OneEditDialog : public CDialog {
public:
    CPropInt count{3, 1, 16};
    void DoDataExchange(CDataExchange* pDX) override { DDX_Property(pDX, 20, &count); }
};

TEST_F(PropBindingTableTest, PropertyExchangeOfASingleEdit) {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_VISIBLE, 1, 100, 40, u"One");
    t.item(u"EDIT", u"", WS_BORDER, 4, 4, 60, 12, 20);
    OneEditDialog one;
    ASSERT_TRUE(one.CreateIndirect(t.b.data(), static_cast<DWORD>(t.b.size())));
    CString s;
    one.GetDlgItemText(20, s);
    EXPECT_EQ(s, CString(u"3"));
    struct Case {
        const char16_t* typed;
        bool accepted;
        int value;
    } cases[] = {{u"12", true, 12}, {u"0", false, 12}, {u"17", false, 12}, {u"16", true, 16}};
    for (const Case& c : cases) {
        MessageBoxClearLog();
        one.SetDlgItemText(20, c.typed);
        EXPECT_EQ(one.UpdateData(TRUE), c.accepted ? TRUE : FALSE) << c.value;
        EXPECT_EQ(one.count.GetValue(), c.value);
        std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(boxes[0].text, u"Please enter a value between 1 and 16.");
        }
    }
    one.DestroyWindow();
}

}  // namespace
