#include "app/SinglePropDlg.h"

#include "platform/mfc/String.h"

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent)
    : CGenDialog(kSinglePropDialog, parent), m_captionId(captionId), m_promptId(promptId), m_helpId(helpId) {
    BindProperty(kSinglePropEdit, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CString caption, prompt;
    caption.LoadString(m_captionId);
    prompt.LoadString(m_promptId);
    SetWindowText(caption.GetString());
    SetDlgItemText(kSinglePropPrompt, prompt.GetString());
    return TRUE;
}
