/*
 * Turns mouse presses into WM_VSCROLL messages for the buddy window. Press picks the zone, takes
 * the capture and hides the cursor; from then on m_zone marks a press in progress. In the outer
 * zones Step repeats on a timer, in the middle zone WM_MOUSEMOVE sends the steps. Release,
 * cancellation, loss of capture or leaving an outer zone leads to End, which undoes what Press did
 * and posts DroppedMessage to the parent.
 */
#include "ui/framework/SpinCtrl.h"

#include <algorithm>

#include "foundation/DrawUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/WindowClass.h"

namespace {
// Stepping runs on a timer rather than a nested loop, so the owner may close the window while
// the button is held.
constexpr UINT_PTR kStepTimer = 1;
}  // namespace

CSpinCtrl::~CSpinCtrl() {
    // Destroyed here, while this class's WindowProc can still answer the messages that destruction
    // sends.
    if (m_hWnd) DestroyWindow();
}

UINT CSpinCtrl::DroppedMessage() {
    static const UINT message = RegisterWindowMessageW(u"spinctrl_dropped");
    return message;
}

BOOL CSpinCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD) {
    LPCWSTR cls = RegisterWindowClass(u"FC:SpinCtrl", 0, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    return CreateEx(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, rect, parent, id);
}

CRect CSpinCtrl::ZoneRect(Zone zone) const {
    CRect rc;
    GetClientRect(&rc);
    // Two fifths for each outer zone: a height of 20 gives bands of 8 and leaves 4 rows in the
    // middle.
    const int band = MulDiv(rc.Height(), 2, 5);
    switch (zone) {
    case kUpper: return CRect(rc.left, rc.top, rc.right, rc.top + band);
    case kLower: return CRect(rc.left, rc.bottom - band, rc.right, rc.bottom);
    case kMiddle: return CRect(rc.left, rc.top + band, rc.right, rc.bottom - band);
    default: return CRect(0, 0, 0, 0);
    }
}

CSpinCtrl::Zone CSpinCtrl::ZoneAt(POINT client) const {
    for (Zone z : {kUpper, kLower, kMiddle})
        if (ZoneRect(z).PtInRect(client)) return z;
    return kNone;
}

void CSpinCtrl::SendScroll(UINT code) {
    if (m_buddy && m_buddy->m_hWnd) m_buddy->SendMessage(WM_VSCROLL, code, reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CSpinCtrl::Press(POINT client, BOOL right) {
    // A capture already held, such as by a press with the other button, refuses a second press.
    if (GetCapture() || !m_buddy || !m_buddy->m_hWnd || !m_buddy->IsWindowEnabled()) return FALSE;
    const Zone zone = ZoneAt(client);
    if (zone == kNone) return FALSE;
    m_zone = zone;
    m_right = right;
    m_pressPoint = client;
    ClientToScreen(&m_pressPoint);
    {
        CClientDC dc(this);
        CRect z = ZoneRect(zone);
        // Inverting twice restores the pixels, so End inverts the same rectangle to take the
        // highlight off.
        dc.InvertRect(&z);
    }
    CWnd* hadFocus = GetFocus();
    m_buddy->SetFocus();
    m_buddy->Invalidate();
    if (hadFocus && hadFocus != m_buddy) hadFocus->Invalidate();
    SetCapture();
    ShowCursor(FALSE);
    m_cursorHidden = TRUE;
    if (zone != kMiddle) {
        Step();
        SetTimer(kStepTimer, 500);
    }
    return TRUE;
}

void CSpinCtrl::Step() {
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(&pt);
    if (!ZoneRect(m_zone).PtInRect(pt)) {
        End();
        return;
    }
    // Zones 0 and 1 equal SB_LINEUP and SB_LINEDOWN, and adding 2 gives SB_PAGEUP and SB_PAGEDOWN:
    // the lower zone with the right button sends 1 + 2 = 3.
    SendScroll(static_cast<UINT>(m_zone) + (m_right ? 2u : 0u));
}

void CSpinCtrl::End() {
    if (m_zone == kNone) return;
    const Zone zone = m_zone;
    // Cleared first: ReleaseCapture below sends WM_CAPTURECHANGED, which calls End again, and that
    // call must return at once.
    m_zone = kNone;
    KillTimer(kStepTimer);
    if (CWnd* parent = GetParent())
        parent->PostMessage(DroppedMessage(), m_buddy && m_buddy->m_hWnd ? m_buddy->GetDlgCtrlID() : 0);
    if (GetCapture() == this) ReleaseCapture();
    // ShowCursor counts its calls, so the one hide in Press has to be matched by exactly one show.
    if (m_cursorHidden) {
        ShowCursor(TRUE);
        m_cursorHidden = FALSE;
    }
    if (m_buddy && m_buddy->m_hWnd) m_buddy->SetFocus();
    CClientDC dc(this);
    CRect z = ZoneRect(zone);
    dc.InvertRect(&z);
}

void CSpinCtrl::Paint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    const BOOL enabled = IsWindowEnabled();
    for (Zone z : {kUpper, kMiddle, kLower}) {
        CRect r = ZoneRect(z);
        DrawRaisedFrame(dc.GetSafeHdc(), &r);
    }
    const COLORREF ink = enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW);
    for (Zone z : {kUpper, kLower}) {
        CRect r = ZoneRect(z);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // A zone 16 wide and 8 high gives arms of 2, so strokes 5 pixels long; the upper zone gets
        // a plus, the lower a minus.
        const int arm = std::max(1, std::min(r.Width(), r.Height()) / 4);
        dc.FillSolidRect(cx - arm, cy, 2 * arm + 1, 1, ink);
        if (z == kUpper) dc.FillSolidRect(cx, cy - arm, 1, 2 * arm + 1, ink);
    }
}

LRESULT CSpinCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_NCPAINT: {
        if (!(GetStyle() & WS_BORDER)) return CWnd::WindowProc(message, wParam, lParam);
        HDC dc = ::GetWindowDC(m_hWnd);
        CRect rc;
        GetWindowRect(&rc);
        // A window context has its origin at the window's corner, so the screen rectangle is moved
        // to (0, 0).
        rc.OffsetRect(-rc.left, -rc.top);
        DrawSunkenFrame(dc, &rc);
        ::ReleaseDC(m_hWnd, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        Press(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), message == WM_RBUTTONDOWN);
        return 0;
    case WM_MOUSEMOVE:
        if (m_zone == kMiddle && GetCapture() == this) {
            POINT pt;
            GetCursorPos(&pt);
            const int dy = pt.y - m_pressPoint.y;
            if (dy != 0) {
                SendScroll((dy < 0 ? SB_LINEUP : SB_LINEDOWN) + (m_right ? 2u : 0u));
                if (m_buddy && m_buddy->m_hWnd) m_buddy->UpdateWindow();
                // The cursor goes back to the press point after a step, so a long drag does not
                // run into the screen edge, and the move this causes has dy 0 and sends nothing.
                // One message gives one step, however far the mouse went.
                SetCursorPos(m_pressPoint.x, m_pressPoint.y);
            }
        } else if (m_zone != kNone) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (!ZoneRect(m_zone).PtInRect(pt)) End();
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // The press lasts while any button is still down.
        if (m_zone != kNone && !(GetKeyState(VK_LBUTTON) & 0x8000) && !(GetKeyState(VK_RBUTTON) & 0x8000)) End();
        return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        End();
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kStepTimer && m_zone != kNone) {
            // The buddy may have lost its window or been disabled between ticks.
            if (!m_buddy || !m_buddy->m_hWnd || !m_buddy->IsWindowEnabled() || GetCapture() != this) {
                End();
            } else {
                Step();
                // Step may have ended the press; otherwise the first wait of 500 ms gives way to
                // repeats every 50 ms.
                if (m_zone != kNone) SetTimer(kStepTimer, 50);
            }
        }
        return 0;
    case WM_SETCURSOR: {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(&pt);
        const BOOL sizing = GetCapture() == this || ZoneAt(pt) == kMiddle;
        SetCursor(LoadCursorW(nullptr, sizing ? IDC_SIZENS : IDC_ARROW));
        return TRUE;
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
