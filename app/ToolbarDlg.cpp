/*
 * Shows one tick box per toolbar plus the wrapping switch, filled from the member arrays when the
 * dialog opens and written back only on OK, so the caller sets the members before DoModal and
 * reads them afterwards.
 */
#include "app/ToolbarDlg.h"

#include "platform/user/Controls.h"
#include "platform/user/Window.h"

// Entry i titles the box with id kToolbarFirstBox + i and goes with m_exists[i] and m_shown[i], so
// all must keep one order.
const UINT CToolbarDlg::kTitles[kBars] = {16443, 16449, 16448, 16952, 16452, 16450, 16447, 16446, 16451,
                                          16445, 17566, 16444, 18060, 17077, 17521, 18422, 17989};

BOOL CToolbarDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (int i = 0; i < kBars; ++i) {
        CString title;
        title.LoadString(kTitles[i]);
        SetDlgItemText(kToolbarFirstBox + i, title.GetString());
        ::CheckDlgButton(m_hWnd, kToolbarFirstBox + i, m_exists[i] && m_shown[i] ? 1 : 0);
        if (HWND box = ::GetDlgItem(m_hWnd, kToolbarFirstBox + i)) ::EnableWindow(box, m_exists[i]);
    }
    ::CheckDlgButton(m_hWnd, kToolbarWrapBox, m_wrap ? 1 : 0);
    return TRUE;
}

// A bar that does not exist keeps the m_shown it came with, though its box stood unticked.
void CToolbarDlg::OnOK() {
    for (int i = 0; i < kBars; ++i)
        if (m_exists[i]) m_shown[i] = ::IsDlgButtonChecked(m_hWnd, kToolbarFirstBox + i) ? TRUE : FALSE;
    m_wrap = ::IsDlgButtonChecked(m_hWnd, kToolbarWrapBox) ? TRUE : FALSE;
    CDialog::OnOK();
}
