// A dialog class with a message map and data exchange, driven by synthetic input in the
// headless display: typed text, clicks, Enter; a failed check keeps it open on the field.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"

using talvotest::FrameworkTest;

namespace {

// WORD matches the 16-bit item ids of a dialog template. The ids count up from 100, so IDC_APPLY
// is 109.
enum : WORD { IDC_COUNT = 100, IDC_NAME, IDC_LOUD, IDC_MODE_A, IDC_MODE_B, IDC_MODE_C, IDC_KIND, IDC_LIST, IDC_RATE, IDC_APPLY };

// Builds the dialog template in memory. The item count in the header, 12, has to match the number
// of item calls below it, so adding or removing a control means changing both.
std::vector<BYTE> settingsTemplate() {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 12, 220, 160, u"Settings");
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 10, 10, 60, 12, IDC_COUNT);
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 10, 26, 100, 12, IDC_NAME);
    t.item(u"BUTTON", u"Loud", WS_TABSTOP | BS_AUTOCHECKBOX, 10, 42, 60, 12, IDC_LOUD);
    // WS_GROUP here starts the radio group and the one on the combo box ends it. DDX_Radio is
    // given only the first button's id and counts within the group: A is 0, B is 1, C is 2.
    t.item(u"BUTTON", u"A", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 10, 58, 30, 12, IDC_MODE_A);
    t.item(u"BUTTON", u"B", BS_AUTORADIOBUTTON, 45, 58, 30, 12, IDC_MODE_B);
    t.item(u"BUTTON", u"C", BS_AUTORADIOBUTTON, 80, 58, 30, 12, IDC_MODE_C);
    t.item(u"COMBOBOX", u"", WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 10, 74, 80, 60, IDC_KIND);
    t.item(u"LISTBOX", u"", WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 120, 10, 80, 40, IDC_LIST);
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 120, 58, 60, 12, IDC_RATE);
    t.item(u"BUTTON", u"Apply", WS_TABSTOP | BS_PUSHBUTTON, 10, 140, 50, 14, IDC_APPLY);
    t.item(u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 140, 50, 14, IDOK);
    t.item(u"BUTTON", u"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 165, 140, 50, 14, IDCANCEL);
    return t.b;
}

// Runs its own test script from inside the modal loop: the loop's idle message calls the next
// step, the step makes input, and the loop handles that input before it is idle again.
class SettingsDialog : public CDialog {
public:
    // Each start value differs from the one the test enters later (5 and 42, mode 2 and 0, rate
    // 0.5 and 0.25), so a field that was not saved shows up.
    int m_count = 5;
    CString m_name = u"Mix";
    int m_loud = 1;
    int m_mode = 2;
    int m_kind = 1;
    int m_list = 0;
    double m_rate = 0.5;
    CEdit m_countEdit;
    int applies = 0;
    int nameChanges = 0;
    // Each time the loop runs out of messages the next step runs; none left: the test fails.
    std::vector<std::function<void(SettingsDialog&)>> steps;
    // Index of the next step to run; once all have run it equals steps.size().
    size_t step = 0;

