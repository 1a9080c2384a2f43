// The dialog base driven as a user drives it in the headless display: bound controls validated
// on OK, Cancel undoing even what an Apply stored, double-clicks that confirm, and the guard
// against opening the outermost modal dialog a second time.
#include "ui/framework/GenDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "resources/Resources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/MessageBoxScript.h"

namespace {

// Runs a small in-memory dialog through its modal loop with simulated mouse and keyboard input. A
// test binds properties to control ids, fills a list of steps and calls DoModal, and the dialog's
// idle handler then runs the steps from inside the loop. Results are read back from the
// properties, the message box log and the count of steps run. The properties live in the fixture
// and so outlast each modal dialog. After each fixture test the global modal depth and outermost
// template id must be zero again.
enum : WORD { IDC_LEVEL = 100, IDC_LOUD, IDC_LIST, IDC_MODE_A, IDC_MODE_B, IDC_CHECK, IDC_APPLY };

std::vector<BYTE> MixTemplate() {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 220, 120, u"Mix");
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 10, 10, 60, 12, IDC_LEVEL);
    t.item(u"BUTTON", u"Loud", WS_TABSTOP | BS_AUTOCHECKBOX, 10, 26, 60, 12, IDC_LOUD);
    t.item(u"LISTBOX", u"", WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 120, 10, 80, 40, IDC_LIST);
    t.item(u"BUTTON", u"A", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 10, 42, 30, 12, IDC_MODE_A);
    t.item(u"BUTTON", u"B", BS_RADIOBUTTON, 45, 42, 30, 12, IDC_MODE_B);
    // A check box reports double-clicks to its parent only with BS_NOTIFY. With the style set, the
    // double-click test shows that the notification arrives and still does not confirm the dialog.
    // WS_GROUP here also ends the radio group begun by button A.
    t.item(u"BUTTON", u"Check", WS_GROUP | BS_AUTOCHECKBOX | BS_NOTIFY, 10, 58, 60, 12, IDC_CHECK);
    t.item(u"BUTTON", u"Apply", WS_TABSTOP | BS_PUSHBUTTON, 10, 100, 50, 14, IDC_APPLY);
    t.item(u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 100, 50, 14, IDOK);
    t.item(u"BUTTON", u"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 165, 100, 50, 14, IDCANCEL);
    t.item(u"STATIC", u"Level", SS_LEFT, 80, 10, 30, 12, 0xFFFF);
    return t.b;
}

// Each time the modal loop runs out of messages the next step runs.
class MixDialog : public CGenDialog, public uitest::IdleSteps<MixDialog> {
public:
    // The id goes only to the base class, where it is what the reopening guard compares. The
    // controls come from the template in memory, so 9001 and 9002 look the same and differ only to
    // the guard.
    explicit MixDialog(UINT templateId) : CGenDialog(templateId) {
        std::vector<BYTE> t = MixTemplate();
        InitModalIndirect(t.data(), static_cast<DWORD>(t.size()));
    }
    // Stays 0 when DoModal turns the dialog away before any window is initialised.
    int initialised = 0;

    BOOL OnInitDialog() override {
        ++initialised;
        CListBox* list = static_cast<CListBox*>(GetDlgItem(IDC_LIST));
        // The entries go in before the base class call, since that is where MFC first loads values
        // into the controls.
        for (LPCWSTR entry : {u"Drums", u"Bass"}) list->AddString(entry);
        return CGenDialog::OnInitDialog();
    }
    // Stores the edits in the bound properties while the dialog stays open, which gives Cancel
    // something to undo.
    void OnApply() { UpdateData(TRUE); }
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        // Returning 0 ends idle work until another message arrives, so the input made by one step
        // is handled before the next step runs.
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MixDialog, CGenDialog)
    ON_BN_CLICKED(IDC_APPLY, &MixDialog::OnApply)
    ON_MESSAGE(WM_KICKIDLE, &MixDialog::OnKickIdle)
END_MESSAGE_MAP()

POINT CentreOf(CWnd& dialog, int id) { return talvotest::centreOf(::GetDlgItem(dialog.m_hWnd, id)); }

