/*
 * Two dialogs over event kinds, each driven by a table that ties controls to kinds. The first
 * offers one choice out of kChoices and keeps it as an index in m_choice, which changes only on
 * OK. The second passes each click straight to the view, so its boxes mirror the view's filter and
 * nothing waits for OK.
 */
#include "app/views/eventlist/EventKindDialogs.h"

#include <iterator>

#include "app/views/eventlist/EventView.h"
#include "model/EventKinds.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

namespace {

// The position is the choice number, and the button kFirstChoice + i stands for entry i. CONTROL
// is entry 2, so EventKindChoice gives 2 for it and EventKindOfChoice(2) gives it back. Reordering
// the table means reordering the buttons and the special choice numbers too.
constexpr BYTE kChoiceKinds[CEventKindDlg::kChoices] = {
    EventKind::NOTE,  EventKind::KEYAFT,     EventKind::CONTROL, EventKind::PATCH, EventKind::CHANAFT, EventKind::WHEEL,
    EventKind::RPN,   EventKind::NRPN,       EventKind::SYSX,    EventKind::SYSXDATA, EventKind::TEXT, EventKind::LYRIC,
    EventKind::MCI,   EventKind::WAVE,       EventKind::SHAPE,   EventKind::EXPRESSION, EventKind::HAIRPIN, EventKind::CHORD,
};

// One check box: its control id, the kind it shows or hides, and the id of the button that
// switches its whole group. SwitchGroup walks from a group's first row to its last, so the rows of
// a group must stay adjacent.
struct KindBox {
    int control;
    BYTE kind;
    int group;
};
// In group order; a group's first box decides what its button does.
constexpr KindBox kBoxes[] = {
    {1760, EventKind::NOTE, CEventListManagerDlg::kMidiGroup},
    {1778, EventKind::KEYAFT, CEventListManagerDlg::kMidiGroup},
    {1761, EventKind::CONTROL, CEventListManagerDlg::kMidiGroup},
    {1762, EventKind::PATCH, CEventListManagerDlg::kMidiGroup},
    {1763, EventKind::CHANAFT, CEventListManagerDlg::kMidiGroup},
    {1764, EventKind::WHEEL, CEventListManagerDlg::kMidiGroup},
    {1779, EventKind::RPN, CEventListManagerDlg::kMidiGroup},
    {1765, EventKind::NRPN, CEventListManagerDlg::kMidiGroup},
    {1766, EventKind::SYSX, CEventListManagerDlg::kSpecialGroup},
    {1767, EventKind::SYSXDATA, CEventListManagerDlg::kSpecialGroup},
    {1768, EventKind::TEXT, CEventListManagerDlg::kSpecialGroup},
    {1769, EventKind::LYRIC, CEventListManagerDlg::kSpecialGroup},
    {1770, EventKind::MCI, CEventListManagerDlg::kSpecialGroup},
    {1771, EventKind::WAVE, CEventListManagerDlg::kSpecialGroup},
    {1775, EventKind::SHAPE, CEventListManagerDlg::kSpecialGroup},
    {1772, EventKind::EXPRESSION, CEventListManagerDlg::kNotationGroup},
    {1773, EventKind::HAIRPIN, CEventListManagerDlg::kNotationGroup},
    {1774, EventKind::CHORD, CEventListManagerDlg::kNotationGroup},
};

}  // namespace

BYTE EventKindOfChoice(int choice) {
    return choice >= 0 && choice < CEventKindDlg::kChoices ? kChoiceKinds[choice] : BYTE(EventKind::NOTE);
}

// A kind outside the table gives 0, the same answer as NOTE, so the result can't tell the two
// apart.
int EventKindChoice(BYTE kind) {
    for (int i = 0; i < CEventKindDlg::kChoices; ++i)
        if (kChoiceKinds[i] == kind) return i;
    return 0;
}

// ---- the kind an event becomes ----

CEventKindDlg::CEventKindDlg(BOOL audioAllowed, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_audioAllowed(audioAllowed) {}

// The answer depends on the current m_choice as well as on the button asked about: an event that
// is already audio or a shape can't become anything else, so every button is disabled. Otherwise
// audio depends on the caller's flag, and a shape is never on offer.
BOOL CEventKindDlg::IsChoiceEnabled(int choice) const {
    if (m_choice == kAudioChoice || m_choice == kShapeChoice) return FALSE;
    if (choice == kAudioChoice) return m_audioAllowed;
    return choice != kShapeChoice;
}

BOOL CEventKindDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    for (int i = 0; i < kChoices; ++i) {
        CheckDlgButton(kFirstChoice + i, i == m_choice ? BST_CHECKED : BST_UNCHECKED);
        if (CWnd* button = GetDlgItem(kFirstChoice + i)) button->EnableWindow(IsChoiceEnabled(i));
    }
    if (CWnd* chosen = GetDlgItem(kFirstChoice + m_choice)) chosen->SetFocus();
    return FALSE;
}

void CEventKindDlg::OnOK() {
    // With no enabled button checked, m_choice keeps the value it had before the dialog opened.
    for (int i = 0; i < kChoices; ++i)
        if (IsDlgButtonChecked(kFirstChoice + i) == BST_CHECKED && IsChoiceEnabled(i)) m_choice = i;
    CGenDialog::OnOK();
}

// ---- the kinds shown ----

CEventListManagerDlg::CEventListManagerDlg(CEventView* view, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_view(view) {}

BOOL CEventListManagerDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Without a view every box starts clear.
    for (const KindBox& box : kBoxes)
        CheckDlgButton(box.control, m_view && m_view->Filter().IsKindShown(box.kind) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CEventListManagerDlg::SwitchGroup(int groupButton) {
    const KindBox* first = nullptr;
    const KindBox* last = nullptr;
    for (const KindBox& box : kBoxes)
        if (box.group == groupButton) {
            if (!first) first = &box;
            last = &box;
        }
    if (!first || !m_view) return;
    // The first box alone sets the direction for the group. If NOTE is checked and KEYAFT is
    // clear, the MIDI button hides all eight kinds; the next click finds NOTE clear and shows all
    // eight.
    const BOOL show = IsDlgButtonChecked(first->control) != BST_CHECKED;
    // The list read again once, with the group's last kind.
    for (const KindBox* box = first; box <= last; ++box) {
        m_view->SetKindShown(box->kind, show, box == last);
        CheckDlgButton(box->control, show ? BST_CHECKED : BST_UNCHECKED);
    }
}

BOOL CEventListManagerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == kMidiGroup || id == kSpecialGroup || id == kNotationGroup) {
            SwitchGroup(id);
            return TRUE;
        }
        for (const KindBox& box : kBoxes)
            if (box.control == id) {
                // The kind is toggled rather than set from the box's state, so box and filter
                // agree only because OnInitDialog started them equal.
                if (m_view) m_view->ToggleKindShown(box.kind, TRUE);
                return TRUE;
            }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
