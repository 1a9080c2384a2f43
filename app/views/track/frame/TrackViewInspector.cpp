// The track window's inspector: made hidden with the window, shown and hidden by its command,
// given the panes' left edge while it is shown.
#include "app/views/track/frame/TrackViewFrame.h"

#include "app/views/console/MixerInspectorFrame.h"
#include "platform/mfc/CmdTarget.h"

BOOL CTrackViewFrame::CreateInspector(CCreateContext* context) {
    auto* inspector = new CMixerViewInspectorFrame;
    // A window that could not be made deletes itself with its last message; one never made is ours.
    if (!inspector->CreateIn(this, context)) {
        if (!inspector->GetSafeHwnd()) delete inspector;
        return FALSE;
    }
    m_inspector = inspector;
    return TRUE;
}

void CTrackViewFrame::ApplyShowInspector(BOOL show) {
    if (!m_inspector) return;
    // The choice is kept for the next window at once, whatever becomes of this one.
    SetShowInspector(show);
    m_inspector->SetShown(show);
    RecalcLayout();
}

void CTrackViewFrame::OnToggleInspector() { ApplyShowInspector(!m_bShowInspector); }

void CTrackViewFrame::OnUpdateInspector(CCmdUI* ui) {
    ui->Enable(m_inspector != nullptr);
    ui->SetCheck(m_inspector && m_inspector->IsShown() ? 1 : 0);
}

void CTrackViewFrame::OnUpdateShowInspector(CCmdUI* ui) {
    if (m_inspector) ui->SetCheck(m_inspector->IsShown() ? 1 : 0);
}

void CTrackViewFrame::RecalcLayout(BOOL notify) {
    CChildFrame::RecalcLayout(notify);
    const int width = m_inspector ? m_inspector->GetLayoutWidth() : 0;
    if (width <= 0) return;
    HWND pane = ::GetDlgItem(GetSafeHwnd(), AFX_IDW_PANE_FIRST);
    if (!pane) return;
    RECT r{};
    ::GetWindowRect(pane, &r);
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    const int left = std::min<int>(width, bottomRight.x - topLeft.x);
    m_inspector->SetWindowPos(nullptr, topLeft.x, topLeft.y, left, bottomRight.y - topLeft.y, SWP_NOZORDER | SWP_NOACTIVATE);
    ::MoveWindow(pane, topLeft.x + left, topLeft.y, bottomRight.x - topLeft.x - left, bottomRight.y - topLeft.y, TRUE);
}
