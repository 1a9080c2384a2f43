/*
 * Connects the controls of a dialog to properties in three tables that share the control id as
 * key: the bindings, backup copies of the properties, and the items that move the data. Bind fills
 * the first, and AttachControls, which needs existing control windows, fills the other two.
 * Exchange then works through the items, and RestoreProperties copies the backups into the live
 * properties. DeleteItems ends the cycle, so a restore has to come before it.
 */
#include "foundation/PropBindingTable.h"

#include <new>

#include "foundation/DlgItem.h"
#include "foundation/WindowUtil.h"
#include "foundation/props/Property.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

namespace {

const int kGrowQuantum = 16;

// The item that serves a control of this class and button type; null for any other control.
CDlgItem* MakeDlgItem(HWND control, CProperty* property) {
    if (IsWindowClass(control, u"EDIT")) return new (std::nothrow) CDlgItemEdit(property);
    if (IsWindowClass(control, TRACKBAR_CLASSW)) return new (std::nothrow) CDlgItemSlider(property);
    if (!IsWindowClass(control, u"BUTTON")) return nullptr;
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole. Push buttons and group boxes get no item.
    switch (static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return new (std::nothrow) CDlgItemCheckBox(property);
    case BS_AUTORADIOBUTTON: return new (std::nothrow) CDlgItemRadioGroup(property);
    default: return nullptr;
    }
}

}  // namespace

CPropBindingTable::CPropBindingTable()
    : m_bound(kGrowQuantum, 0, TRUE), m_backups(kGrowQuantum, 0, TRUE), m_items(kGrowQuantum, 0, TRUE) {}

// Only backups and items are freed; the bound properties belong to someone else and must outlive
// any use of the table.
CPropBindingTable::~CPropBindingTable() { DeleteItems(); }

BOOL CPropBindingTable::Bind(CWnd*, int controlId, CProperty* property) {
    if (!property) return FALSE;
    return m_bound.SetAt(controlId, property);
}

void CPropBindingTable::AttachControls(CWnd* dialog) {
    for (int i = 0; i < m_bound.GetCount(); ++i) {
        const int id = m_bound.GetKeyAt(i);
        CProperty* property = m_bound.GetAt(i);
        // The backup is taken before the control is looked up, so a property whose control is
        // missing can be restored too.
        if (CProperty* backup = property->Clone()) {
            CProperty* old = nullptr;
            const BOOL had = m_backups.Lookup(id, &old);
            if (m_backups.SetAt(id, backup)) {
                // The old backup is deleted only once the new one has taken its place; if storing
                // fails, the table still holds a valid pointer.
                if (had) delete old;
            } else {
                delete backup;
            }
        }
        HWND control = dialog ? ::GetDlgItem(dialog->m_hWnd, id) : nullptr;
        if (!control) continue;
        CDlgItem* item = MakeDlgItem(control, property);
        if (!item) continue;
        // An id that already has an item keeps it, so attaching twice neither leaks nor replaces
        // one. An item is attached only after the table owns it.
        if (m_items.Lookup(id, nullptr) || !m_items.SetAt(id, item)) {
            delete item;
            continue;
        }
        item->Attach(id, dialog);
    }
}

BOOL CPropBindingTable::Exchange(CWnd* dialog, CDataExchange* pDX) {
    if (!pDX || pDX->m_bFail) return FALSE;
    if (!pDX->m_bSaveAndValidate) {
        for (int i = 0; i < m_items.GetCount(); ++i) m_items.GetAt(i)->Update(FALSE, m_items.GetKeyAt(i), dialog);
        return TRUE;
    }
    // All items are validated before any is saved, so a refusal by the last control leaves every
    // property as it was.
    for (int i = 0; i < m_items.GetCount(); ++i) {
        const int id = m_items.GetKeyAt(i);
        if (!m_items.GetAt(i)->Validate(id, dialog)) {
            // Fail returns the focus to the control prepared last, so the refusing one has to be
            // named first.
            pDX->PrepareEditCtrl(id);
            pDX->Fail();
            return FALSE;
        }
    }
    for (int i = 0; i < m_items.GetCount(); ++i) m_items.GetAt(i)->Update(TRUE, m_items.GetKeyAt(i), dialog);
    return TRUE;
}

void CPropBindingTable::RestoreProperties() {
    for (int i = 0; i < m_backups.GetCount(); ++i) {
        CProperty* live = nullptr;
        // The value is copied into the live object instead of swapping pointers, so the owner's
        // pointers stay good. An id that is no longer bound is skipped.
        if (m_bound.Lookup(m_backups.GetKeyAt(i), &live)) live->CopyFrom(*m_backups.GetAt(i));
    }
}

void CPropBindingTable::DeleteItems() {
    for (int i = 0; i < m_backups.GetCount(); ++i) delete m_backups.GetAt(i);
    // Emptying the table after the deletes makes a second call harmless, such as the one from the
    // destructor.
    m_backups.RemoveAll();
    for (int i = 0; i < m_items.GetCount(); ++i) delete m_items.GetAt(i);
    m_items.RemoveAll();
}

BOOL CPropBindingTable::Lookup(int controlId, CProperty** property) const { return m_bound.Lookup(controlId, property); }
