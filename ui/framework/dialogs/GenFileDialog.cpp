/*
 * Carries property bindings through a run of the file dialog. Controls are attached as the window
 * initialises, data exchange passes through the binding table, and the window's destruction undoes
 * a run that was not accepted. m_accepted links these steps: DoModal clears it, OnFileNameOK sets
 * it and WM_DESTROY reads it.
 */
#include "ui/framework/dialogs/GenFileDialog.h"

#include "foundation/PropBindingTable.h"
#include "foundation/WindowUtil.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "ui/framework/skins/DialogPainter.h"

CGenFileDialog::CGenFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                               LPCWSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialogEx(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd),
      m_bindings(new CPropBindingTable) {}

CGenFileDialog::~CGenFileDialog() {
    // WM_DESTROY does this for a dialog that was shown; here it covers an object whose window
    // never existed.
    m_bindings->DeleteItems();
    delete m_painter;
    delete m_bindings;
}

BOOL CGenFileDialog::BindProperty(UINT controlId, CProperty* property) {
    return m_bindings->Bind(this, static_cast<int>(controlId), property);
}

INT_PTR CGenFileDialog::DoModal() {
    // Left TRUE from an earlier run, this would make a cancel keep the edited values.
    m_accepted = FALSE;
    return CFileDialogEx::DoModal();
}

BOOL CGenFileDialog::OnInitDialog() {
    m_bindings->AttachControls(this);
    CFileDialogEx::OnInitDialog();
    if (!m_painter) m_painter = new CDialogPainter;
    if (m_painter->GetHwnd() != m_hWnd) m_painter->Attach(this);
    return TRUE;
}

void CGenFileDialog::DoDataExchange(CDataExchange* pDX) {
    CFileDialogEx::DoDataExchange(pDX);
    m_bindings->Exchange(this, pDX);
}

BOOL CGenFileDialog::OnFileNameOK() {
    if (!UpdateData(TRUE)) return TRUE;
    const BOOL refused = CFileDialogEx::OnFileNameOK();
    // The base can still refuse the name after the properties were stored; m_accepted then stays
    // FALSE, so a later cancel restores them.
    m_accepted = !refused;
    return refused;
}

BOOL CGenFileDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    const UINT code = HIWORD(wParam);
    if (control && m_hWnd && ::GetParent(control) == m_hWnd) {
        // The OK command below is posted, not sent, so the control finishes handling its
        // double-click before the dialog can close.
        bool accept = false;
        // Codes are unique only within a control class: 2 is LBN_DBLCLK from a list box but
        // CBN_DBLCLK from a combo box, hence the class checks.
        if (code == BN_DOUBLECLICKED && IsWindowClass(control, u"BUTTON")) {
            const DWORD type = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
            accept = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        } else if (code == LBN_DBLCLK && IsWindowClass(control, u"LISTBOX")) {
            accept = true;
        }
        // The system dialog's own OK takes the name, as a click on it would.
        if (HWND frame = accept ? ::GetParent(m_hWnd) : nullptr)
            ::PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(frame, IDOK)));
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}

LRESULT CGenFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The dialog ends: without an accepted name the properties get their old values back. The
    // items go before their controls; the painter's hook leaves with the window.
    if (message == WM_DESTROY) {
        if (!m_accepted) m_bindings->RestoreProperties();
        m_bindings->DeleteItems();
    }
    return CFileDialogEx::WindowProc(message, wParam, lParam);
}
