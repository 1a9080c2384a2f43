// Property sheets: a dialog with a tab control over pages, each page a child dialog made from
// its own template the first time it is shown. OK and Apply ask the active page to give up
// (OnKillActive, which validates its data), then every page that was made to apply (OnApply);
// Cancel asks the active page (OnQueryCancel), then resets every page (OnReset). Apply is
// enabled while a page is marked modified.
#pragma once

#include <vector>

#include "platform/mfc/Dialog.h"

class CPropertySheet;
class CTabCtrl;

#define PSH_DEFAULT 0x00000000u
#define PSH_PROPTITLE 0x00000001u
#define PSH_USEHICON 0x00000002u
#define PSH_NOAPPLYNOW 0x00000080u
#define PSH_HASHELP 0x00000200u
#define PSH_MODELESS 0x00000400u
#define PSP_HASHELP 0x00000020u
#define PSBTN_OK 1
#define PSBTN_APPLYNOW 3
#define PSBTN_CANCEL 4
#define PSBTN_HELP 5
#define ID_APPLY_NOW 0x3021
#define AFX_IDC_TAB_CONTROL 0x3020
#ifndef IDHELP
#define IDHELP 9
#endif

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    CPropertyPage() = default;
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    explicit CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption = 0);
    void Construct(UINT nIDTemplate, UINT nIDCaption = 0);

    // Shown: FALSE keeps the page from becoming active. Later activations reload the controls.
    virtual BOOL OnSetActive();
    // Leaving: the controls are saved and validated; FALSE keeps the page.
    virtual BOOL OnKillActive();
    // OK or Apply: calls OnOK and clears the modified mark; FALSE keeps the sheet open here.
    virtual BOOL OnApply();
    // Cancel: calls OnCancel.
    virtual void OnReset();
    virtual BOOL OnQueryCancel() { return TRUE; }
    // Hands the sheet's page keys (Ctrl+Tab, Ctrl+Page Up/Down) to the sheet.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // A page never ends the dialog itself.
    void OnOK() override {}
    void OnCancel() override {}
    // Marks the page changed (the sheet's Apply follows).
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bModified; }
    // After an irreversible change: Cancel becomes Close.
    void CancelToClose();

    CString m_strCaption;
    DWORD m_dwPageFlags = 0;
    CPropertySheet* m_pSheet = nullptr;

    // The caption the page's template carries; empty without a template.
    CString TemplateCaption() const;
    // Its client size in pixels as its template gives it (FALSE without a template).
    BOOL TemplateSize(SIZE* size) const;
    // The page's template turned into a child's (no caption or frame, DS_CONTROL).
    BOOL CreatePage(CWnd* pSheet);

protected:
    void OnEnterKey();
    void OnEscapeKey();
    BOOL m_bModified = FALSE;
    BOOL m_bFirstSetActive = TRUE;
    DECLARE_MESSAGE_MAP()
};

class CPropertySheet : public CDialog {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    explicit CPropertySheet(LPCWSTR pszCaption = nullptr, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    // The sheet does not own its pages.
    void AddPage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    void RemovePage(CPropertyPage* pPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage) const;
    CPropertyPage* GetActivePage() const;
    // The active page's index; the start page's before the sheet is shown.
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    // With PSH_PROPTITLE: "<text> Properties".
    void SetTitle(LPCWSTR lpszText, UINT nStyle = 0);
    CTabCtrl* GetTabControl() const;
    // As if the user pressed the button (PSBTN_OK ...); FALSE when it is not there or disabled.
    BOOL PressButton(int nButton);

    INT_PTR DoModal() override;
    BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = (DWORD)-1, DWORD dwExStyle = 0);

    struct {
        DWORD dwFlags = PSH_DEFAULT;
        UINT nStartPage = 0;
    } m_psh;

    // Called by pages.
    void PageModified();
    void CancelToClose();

    BOOL OnInitDialog() override;
    // Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up to the one before.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    void CommonConstruct(CWnd* pParentWnd, UINT iSelectPage);
    std::vector<BYTE> SheetTemplate(DWORD style) const;
    // Sizes the tab, pages and buttons around the largest page made so far; again when a page
    // made later is larger than its template said.
    virtual void Layout();
    BOOL Apply();
    HWND Button(int id) const { return ::GetDlgItem(m_hWnd, id); }

    std::vector<CPropertyPage*> m_pages;
    CString m_strCaption;
    int m_nActive = -1;
    HWND m_hTab = nullptr;
    CTabCtrl* m_pTab = nullptr;
    SIZE m_pageSize = {0, 0};
    BOOL m_bModeless = FALSE;
};
