/*
 * Moves values between dialog controls and the properties bound to them: text for edits, 32-bit
 * integers carried in a VARIANT for check boxes, radio groups and trackbars. A slider needs Attach
 * first, because its Update does nothing until the control is subclassed and has a range; the
 * other kinds find their control through the dialog when asked. Only edit text can be refused.
 * Validate tries it on a copy of the property, and a saving Update then parses it into the real
 * one without checking again.
 */
#include "foundation/DlgItem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/ResString.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/Property.h"
#include "platform/com/Variant.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "resources/StringIds.h"

namespace {

// The property's value as a 32-bit integer; FALSE when it does not convert.
BOOL PropertyAsI4(const CProperty& property, int32_t* value) {
    VARIANT v;
    VariantInit(&v);
    property.GetVariant(&v);
    BOOL ok = VariantAsI4(v, value);
    // Cleared only after the conversion, since a VARIANT can own memory such as a string.
    VariantClear(&v);
    return ok;
}

BOOL SetPropertyI4(CProperty* property, int32_t value) {
    VARIANT v;
    VariantInit(&v);
    // An integer in a VARIANT owns nothing, so there is no VariantClear to match.
    SetVariantI4(&v, value);
    return property->SetVariant(v);
}

void ShowText(CWnd* control, const CProperty& property) {
    CString text;
    property.Format(text);
    control->SetWindowText(text.GetString());
}

// The result of Parse is dropped, so a refusal shows only if the text went through
// ValidatePropertyText beforehand.
void ParseText(CWnd* control, CProperty* property) {
    CString text;
    control->GetWindowText(text);
    property->Parse(text.GetString());
}

void ShowRangeMessage(const CProperty& property) {
    // The limits GetLimits hands out belong to this function, hence the deletes below. With just
    // one of them there is no range to quote and no message appears.
    CProperty* low = nullptr;
    CProperty* high = nullptr;
    if (!property.GetLimits(&low, &high)) return;
    if (low && high) {
        CString lowText, highText, message;
        low->Format(lowText);
        high->Format(highText);
        message.Format(LoadResString(IDS_VALUE_RANGE), lowText.GetString(), highText.GetString());
        AfxMessageBox(message.GetString(), MB_ICONEXCLAMATION);
    }
    delete low;
    delete high;
}

}  // namespace

BOOL ValidatePropertyText(CWnd* edit, CProperty* property) {
    if (!edit || !edit->GetSafeHwnd() || !property) return FALSE;
    // Parsing into a throwaway copy keeps the property unchanged whatever the user typed, even
    // text that parses; storing it is a separate step.
    CProperty* clone = property->Clone();
    if (!clone) return FALSE;  // nothing to check against: better refused than taken unchecked
    CString text;
    edit->GetWindowText(text);
    BOOL ok = clone->Parse(text.GetString());
    delete clone;
    if (!ok) ShowRangeMessage(*property);
    return ok;
}

void DDX_Property(CDataExchange* pDX, int controlId, CProperty* property) {
    // Once one control has failed the exchange, further calls in the same pass neither load nor
    // save.
    if (!pDX || pDX->m_bFail || !property) return;
    HWND h = pDX->PrepareEditCtrl(controlId);
    if (!h) return;
    CWnd* edit = CWnd::FromHandle(h);
    if (!pDX->m_bSaveAndValidate) {
        ShowText(edit, *property);
        return;
    }
    if (!ValidatePropertyText(edit, property)) {
        pDX->Fail();
        return;
    }
    ParseText(edit, property);
}

CDlgItem::~CDlgItem() = default;

// ---- Edit ----

CDlgItemEdit::CDlgItemEdit(CProperty* property) : CDlgItem(property), m_edit(property, TRUE) {}

// Still subclassed, the window would be destroyed along with m_edit, because a CWnd destroys the
// window it holds.
CDlgItemEdit::~CDlgItemEdit() {
    // The control is the dialog's: it goes back to it (the spin buttons go with the edit object).
    if (m_edit.GetSafeHwnd()) m_edit.UnsubclassWindow();
}

// Falls back to the dialog's own control, so validating and updating also work before Attach or
// when subclassing did not succeed.
CWnd* CDlgItemEdit::Control(int controlId, CWnd* dialog) {
    if (m_edit.GetSafeHwnd()) return &m_edit;
    return dialog ? dialog->GetDlgItem(controlId) : nullptr;
}

void CDlgItemEdit::Attach(int controlId, CWnd* dialog) {
    if (!dialog || !m_edit.SubclassDlgItem(static_cast<UINT>(controlId), dialog)) return;
    if (m_property && m_property->CanSpin()) m_edit.CreateSpin(TRUE);
}

BOOL CDlgItemEdit::Validate(int controlId, CWnd* dialog) {
    return ValidatePropertyText(Control(controlId, dialog), m_property);
}

