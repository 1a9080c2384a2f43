// One value asked with a caption and a prompt: the property bound to the dialog's edit field.
#pragma once

#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

constexpr UINT kSinglePropDialog = 471;
constexpr int kSinglePropPrompt = 1000;
constexpr int kSinglePropEdit = 1001;

class CSinglePropDlg : public CGenDialog {
public:
    // The property stays the caller's; caption and prompt are string ids.
    CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, UINT helpId, CWnd* parent = nullptr);
    // Caption and prompt as texts (a macro's own prompt).
    CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, UINT helpId,
                   CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

private:
    UINT m_captionId;
    UINT m_promptId;
    UINT m_helpId;
    CString m_caption;
    CString m_prompt;
    bool m_texts = false;
};
