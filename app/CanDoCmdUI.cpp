/*
 * CanDo clears the probe's two flags, runs the update routing, on the main window if the target
 * brought no Enable call, and returns what the last Enable left.
 */
#include "app/CanDoCmdUI.h"

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"

void CCanDoCmdUI::Enable(BOOL on) {
    m_enabled = on ? TRUE : FALSE;
    m_bEnableChanged = TRUE;
}

void CCanDoCmdUI::SetCheck(int) {}
void CCanDoCmdUI::SetText(LPCWSTR) {}

BOOL CCanDoCmdUI::CanDo(UINT commandId, CCmdTarget* target) {
    m_bEnableChanged = FALSE;
    m_enabled = FALSE;
    m_nID = commandId;
    if (target) DoUpdate(target, TRUE);
    if (!m_bEnableChanged)
        if (CWnd* main = AfxGetMainWnd()) DoUpdate(main, TRUE);
    return m_enabled;
}