    // Runs in both directions, loading the controls and saving from them. Each DDV check directly
    // follows the DDX of its own field, because a failure puts the focus on the control exchanged
    // last. A failure also leaves the function at once: with 150 in the count field, the fields
    // after it are not read.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_COUNT, m_countEdit);
        DDX_Text(pDX, IDC_COUNT, m_count);
        DDV_MinMaxInt(pDX, m_count, 1, 100);
        DDX_Text(pDX, IDC_NAME, m_name);
        DDV_MaxChars(pDX, m_name, 8);
        DDX_Check(pDX, IDC_LOUD, m_loud);
        DDX_Radio(pDX, IDC_MODE_A, m_mode);
        DDX_CBIndex(pDX, IDC_KIND, m_kind);
        DDX_LBIndex(pDX, IDC_LIST, m_list);
        DDX_Text(pDX, IDC_RATE, m_rate);
    }
    BOOL OnInitDialog() override {
        // Temporary objects of controls are of the control's own class.
        CComboBox* kind = static_cast<CComboBox*>(GetDlgItem(IDC_KIND));
        EXPECT_TRUE(kind->IsKindOf(RUNTIME_CLASS(CComboBox)));
        for (LPCWSTR k : {u"Audio", u"MIDI", u"Bus"}) kind->AddString(k);
        CListBox* list = static_cast<CListBox*>(GetDlgItem(IDC_LIST));
        for (LPCWSTR k : {u"First", u"Second"}) list->AddString(k);
        // The base class loads the members into the controls, so the lists must be filled first:
        // m_kind 1 can select "MIDI" only once that entry exists.
        CDialog::OnInitDialog();
        return TRUE;
    }
    void OnApply() {
        ++applies;
        UpdateData(TRUE);
    }
    void OnNameChange() { ++nameChanges; }
    // Runs one step for each idle message. The index moves on before the step is called, so an
    // idle message arriving during a step would not start the same step again. With no steps left
    // it reports a failure and ends the dialog, since DoModal would otherwise wait for input that
    // never comes.
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        if (step < steps.size()) {
            steps[step++](*this);
        } else {
            ADD_FAILURE() << "the dialog is still open after every step";
            EndDialog(IDABORT);
        }
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SettingsDialog, CDialog)
    ON_BN_CLICKED(IDC_APPLY, &SettingsDialog::OnApply)
    ON_EN_CHANGE(IDC_NAME, &SettingsDialog::OnNameChange)
    ON_MESSAGE(WM_KICKIDLE, &SettingsDialog::OnKickIdle)
END_MESSAGE_MAP()

void typeInto(SettingsDialog& d, int id, const char16_t* text) {
    HWND edit = ::GetDlgItem(d.m_hWnd, id);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    // The whole old text is selected, so the first character replaces it: "5" becomes "150" with
    // nothing of the old value left.
    for (const char16_t* p = text; *p; ++p) DisplayChar(*p);
}

// Aims at a point on the display instead of sending the button a message, so the click takes the
// same way as a user's.
void click(SettingsDialog& d, int id) {
    POINT p = talvotest::centreOf(::GetDlgItem(d.m_hWnd, id));
    DisplayClick(MouseButton::Left, p.x, p.y);
}

class DialogTest : public FrameworkTest {};

