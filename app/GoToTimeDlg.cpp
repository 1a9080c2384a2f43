/*
 * The dialog gives m_value the start time, shows it as text when it opens and parses the field's
 * text back on OK. It closes with IDOK only after a successful parse, so GetTime is meant to be
 * read after that result.
 */
#include "app/GoToTimeDlg.h"

#include "model/Seq.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

CGoToTimeDlg::CGoToTimeDlg(CSeq* project, const CXTime& start, CWnd* parent)
    : CDialog(kGoToTimeDialog, parent), m_project(project), m_value(this, start, nullptr, nullptr) {}

// m_value holds this dialog as its provider; without a project it gets null here.
ITimePropertyHost* CGoToTimeDlg::GetTimePropertyHost() { return m_project ? m_project->GetTimePropertyHost() : nullptr; }

BOOL CGoToTimeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString prompt, text;
    prompt.LoadString(17191);
    SetDlgItemText(kGoToTimePrompt, prompt.GetString());
    m_value.Format(text);
    SetDlgItemText(kGoToTimeEdit, text.GetString());
    m_edit.SubclassDlgItem(kGoToTimeEdit, this);
    return TRUE;
}

void CGoToTimeDlg::OnOK() {
    // Room for 127 characters and the terminating zero; longer text is cut before it is parsed.
    WCHAR text[128] = {};
    ::GetDlgItemTextW(m_hWnd, kGoToTimeEdit, text, 128);
    if (!m_value.Parse(text)) {
        // A text that is no time: the user is told and the field stays for another try.
        CString message;
        message.LoadString(17192);
        MessageBox(message.GetString(), nullptr, MB_OK | MB_ICONWARNING);
        if (HWND edit = ::GetDlgItem(m_hWnd, kGoToTimeEdit)) ::SetFocus(edit);
        return;
    }
    CDialog::OnOK();
}