void Click(CWnd& dialog, int id) {
    POINT p = CentreOf(dialog, id);
    DisplayClick(MouseButton::Left, p.x, p.y);
}

// Characters go to the focused window, so focus is set first. Selecting the whole text makes the
// first character replace the old value: typing 150 over 5 gives 150, not 5150.
void TypeInto(CWnd& dialog, int id, const char16_t* text) {
    HWND edit = ::GetDlgItem(dialog.m_hWnd, id);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const char16_t* p = text; *p; ++p) DisplayChar(*p);
}

std::u16string TextOf(CWnd& dialog, int id) {
    CString s;
    dialog.GetDlgItemText(id, s);
    return s.GetString();
}

class GenDialogTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        TalvoRegisterResources();
    }
    void TearDown() override {
        // Checked after every test, so a DoModal path that forgets to restore the guard's state
        // fails in the test that took it.
        EXPECT_EQ(g_modalDialogDepth, 0);
        EXPECT_EQ(g_outerModalTemplateId, 0u);
        FrameworkTest::TearDown();
    }
    CPropInt level{5, 0, 100};
    CPropBool loud{FALSE};
};

TEST_F(GenDialogTest, OutOfRangeTextKeepsTheDialogOpenAndCancelUndoesEvenAnApply) {
    MixDialog dlg(9001);
    dlg.BindProperty(IDC_LEVEL, &level);
    dlg.BindProperty(IDC_LOUD, &loud);
    HWND focusAfterRefusal = nullptr, levelEdit = nullptr;
    dlg.steps = {
        [&](MixDialog& d) {
            EXPECT_EQ(TextOf(d, IDC_LEVEL), u"5");
            TypeInto(d, IDC_LEVEL, u"150");
            Click(d, IDOK);
        },
        [&](MixDialog& d) {
            focusAfterRefusal = ::GetFocus();
            levelEdit = ::GetDlgItem(d.m_hWnd, IDC_LEVEL);
            TypeInto(d, IDC_LEVEL, u"42");
            Click(d, IDC_LOUD);
            Click(d, IDC_APPLY);
        },
        [&](MixDialog& d) {
            EXPECT_EQ(level.GetValue(), 42);
            EXPECT_TRUE(loud.GetValue());
            // 77 is in range but only ever reaches the edit. The property still holds 42 from
            // Apply, and Cancel has to bring it back to 5.
            TypeInto(d, IDC_LEVEL, u"77");
            Click(d, IDCANCEL);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Three steps prove that the refused OK left the loop running; had 150 been accepted, only the
    // first would have run.
    EXPECT_EQ(dlg.step, 3u);
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Please enter a value between 0 and 100.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(focusAfterRefusal, levelEdit);
    // Back to the values from before the dialog opened.
    EXPECT_EQ(level.GetValue(), 5);
    EXPECT_FALSE(loud.GetValue());
}

TEST_F(GenDialogTest, OkKeepsTheEditsAndTheDialogOpensAgainWithThem) {
    for (int round = 0; round < 2; ++round) {
        MixDialog dlg(9001);
        dlg.BindProperty(IDC_LEVEL, &level);
        dlg.BindProperty(IDC_LOUD, &loud);
        std::u16string shown;
        dlg.steps = {[&](MixDialog& d) {
            shown = TextOf(d, IDC_LEVEL);
            TypeInto(d, IDC_LEVEL, round == 0 ? u"64" : u"65");
            // Return is pressed with the focus still in the edit, so it acts through the default
            // button, OK.
            DisplayKeyDown(VK_RETURN);
            DisplayKeyUp(VK_RETURN);
        }};
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // The second round uses a new dialog object, so the 64 it shows can only have come from
        // the property.
        EXPECT_EQ(shown, round == 0 ? u"5" : u"64");
        EXPECT_EQ(level.GetValue(), round == 0 ? 64 : 65);
    }
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(GenDialogTest, DoubleClicksOnListEntriesAndRadioButtonsConfirm) {
    struct Case {
        int control;
        INT_PTR result;
    } cases[] = {{IDC_LIST, IDOK}, {IDC_MODE_A, IDOK}, {IDC_MODE_B, IDOK}, {IDC_CHECK, IDCANCEL}};
    for (const Case& c : cases) {
        MixDialog dlg(9001);
        dlg.BindProperty(IDC_LIST, &level);
        dlg.steps = {
            [&](MixDialog& d) {
                POINT p = CentreOf(d, c.control);
                if (c.control == IDC_LIST) {  // on the first entry
                    RECT list;
                    ::GetWindowRect(::GetDlgItem(d.m_hWnd, IDC_LIST), &list);
                    // The centre of the list may lie below its two entries, so the point is moved
                    // up near the top edge.
                    p.y = list.top + 6;
                }
                DisplayDoubleClick(MouseButton::Left, p.x, p.y);
            },
            [&](MixDialog& d) { d.EndDialog(IDCANCEL); },  // reached only when the double-click did not confirm
        };
        EXPECT_EQ(dlg.DoModal(), c.result) << c.control;
        // One step means the double-click itself closed the dialog. The check box case needs the
        // second step, whose EndDialog supplies the IDCANCEL.
        EXPECT_EQ(dlg.step, c.result == IDOK ? 1u : 2u) << c.control;
    }
}

TEST_F(GenDialogTest, TheOutermostModalTemplateIsNotOpenedAgainInsideIt) {
    MixDialog outer(9001);
    // -5 is neither IDOK nor IDCANCEL, so a DoModal call that was never reached cannot pass for a
    // result.
    INT_PTR sameInside = -5, sameDeeper = -5, otherDeeper = -5, otherInside = -5;
    int sameInitialised = -1;
    LONG depthInside = 0;
    outer.steps = {[&](MixDialog& o) {
        MixDialog same(9001);
        sameInside = same.DoModal();
        sameInitialised = same.initialised;
        MixDialog other(9002);
        other.steps = {[&](MixDialog& inner) {
            // The outer dialog counts 1 and this one 2; the refused one before it has left no
            // count behind.
            depthInside = g_modalDialogDepth;
            MixDialog again(9001);
            sameDeeper = again.DoModal();
            // Only the outermost template is guarded: the inner one may open inside itself.
            MixDialog innerAgain(9002);
            innerAgain.steps = {[](MixDialog& d) { d.EndDialog(IDOK); }};
            otherDeeper = innerAgain.DoModal();
            inner.EndDialog(IDOK);
        }};
        otherInside = other.DoModal();
        // Closing a nested dialog must not clear the guard while the outermost one is still open.
        EXPECT_EQ(g_outerModalTemplateId, 9001u);
        o.EndDialog(IDOK);
    }};
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(sameInside, IDCANCEL);
    EXPECT_EQ(sameInitialised, 0);  // refused without showing anything
    EXPECT_EQ(otherInside, IDOK);
    EXPECT_EQ(depthInside, 2);
    EXPECT_EQ(sameDeeper, IDCANCEL);
    EXPECT_EQ(otherDeeper, IDOK);
}

// A modeless dialog that owns its property, deleted while open with the bound edit focused.
class OwnsItsLevel : public CGenDialog {
public:
    // The property is a member of the derived class, so C++ destroys it before the base class
    // destructor runs. The binding is still registered at that point.
    OwnsItsLevel() : CGenDialog(9003) { BindProperty(IDC_LEVEL, &level); }
    CPropInt level{5, 0, 100};
};

TEST_F(GenDialogTest, DeletingAnOpenDialogDoesNotTouchItsGoneProperties) {
    std::vector<BYTE> t = MixTemplate();
    auto* dlg = new OwnsItsLevel;
    ASSERT_TRUE(dlg->CreateIndirect(t.data(), static_cast<DWORD>(t.size())));
    dlg->ShowWindow(SW_SHOW);
    HWND edit = ::GetDlgItem(dlg->m_hWnd, IDC_LEVEL);
    ::SetFocus(edit);
    ASSERT_EQ(::GetFocus(), edit);
    delete dlg;
    // Handles whatever the destruction left in the queue, so a late message that reached the
    // deleted dialog would show up here.
    talvotest::pumpMessages();
    EXPECT_FALSE(::IsWindow(edit));
}

}  // namespace