TEST_F(DialogTest, ModalDialogExchangesDataAndStaysOpenOnABadField) {
    std::vector<BYTE> t = settingsTemplate();
    SettingsDialog dlg;
    ASSERT_TRUE(dlg.InitModalIndirect(t.data(), static_cast<DWORD>(t.size())));
    // The steps capture these by reference and fill them while the dialog is open; they are
    // compared after DoModal, when the controls no longer exist.
    HWND seenFocus = nullptr, countEdit = nullptr;
    CString shownCount;
    dlg.steps = {
        [&](SettingsDialog& d) {
            // The members are in the controls.
            CString s;
            d.GetDlgItemText(IDC_COUNT, s);
            EXPECT_EQ(s, CString(u"5"));
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_MODE_C), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_LOUD), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(d.nameChanges, 0);  // loading the controls notifies nobody
            // Out of range, then Enter.
            MessageBoxScriptAnswer(IDOK);
            // The answer to the message box is set up before this input, because the box opens
            // while Enter is being handled. Enter presses the default button OK, saving finds 150
            // above 100, and the dialog does not close.
            typeInto(d, IDC_COUNT, u"150");
            DisplayKeyDown(VK_RETURN);
            DisplayKeyUp(VK_RETURN);
        },
        [&](SettingsDialog& d) {
            seenFocus = ::GetFocus();
            countEdit = ::GetDlgItem(d.m_hWnd, IDC_COUNT);
            EXPECT_EQ(d.m_countEdit.m_hWnd, countEdit);
            d.GetDlgItemText(IDC_COUNT, shownCount);
            // Fix it and change the rest by hand; Apply saves without closing. Typed keys go to
            // the focus the thread has when it takes them, so the next field waits for the next step.
            typeInto(d, IDC_COUNT, u"42");
        },
        [&](SettingsDialog& d) {
            typeInto(d, IDC_NAME, u"Drums");
            click(d, IDC_LOUD);
            click(d, IDC_MODE_A);
            click(d, IDC_APPLY);
        },
        [&](SettingsDialog& d) {
            EXPECT_EQ(d.applies, 1);
            // Apply has already saved the corrected count, although the dialog is still open.
            EXPECT_EQ(d.m_count, 42);
            ::SendDlgItemMessageW(d.m_hWnd, IDC_KIND, CB_SETCURSEL, 2, 0);
            ::SendDlgItemMessageW(d.m_hWnd, IDC_LIST, LB_SETCURSEL, 1, 0);
            // The two selections above are set by messages and reach m_kind and m_list only when
            // OK saves all fields.
            typeInto(d, IDC_RATE, u"0.25");
            click(d, IDOK);
        },
    };
    INT_PTR result = dlg.DoModal();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.step, 4u);
    // The failed check told the user, kept the dialog open and put the focus on the field.
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::u16string(u"Please enter an integer between 1 and 100."));
    EXPECT_EQ(seenFocus, countEdit);
    // The rejected text stays in the field for the user to correct; it is not reset to the old 5.
    EXPECT_EQ(shownCount, CString(u"150"));
    EXPECT_EQ(dlg.m_count, 42);
    EXPECT_EQ(dlg.m_name, CString(u"Drums"));
    EXPECT_EQ(dlg.m_loud, 0);
    EXPECT_EQ(dlg.m_mode, 0);
    EXPECT_EQ(dlg.m_kind, 2);
    EXPECT_EQ(dlg.m_list, 1);
    EXPECT_DOUBLE_EQ(dlg.m_rate, 0.25);
    EXPECT_GT(dlg.nameChanges, 0);
    // Closing the dialog detaches both wrappers, the dialog's own and the edit bound by
    // DDX_Control.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_countEdit.m_hWnd, nullptr);
}

// Notes whether its owner takes input at the moment the box leaves the screen.
class HidingDialog : public CDialog {
public:
    HWND owner = nullptr;
    int hides = 0;
    bool ownerEnabledAtHide = false;
    // Ends the dialog at the first idle message. WM_WINDOWPOSCHANGING arrives before the change is
    // made, so the owner's state is read while the box is still on screen; the visibility test
    // skips hide requests for a window already hidden. The reading has to come before the base
    // class handles the message.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KICKIDLE) EndDialog(IDOK);
        if (message == WM_WINDOWPOSCHANGING &&
            (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) && ::IsWindowVisible(m_hWnd)) {
            ++hides;
            ownerEnabledAtHide = ::IsWindowEnabled(owner) != 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

// The display delivers a click as it comes: one made on the owner as soon as the box is gone
// would be dropped if the owner were enabled only after the hide.
TEST_F(DialogTest, TheOwnerTakesInputBeforeTheModalBoxLeavesTheScreen) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 1, 100, 40, u"Brief");
    t.item(u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 10, 50, 14, IDOK);
    HidingDialog dlg;
    dlg.owner = owner.m_hWnd;
    ASSERT_TRUE(dlg.InitModalIndirect(t.b.data(), static_cast<DWORD>(t.b.size()), &owner));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Without a counted hide the flag below would just keep its initial false and say nothing
    // about the order.
    EXPECT_EQ(dlg.hides, 1);
    EXPECT_TRUE(dlg.ownerEnabledAtHide);
    EXPECT_TRUE(owner.IsWindowEnabled());
    owner.DestroyWindow();
}

}  // namespace

