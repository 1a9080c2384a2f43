#include "app/views/sysx/SysxDialogs.h"

#include <new>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/sysx/SysxText.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Controls.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr UINT kNoF0Text = 16397, kNoF7Text = 16861, kBadCharText = 16399, kNoMemoryText = 17146;
constexpr int kBytesPerLine = 18;

void SysxWarning(UINT id) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(id, 0);
}

}  // namespace

CSysxEditDlg::CSysxEditDlg(CSeq* project, int bank, CWnd* parent)
    : CGenDialog(kSysxEditDialog, parent), m_project(project), m_bank(bank) {}

BOOL CSysxEditDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    auto* edit = static_cast<CEdit*>(GetDlgItem(kSysxEditText));
    if (!edit) return TRUE;
    CString text;
    const CSysxBank* bank = m_project ? m_project->FindSysxBank(SHORT(m_bank)) : nullptr;
    if (bank && bank->GetLength() > 0) {
        // The caller has refused banks too long for the field.
        const ULONGLONG size = bank->GetHexTextSize(kBytesPerLine);
        std::vector<WCHAR> buffer;
        try {
            buffer.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            buffer.clear();
        }
        if (!buffer.empty() && bank->FormatHex(buffer.data(), DWORD(buffer.size()), kBytesPerLine)) text = buffer.data();
    }
    edit->SetLimitText(UINT(kMaxSysxEditChars));
    edit->SetWindowText(text.GetString());
    edit->SetModify(FALSE);
    edit->SetSel(0, 0);
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FIXED_FONT)), FALSE);
    return TRUE;
}

BOOL CSysxEditDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kSysxEditText && HIWORD(wParam) == EN_ERRSPACE) {
        SysxWarning(kNoMemoryText);
        EndDialog(0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CSysxEditDlg::OnOK() {
    auto* edit = static_cast<CEdit*>(GetDlgItem(kSysxEditText));
    if (!edit || !edit->GetModify()) {
        EndDialog(IDOK);
        return;
    }
    CString text;
    edit->GetWindowText(text);
    CSysxBank* bank = m_project ? m_project->FindSysxBank(SHORT(m_bank)) : nullptr;
    if (!bank) bank = CSysxBank::Create(m_project, m_bank);
    if (!bank) {
        SysxWarning(kNoMemoryText);
        EndDialog(0);
        return;
    }
    LONG at = 0;
    switch (bank->ParseHex(text.GetString(), &at)) {
    case SYSX_PARSE_OK:
        if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(m_project)) doc->SetModifiedFlag(TRUE);
        EndDialog(IDOK);
        return;
    case SYSX_PARSE_NO_F0:
        SysxWarning(kNoF0Text);
        edit->SetFocus();
        edit->SetSel(0, 0);
        return;
    case SYSX_PARSE_NO_F7:
        SysxWarning(kNoF7Text);
        edit->SetFocus();
        edit->SetSel(text.GetLength(), text.GetLength());
        return;
    case SYSX_PARSE_BAD_CHAR:
        SysxWarning(kBadCharText);
        edit->SetFocus();
        edit->SetSel(int(at), int(at) + 1);
        return;
    default:
        SysxWarning(kNoMemoryText);
        EndDialog(0);
        return;
    }
}

CAskAutoSendDlg::CAskAutoSendDlg(CWnd* parent) : CGenDialog(kAskAutoSendDialog, parent) {}

BOOL CAskAutoSendDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CFenwirthApp* app = GetFenwirthApp();
    CheckDlgButton(kAskAutoSendAgain, app && app->Options().askSysxAutoSend ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

BOOL CAskAutoSendDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The switch is stored the moment it is clicked, whichever way the question is answered.
    if (LOWORD(wParam) == kAskAutoSendAgain && HIWORD(wParam) == BN_CLICKED) {
        if (CFenwirthApp* app = GetFenwirthApp()) app->SetAskSysxAutoSend(IsDlgButtonChecked(kAskAutoSendAgain) == BST_CHECKED);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
