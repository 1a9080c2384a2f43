/*
 * Runs the dialog that picks bank-select method, bank and patch for one port and channel. The
 * patch box depends on the bank box, so it is filled last and refilled on each change of the
 * bank's choice or text. OnOK has the three boxes store their values while their windows still
 * exist, which lets the caller read them afterwards.
 */
#include "ui/instruments/BankPatchDlg.h"

#include "platform/user/Controls.h"
#include "platform/user/Window.h"

CBankPatchDlg::CBankPatchDlg(CSeq* project, LONG port, LONG channel, int focus, CWnd* parent)
    : CGenDialog(kBankPatchDialog, parent),
      m_method(project),
      m_bank(project),
      m_patch(project),
      m_port(port),
      m_channel(channel),
      m_focus(focus) {}

BOOL CBankPatchDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CString text;
    // Port and channel are zero-based inside and shown from 1, so port 0 reads "1".
    text.Format(u"%ld", static_cast<long>(m_port + 1));
    SetDlgItemText(kBankPatchPort, text.GetString());
    text.Format(u"%ld", static_cast<long>(m_channel + 1));
    SetDlgItemText(kBankPatchChannel, text.GetString());
    // The boxes must be attached to their controls before they are filled, as filling works on the
    // window.
    m_method.SubclassDlgItem(kBankPatchMethod, this);
    m_bank.SubclassDlgItem(kBankPatchBank, this);
    m_patch.SubclassDlgItem(kBankPatchPatch, this);
    m_method.FillMethods(m_port, m_channel);
    m_bank.FillBanks(m_port, m_channel);
    RefillPatches();
    // The patch browser is not part of this program yet.
    if (HWND browse = ::GetDlgItem(m_hWnd, kBankPatchBrowse)) ::EnableWindow(browse, FALSE);
    const int focus = m_focus == 0 ? kBankPatchMethod : m_focus == 1 ? kBankPatchBank : kBankPatchPatch;
    if (HWND box = ::GetDlgItem(m_hWnd, focus)) ::SetFocus(box);
    // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
    // first control.
    return FALSE;
}

// The bank comes from the box's text, so "5-Piano" asks for the patches of bank 5 and "---" for
// those of -1.
void CBankPatchDlg::RefillPatches() { m_patch.Fill(m_port, m_channel, m_bank.GetBank()); }

BOOL CBankPatchDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kBankPatchBank && (HIWORD(wParam) == CBN_SELCHANGE || HIWORD(wParam) == CBN_EDITCHANGE)) {
        // The box's text follows a new choice only after this notice: the choice itself counts.
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            CString text;
            m_bank.GetLBText(m_bank.GetCurSel(), text);
            m_bank.SetWindowText(text.GetString());
        }
        RefillPatches();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CBankPatchDlg::OnOK() {
    m_method.KeepMethod();
    m_bank.KeepBank();
    m_patch.KeepSel();
    CGenDialog::OnOK();
}