namespace {

// One edit and nothing else: the text typed decides what the exchange does.
class OneFieldDialog : public CDialog {
public:
    // Selects which member is exchanged with the single edit, control 100, so one template serves
    // all the value types.
    enum Kind { Int, Unsigned, Real, Text } kind = Int;
    int i = 0;
    UINT u = 0;
    double d = 0;
    CString s;
    void DoDataExchange(CDataExchange* pDX) override {
        switch (kind) {
        // Text that is no integer already fails in DDX_Text, so "12a" gets the plain message; "51"
        // parses and is stopped by the range check, which names the limits.
        case Int: DDX_Text(pDX, 100, i); DDV_MinMaxInt(pDX, i, -50, 50); break;
        case Unsigned: DDX_Text(pDX, 100, u); break;
        case Real: DDX_Text(pDX, 100, d); break;
        case Text: DDX_Text(pDX, 100, s); DDV_MaxChars(pDX, s, 4); break;
        }
    }
};

TEST_F(DialogTest, SavingRejectsTextThatIsNotTheValue) {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION, 2, 100, 50, u"One");
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 5, 5, 60, 12, 100);
    t.item(u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 25, 40, 14, IDOK);
    // The message is null where saving succeeds and is read only for failures. The cases sit at
    // the limits: 4294967295 is the largest 32-bit UINT and one more is refused, 1e999 is too
    // large for a double, and "Bass" has exactly the 4 characters allowed.
    struct Case {
        OneFieldDialog::Kind kind;
        const char16_t* typed;
        bool ok;
        const char16_t* message;
    } cases[] = {
        {OneFieldDialog::Int, u" -42 ", true, nullptr},
        {OneFieldDialog::Int, u"12a", false, u"Please enter an integer."},
        {OneFieldDialog::Int, u"", false, u"Please enter an integer."},
        {OneFieldDialog::Int, u"99999999999", false, u"Please enter an integer."},
        {OneFieldDialog::Int, u"51", false, u"Please enter an integer between -50 and 50."},
        {OneFieldDialog::Unsigned, u"4294967295", true, nullptr},
        {OneFieldDialog::Unsigned, u"-1", false, u"Please enter a whole number of 0 or more."},
        {OneFieldDialog::Unsigned, u"4294967296", false, u"Please enter a whole number of 0 or more."},
        {OneFieldDialog::Real, u"1e-3", true, nullptr},
        {OneFieldDialog::Real, u"1,5", false, u"Please enter a number."},
        {OneFieldDialog::Real, u"1e999", false, u"Please enter a number."},
        {OneFieldDialog::Text, u"Bass", true, nullptr},
        {OneFieldDialog::Text, u"Basses", false, u"Please enter no more than 4 characters."},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case lets the size check below count only this case's boxes.
        MessageBoxClearLog();
        OneFieldDialog dlg;
        dlg.kind = c.kind;
        ASSERT_TRUE(dlg.CreateIndirect(t.b.data(), static_cast<DWORD>(t.b.size())));
        dlg.SetDlgItemText(100, c.typed);
        // An answer is queued for the good cases too, where no box is expected. The script is
        // cleared at the end of each round so that an unused answer cannot serve the next case.
        MessageBoxScriptAnswer(IDOK);
        // Narrowing each character for the failure text works because all the typed strings are
        // ASCII.
        EXPECT_EQ(dlg.UpdateData(TRUE), c.ok ? TRUE : FALSE) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
        std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        if (c.ok) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, std::u16string(c.message));
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, 100));  // the field to correct
        }
        MessageBoxClearScript();
        dlg.DestroyWindow();
    }
    // The loop checks only the result and the message; this dialog also checks that the parsed
    // value lands in the member.
    OneFieldDialog dlg;
    dlg.kind = OneFieldDialog::Int;
    ASSERT_TRUE(dlg.CreateIndirect(t.b.data(), static_cast<DWORD>(t.b.size())));
    dlg.SetDlgItemText(100, u"-7");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.i, -7);
    // A template that runs past its end is refused, not read.
    OneFieldDialog broken;
    // Only the size passed is cut, to 20 bytes; the buffer is the same valid template as before.
    EXPECT_FALSE(broken.CreateIndirect(t.b.data(), 20));
    EXPECT_EQ(broken.m_hWnd, nullptr);
}

}  // namespace
