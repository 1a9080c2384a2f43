#include "ui/framework/ControlUtil.h"

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"

void PostControlNotify(CWnd* control, UINT code) {
    if (!control || !control->m_hWnd) return;
    if (CWnd* parent = control->GetParent())
        parent->PostMessage(WM_COMMAND, MAKEWPARAM(control->GetDlgCtrlID(), code),
                            reinterpret_cast<LPARAM>(control->m_hWnd));
}

BOOL CursorInClient(const CWnd* window) {
    if (!window || !window->m_hWnd) return FALSE;
    POINT pt;
    GetCursorPos(&pt);
    window->ScreenToClient(&pt);
    CRect rc;
    window->GetClientRect(&rc);
    return rc.PtInRect(pt);
}

// By the type itself: a mask of the type bits would also take default push buttons for check
// boxes and miss plain radio buttons.
BOOL IsCheckButtonStyle(DWORD style) {
    const DWORD type = style & 0x0F;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void UpdateControlCmdUI(CWnd* control, CCmdUI* ui) {
    CWnd* parent = control->GetParent();
    CCmdTarget* target = parent && parent->IsFrameWnd() ? parent : control->GetParentFrame();
    if (!target) return;
    ui->m_nID = static_cast<UINT>(control->GetDlgCtrlID());
    ui->m_pOther = control;
    ui->DoUpdate(target, FALSE);
}

RECT ChildRectInParent(CWnd* parent, CWnd* child) {
    RECT r{0, 0, 0, 0};
    if (!parent || !child || !child->GetSafeHwnd()) return r;
    child->GetWindowRect(&r);
    parent->ScreenToClient(&r);
    return r;
}

void PlaceChild(CWnd* child, const RECT& r) {
    if (child && child->GetSafeHwnd())
        child->SetWindowPos(nullptr, r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                            r.bottom > r.top ? r.bottom - r.top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}
