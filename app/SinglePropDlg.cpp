/*
 * Binds the caller's property to the edit field on construction, keeping the caption and prompt
 * either as string ids or as finished texts until OnInitDialog puts them on the window.
 */
#include "app/SinglePropDlg.h"

#include "platform/mfc/String.h"

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent)
    : CGenDialog(kSinglePropDialog, parent), m_captionId(captionId), m_promptId(promptId), m_helpId(helpId) {
    BindProperty(kSinglePropEdit, property);
}

CSinglePropDlg::CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, UINT helpId,
                               CWnd* parent)
    : CGenDialog(kSinglePropDialog, parent), m_captionId(0), m_promptId(0), m_helpId(helpId), m_caption(caption),
      m_prompt(prompt), m_texts(true) {
    BindProperty(kSinglePropEdit, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CString caption = m_caption, prompt = m_prompt;
    // Only the text constructor sets m_texts; after the id constructor both copies are still empty
    // and are filled here.
    if (!m_texts) {
        caption.LoadString(m_captionId);
        prompt.LoadString(m_promptId);
    }
    SetWindowText(caption.GetString());
    SetDlgItemText(kSinglePropPrompt, prompt.GetString());
    return TRUE;
}
