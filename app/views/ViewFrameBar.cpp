/*
 * Loads a view frame's accelerator table, tries key messages against it and passes toolbar arrow
 * clicks to the bar; LoadKeys comes first, since TranslateKeys declines every message while
 * m_accel is null.
 */
#include "app/views/ViewFrameBar.h"

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/win/Resource.h"

BOOL CViewFrameBar::LoadKeys() {
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_accelerators));
    return m_accel ? TRUE : FALSE;
}

BOOL CViewFrameBar::TranslateKeys(CFrameWnd* frame, MSG* msg) {
    if (!m_accel || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return TranslateAcceleratorW(frame->GetSafeHwnd(), m_accel, msg) ? TRUE : FALSE;
}

BOOL CViewFrameBar::OnDropDown(CFrameWnd* frame, LPARAM lParam, LRESULT* result) {
    return m_toolbar.DropMenuUnder(lParam, m_command, m_menu, frame, result);
}
