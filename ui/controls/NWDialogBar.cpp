/*
 * Feeds a dialog bar's window messages to the windowless controls it hosts. A left press picks the
 * focus control and takes the mouse capture; moves, releases and double clicks then go to that
 * focus control, while a right click goes to whatever lies under the pointer. m_captured records
 * that the bar itself took the capture, and button-up, hiding and cancelling end it through
 * ReleaseOwnCapture, so another window's capture is left alone. Painting goes through one
 * off-screen picture.
 */
#include "ui/controls/NWDialogBar.h"

#include "platform/mfc/Dc.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/MemDC.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

// Done here rather than left to the base destructor, because a control that calls its site while
// being removed still reaches this class's overrides.
CNWDialogBar::~CNWDialogBar() { RemoveAllControls(); }

void CNWDialogBar::Invalidate() {
    if (m_hWnd) InvalidateRect(nullptr, TRUE);
}

void CNWDialogBar::OnInitialUpdate() {
    RefreshAll();
    RecalcLayout();
}

void CNWDialogBar::DoPaint(CDC* pDC) {
    // One copy to the screen when the off-screen picture goes out of scope.
    CMemDC mem(pDC);
    // WM_ERASEBKGND is answered without drawing, so this fill is the background the controls are
    // painted on.
    mem.FillSolidRect(&mem.Area(), GetSysColor(COLOR_BTNFACE));
    Paint(&mem);
}

BOOL CNWDialogBar::PreTranslateMessage(MSG* pMsg) {
    // The tip is only looked up here; passing mouse traffic does not create one.
    COurToolTipCtrl* tip = GetToolTipObject();
    if (tip && tip->GetSafeHwnd() && pMsg->message >= WM_MOUSEFIRST && pMsg->message < WM_MOUSELAST)
        tip->RelayEvent(pMsg);
    return CDialogBar::PreTranslateMessage(pMsg);
}

void CNWDialogBar::ReleaseOwnCapture() {
    if (!m_captured) return;
    // Cleared first: ReleaseCapture sends WM_CAPTURECHANGED back into WindowProc before it
    // returns.
    m_captured = FALSE;
    if (CWnd::GetCapture() == this) ReleaseCapture();
}

LRESULT CNWDialogBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_ERASEBKGND: return TRUE;
        case WM_SIZE: {
            const LRESULT r = CDialogBar::WindowProc(message, wParam, lParam);
            RecalcLayout();
            return r;
        }
        case WM_LBUTTONDOWN:
            if (!FocusControlAt(&pt)) {
                m_captured = FALSE;
                break;
            }
            // A capture the bar already holds is not claimed again, so m_captured is set only by
            // the press that took it.
            if (CWnd::GetCapture() != this) {
                SetCapture();
                m_captured = TRUE;
            }
            if (CNWControl* c = GetFocusControl()) c->OnLButtonDown(flags, &pt);
            return 0;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            CNWControl* c = GetFocusControl();
            if (c) {
                // The button-up goes out before the capture does. Released first,
                // WM_CAPTURECHANGED could find the control still pressed and cancel the gesture
                // instead of letting it finish.
                if (message == WM_LBUTTONUP) c->OnLButtonUp(flags, &pt);
                else c->OnLButtonDblClk(flags, &pt);
            }
            ReleaseOwnCapture();
            if (c) return 0;
            break;
        }
        case WM_MOUSEMOVE:
            UpdateHover(&pt);
            if (CNWControl* c = GetFocusControl()) c->OnMouseMove(flags, &pt);
            break;
        case WM_RBUTTONUP:
            if (CNWControl* c = HitTest(&pt)) c->OnRButtonUp(flags, &pt);
            break;
        case WM_CONTEXTMENU: return 0;
        case WM_CAPTURECHANGED: {
            const LRESULT r = CDialogBar::WindowProc(message, wParam, lParam);
            m_captured = FALSE;
            // A gesture cut off by the capture moving elsewhere ends here.
            if (GetFocusControl() && GetFocusControl()->IsPressed()) CancelMode();
            return r;
        }
        case WM_CANCELMODE:
            CancelMode();
            ReleaseOwnCapture();
            break;
        case WM_SHOWWINDOW:
            // Hidden mid-gesture: nothing would ever release the capture.
            if (!wParam) {
                ReleaseOwnCapture();
                CancelMode();
            }
            break;
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (pos && (pos->flags & SWP_HIDEWINDOW)) {
                ReleaseOwnCapture();
                CancelMode();
            }
            break;
        }
        case WM_MOUSELEAVE: {
            LRESULT r = 0;
            RouteMessage(message, wParam, lParam, &r);
            return 0;
        }
        case WM_NOTIFY: {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            if (info && info->hdr.code == TTN_NEEDTEXTW) {
                CNWControl* c = FindControlById(static_cast<int>(info->hdr.idFrom));
                // An id with no control is still answered, with the text left as it came.
                if (!c) return TRUE;
                COurToolTipCtrl* tip = GetToolTipObject();
                if (!tip) return FALSE;
                CString text;
                c->GetTooltipText(&text);
                tip->SetDispInfoText(info, text);
                return TRUE;
            }
            break;
        }
        default: break;
    }
    return CDialogBar::WindowProc(message, wParam, lParam);
}
