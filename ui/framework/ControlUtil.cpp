/*
 * Helpers shared by the button controls and by code that lays out child windows: they post
 * notifications, test the cursor and the button style, run command updates and place windows in
 * parent coordinates. They keep no state of their own.
 */
#include "ui/framework/ControlUtil.h"

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"

// Posting lets the control finish its own message before the parent reacts, even by destroying it.
// The id goes in the low word and the code in the high word: id 1001 with code 8 gives 0x000803E9.
void PostControlNotify(CWnd* control, UINT code) {
    if (!control || !control->m_hWnd) return;
    if (CWnd* parent = control->GetParent())
        parent->PostMessage(WM_COMMAND, MAKEWPARAM(control->GetDlgCtrlID(), code),
                            reinterpret_cast<LPARAM>(control->m_hWnd));
}

// Uses the cursor position of the moment, not that of the message being handled. The right and
// bottom edges are outside: a width of 20 accepts x from 0 to 19.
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
    // The low four bits hold one number, not flags: 0x50010009 gives 9, BS_AUTORADIOBUTTON.
    // Three-state types are not counted.
    const DWORD type = style & 0x0F;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void UpdateControlCmdUI(CWnd* control, CCmdUI* ui) {
    CWnd* parent = control->GetParent();
    CCmdTarget* target = parent && parent->IsFrameWnd() ? parent : control->GetParentFrame();
    if (!target) return;
    ui->m_nID = static_cast<UINT>(control->GetDlgCtrlID());
    ui->m_pOther = control;
    // FALSE keeps a control enabled when no handler exists for its command.
    ui->DoUpdate(target, FALSE);
}

RECT ChildRectInParent(CWnd* parent, CWnd* child) {
    RECT r{0, 0, 0, 0};
    if (!parent || !child || !child->GetSafeHwnd()) return r;
    child->GetWindowRect(&r);
    parent->ScreenToClient(&r);
    return r;
}

// A reversed rectangle gives size zero, not a negative one.
void PlaceChild(CWnd* child, const RECT& r) {
    if (child && child->GetSafeHwnd())
        child->SetWindowPos(nullptr, r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                            r.bottom > r.top ? r.bottom - r.top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Size 0 stands for a square of the bar's thickness. For a horizontal bar 300 long and 20 thick,
// sizes 0 and 40 total 60: the bar is cut to 240 and the controls take 240 to 260 and 260 to 300.
// Each call cuts from the bar's present rectangle, so the bar must be laid out afresh before the
// next one.
BOOL PlaceAtBarEnd(CWnd* parent, CWnd* bar, BOOL vertical, CWnd* const* controls, const int* sizes, int count) {
    const RECT r = ChildRectInParent(parent, bar);
    const int thickness = vertical ? r.right - r.left : r.bottom - r.top;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    int total = 0;
    for (int i = 0; i < count; ++i) total += sizes[i] ? sizes[i] : thickness;
    if (!bar || thickness <= 0 || length < total) {
        // Without room the controls shrink to nothing and the bar keeps its size.
        for (int i = 0; i < count; ++i) PlaceChild(controls[i], RECT{-1, -1, -1, -1});
        return FALSE;
    }
    int at = (vertical ? r.bottom : r.right) - total;
    PlaceChild(bar, vertical ? RECT{r.left, r.top, r.right, at} : RECT{r.left, r.top, at, r.bottom});
    for (int i = 0; i < count; ++i) {
        const int size = sizes[i] ? sizes[i] : thickness;
        PlaceChild(controls[i], vertical ? RECT{r.left + 1, at, r.right, at + size} : RECT{at, r.top + 1, at + size, r.bottom});
        at += size;
    }
    return TRUE;
}
