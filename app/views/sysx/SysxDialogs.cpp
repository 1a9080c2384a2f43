/*
 * Runs the system exclusive librarian's dialogs: editing a bank as hexadecimal text, the auto-send
 * question, the dump request choice and the prompt during a receive. The first three are modal in
 * style and end through EndDialog or the base class's OK and Cancel. The prompt is modeless: its
 * caller polls Show, which pumps messages itself and hands back the button pressed. Edited text
 * reaches the project only in CSysxEditDlg::OnOK, once the bank's own parser accepts it. The last
 * dump request line is kept in a file-level variable, so it outlives the dialog but not the
 * program.
 */
#include "app/views/sysx/SysxDialogs.h"

#include <algorithm>
#include <new>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/sysx/SysxText.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Controls.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Thread.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr UINT kNoF0Text = 16397, kNoF7Text = 16861, kBadCharText = 16399, kNoMemoryText = 17146;
// Sizing and formatting must use the same width, since the buffer for FormatHex is measured with
// it.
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
    // A missing or empty bank shows an empty field, which is how an unused slot is filled for the
    // first time.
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
    // OnOK reads this flag: while it is clear, the text counts as untouched and is never parsed.
    edit->SetModify(FALSE);
    edit->SetSel(0, 0);
    // A fixed-width font keeps the byte columns aligned; a stock object needs no deleting.
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FIXED_FONT)), FALSE);
    return TRUE;
}

BOOL CSysxEditDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The edit control sends this when it cannot get memory for its text. The dialog then ends
    // with 0 rather than IDOK, and nothing is stored.
    if (LOWORD(wParam) == kSysxEditText && HIWORD(wParam) == EN_ERRSPACE) {
        SysxWarning(kNoMemoryText);
        EndDialog(0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CSysxEditDlg::OnOK() {
    auto* edit = static_cast<CEdit*>(GetDlgItem(kSysxEditText));
    // Unedited text closes with IDOK without looking for a bank, so an empty slot gets none and
    // the document is not marked modified.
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
    // The three text errors leave the dialog open with the typed text intact, and move the caret
    // to where the mistake is: here the start, where F0 belongs.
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
        // The selection's end is exclusive, so an offset of 5 selects from 5 to 6, just the
        // offending character.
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

// ---- The dump request ------------------------------------------------------------------------

namespace {

constexpr UINT kNoRequestText = 16633;
// The line chosen last, for the next receive.
int g_lastDumpRequest = 0;

}  // namespace

CSysxDrmDlg::CSysxDrmDlg(CWnd* parent) : CGenDialog(kSysxDrmDialog, parent) {}

CString CSysxDrmDlg::NoRequestText() {
    CString text;
    text.LoadString(kNoRequestText);
    return text;
}

BOOL CSysxDrmDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    auto* list = static_cast<CListBox*>(GetDlgItem(kSysxDrmList));
    if (!list) return TRUE;
    list->AddString(NoRequestText().GetString());
    std::vector<WCHAR> names;
    // The largest buffer memory gives, down to 2048 characters; without one the dialog ends.
    for (size_t size = 32768; size >= 2048 && names.empty(); size -= 2048) {
        try {
            // A failed resize leaves the vector empty, which sends the loop on to a size 2048
            // smaller; the first success ends it.
            names.resize(size);
        } catch (const std::bad_alloc&) {
        }
    }
    if (names.empty()) {
        SysxWarning(kNoMemoryText);
        EndDialog(0);
        return TRUE;
    }
    CBaseApp* app = GetFenwirthApp();
    const int n = app ? app->GetIniKeyNames(kDumpRequestSection, names.data(), int(names.size())) : 0;
    // The keys one after another, each ended by a zero.
    for (int at = 0; at < n && names[size_t(at)];) {
        // For the keys AB and C the buffer holds A, B, 0, C, 0: the first pass takes length 2 and
        // moves to 3, the second takes length 1 and moves to 5, where the list ends. The bound n
        // also stops a last key that has no zero.
        const WCHAR* key = names.data() + at;
        int length = 0;
        while (at + length < n && key[length]) ++length;
        list->AddString(CString(key, length).GetString());
        at += length + 1;
    }
    list->SetCurSel(std::min(g_lastDumpRequest, list->GetCount() - 1));
    return TRUE;
}

// Must run before the base class closes the dialog, while the list can still be asked. Without a
// selection, both the remembered line and m_chosen stay as they were.
void CSysxDrmDlg::Remember() {
    if (auto* list = static_cast<CListBox*>(GetDlgItem(kSysxDrmList))) {
        const int at = list->GetCurSel();
        if (at >= 0) {
            g_lastDumpRequest = at;
            list->GetText(at, m_chosen);
        }
    }
}

void CSysxDrmDlg::OnOK() {
    Remember();
    CGenDialog::OnOK();
}

void CSysxDrmDlg::OnCancel() {
    Remember();
    // Cancelling still remembers the line for next time but hands the caller no request.
    m_chosen.Empty();
    CGenDialog::OnCancel();
}

// ---- The receive prompt ----------------------------------------------------------------------

BOOL CSysxReceivePrompt::CPromptDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Only the answer is recorded; Show destroys the window after its loop, which still uses the
    // handle. Escape arrives as IDCANCEL with a zero high word, equal to BN_CLICKED, and so counts
    // as Discard.
    if ((id == IDOK || id == IDCANCEL) && HIWORD(wParam) == BN_CLICKED) {
        answer = id == IDOK ? 1 : 2;
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

CSysxReceivePrompt::~CSysxReceivePrompt() {
    // Covers a receive that ends before either button is pressed.
    if (m_dialog.GetSafeHwnd()) m_dialog.DestroyWindow();
}

int CSysxReceivePrompt::Show(CWnd* parent, const CString& text, const CString* line) {
    if (!m_made) {
        // Set before Create, so a failed creation is not tried again: later calls find no window
        // and return 2, as do calls after the prompt was answered.
        m_made = true;
        if (!m_dialog.Create(kSysxReceivePrompt, parent)) return 2;
        m_dialog.SetDlgItemText(kSysxReceiveText, text.GetString());
        m_dialog.ShowWindow(SW_SHOW);
    }
    if (!m_dialog.GetSafeHwnd()) return 2;
    if (line) m_dialog.SetDlgItemText(kSysxReceiveLine, line->GetString());
    MSG msg;
    bool any = false;
    const HWND prompt = m_dialog.GetSafeHwnd();
    // Stops as soon as an answer is set, leaving later messages in the queue for the program's own
    // loop.
    while (m_dialog.answer == 0 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (msg.message == WM_QUIT) {
            // The program's loop ends on it once the receive is over.
            ::PostQuitMessage(int(msg.wParam));
            m_dialog.answer = 2;
            break;
        }
        // While it receives, the user's input reaches the prompt alone: nothing else may change
        // the bank or the project under the receive.
        const bool input = (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                           (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                           (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK);
        // Such input is already off the queue, so it is lost, not delayed. Paint, timer and other
        // messages still go through.
        if (input && msg.hwnd != prompt && !::IsChild(prompt, msg.hwnd)) continue;
        // Gives the modeless prompt its Tab, Enter and Escape keys; a message it has handled must
        // not be dispatched again.
        if (!::IsDialogMessageW(prompt, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (m_dialog.answer != 0) {
        const int answer = m_dialog.answer;
        m_dialog.DestroyWindow();
        return answer;
    }
    // Received bytes post no message: a short rest before the next look.
    if (!any) Sleep(5);
    return 0;
}
