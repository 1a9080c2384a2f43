// CDialog: a dialog from a template, modal (DoModal runs a loop of its own that gives every
// message to PreTranslateMessage and the dialog keys, and waits when there is nothing to do)
// or modeless (Create). OnOK saves and validates the data first: a failed check keeps the
// dialog open.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/Wnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // The template from memory (copied), instead of a resource.
    BOOL InitModalIndirect(const void* lpDialogTemplate, DWORD size, CWnd* pParentWnd = nullptr);
    // IDOK, IDCANCEL or what EndDialog was given; -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const void* lpDialogTemplate, DWORD size, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT lpRect) const;

    // Modal state.
    BOOL RunModalLoop();
    void EndModalLoop(int nResult);
    BOOL ContinueModal() const { return m_bContinueModal; }
    int m_nModalResult = -1;

    LPCWSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

    static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    // The template bytes: from memory or found in the resource module.
    const void* TemplateBytes(DWORD* size) const;
    BOOL CreateFromTemplate(const void* bytes, DWORD size, HWND parent);
    HWND OwnerForModal() const;

    void SetTemplateName(LPCWSTR name);

    std::vector<BYTE> m_indirect;
    std::u16string m_templateName;
    BOOL m_bContinueModal = FALSE;
    BOOL m_bInModal = FALSE;

    DECLARE_MESSAGE_MAP()
};