void CDlgItemEdit::Update(BOOL save, int controlId, CWnd* dialog) {
    CWnd* control = Control(controlId, dialog);
    if (!control || !m_property) return;
    if (save) ParseText(control, m_property);
    else ShowText(control, *m_property);
}

// ---- Check box ----

void CDlgItemCheckBox::Attach(int, CWnd*) {}

BOOL CDlgItemCheckBox::Validate(int, CWnd*) { return TRUE; }

void CDlgItemCheckBox::Update(BOOL save, int controlId, CWnd* dialog) {
    HWND button = dialog ? ::GetDlgItem(dialog->m_hWnd, controlId) : nullptr;
    if (!button || !m_property) return;
    if (save) {
        // BM_GETCHECK gives 0, 1 or 2 (third state), and that number goes to the property as it
        // is: a checked box is saved as 1, not as -1.
        SetPropertyI4(m_property, static_cast<int32_t>(::SendMessageW(button, BM_GETCHECK, 0, 0)));
        return;
    }
    int32_t value = 0;
    if (!PropertyAsI4(*m_property, &value)) return;
    // A true boolean arrives as -1: every value but 0 and the third state checks the box.
    WPARAM state = value == 0 ? BST_UNCHECKED : value == BST_INDETERMINATE ? BST_INDETERMINATE : BST_CHECKED;
    ::SendMessageW(button, BM_SETCHECK, state, 0);
}

// ---- Radio group ----

void CDlgItemRadioGroup::Attach(int, CWnd*) {}

BOOL CDlgItemRadioGroup::Validate(int, CWnd*) { return TRUE; }

void CDlgItemRadioGroup::Update(BOOL save, int controlId, CWnd* dialog) {
    if (!dialog || !m_property) return;
    // A property that does not convert leaves -1 here, which loads the group with no button
    // checked.
    int value = -1;
    if (!save) {
        int32_t v = 0;
        if (PropertyAsI4(*m_property, &v)) value = v;
    }
    // The group walk of the framework's own radio exchange, run outside any exchange of the dialog.
    CDataExchange dx(dialog, save);
    DDX_Radio(&dx, controlId, value);
    // The last-control handle stays null when the exchange met no control; the property then keeps
    // its value instead of being set to -1.
    if (save && dx.m_hWndLastControl) SetPropertyI4(m_property, value);
}

// ---- Slider ----

CDlgItemSlider::~CDlgItemSlider() {
    if (m_slider.GetSafeHwnd()) m_slider.UnsubclassWindow();
}

// Serves both directions, since mirroring twice gives the position back: with limits 0 and 100,
// the value 30 sits at position 70, and position 70 reads as 30. A horizontal trackbar passes
// positions through unchanged.
int CDlgItemSlider::Mirrored(int position) const {
    if (!(m_slider.GetStyle() & TBS_VERT)) return position;
    // In 64 bits, since wide ranges or a value far outside them would overflow; the trackbar
    // clamps what lies beyond its range anyway.
    const int64_t mirrored = static_cast<int64_t>(m_minimum) + m_maximum - position;
    return static_cast<int>(std::clamp<int64_t>(mirrored, INT32_MIN, INT32_MAX));
}

void CDlgItemSlider::Attach(int controlId, CWnd* dialog) {
    if (!dialog || !m_slider.SubclassDlgItem(static_cast<UINT>(controlId), dialog)) return;
    CProperty* low = nullptr;
    CProperty* high = nullptr;
    // Both limits must exist and convert to integers; otherwise m_hasRange stays FALSE, the
    // trackbar is disabled and Update leaves control and property alone.
    if (m_property && m_property->GetLimits(&low, &high) && low && high)
        m_hasRange = PropertyAsI4(*low, &m_minimum) && PropertyAsI4(*high, &m_maximum);
    delete low;
    delete high;
    if (!m_hasRange) {
        m_slider.EnableWindow(FALSE);
        return;
    }
    m_slider.SetRange(m_minimum, m_maximum);
    m_slider.SetLineSize(1);
    // The span is taken in 64 bits because limits near both ends of the 32-bit range would
    // overflow an int. Limits -50 and 150 give a page and tick distance of 20.
    const int tenth = static_cast<int>(std::llabs(static_cast<int64_t>(m_maximum) - m_minimum) / 10);
    m_slider.SetPageSize(tenth);
    m_slider.SetTicFreq(tenth);
    m_slider.SetPos(m_minimum);
}

BOOL CDlgItemSlider::Validate(int, CWnd*) { return TRUE; }

void CDlgItemSlider::Update(BOOL save, int, CWnd*) {
    // Without a range the trackbar is disabled and its position means nothing.
    if (!m_slider.GetSafeHwnd() || !m_property || !m_hasRange) return;
    if (save) {
        SetPropertyI4(m_property, Mirrored(m_slider.GetPos()));
        return;
    }
    int32_t value = 0;
    // A value that does not convert leaves the thumb where it is.
    if (PropertyAsI4(*m_property, &value)) m_slider.SetPos(Mirrored(value));
}
