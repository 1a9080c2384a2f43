/*
 * Places, paints and tracks a button in the owner window's caption. GetRect computes the screen
 * rectangle afresh from the window position and system metrics, and painting and hit testing both
 * rely on it. A click runs from HitTest through Press, then TrackCursor while the mouse is
 * captured, to Release, whose result tells the caller whether the click counts.
 */
#include "app/LockViewButton.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

CLockViewButton::CLockViewButton(CWnd* owner, int position)
    : m_owner(owner),
      m_position(position),
      m_height(GetSystemMetrics(SM_CYSIZE) - 4),
      m_width(GetSystemMetrics(SM_CXSIZE) - 2) {}

void CLockViewButton::GetRect(RECT* out) const {
    RECT w = {0, 0, 0, 0};
    if (m_owner && m_owner->GetSafeHwnd()) ::GetWindowRect(m_owner->GetSafeHwnd(), &w);
    const int caption = GetSystemMetrics(SM_CYCAPTION), frame = GetSystemMetrics(SM_CYFRAME);
    // Centres the button in the caption: caption 23, height 18 and frame 4 give 6.5, cut to 6
    // pixels below the window's top.
    out->top = w.top + int(0.5 * (caption - m_height) + frame);
    out->bottom = out->top + m_height;
    out->right = w.right - (GetSystemMetrics(SM_CXSIZE) * m_position + frame);
    out->left = out->right - m_width;
}

void DrawLockFace(HDC dc, const RECT& r, BOOL down) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = r;
    DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // A padlock: a shackle over a body, closed when locked.
    const int cx = (r.left + r.right) / 2 + (down ? 1 : 0), cy = (r.top + r.bottom) / 2 + (down ? 1 : 0);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    RECT body = {cx - 4, cy - 1, cx + 4, cy + 5};
    FillRect(dc, &body, GetSysColorBrush(COLOR_BTNTEXT));
    // Raised, the right leg stands beyond the body's edge at cx + 4 and stops short of its top, so
    // the shackle looks open.
    const int shackleRight = down ? cx + 2 : cx + 5;
    MoveToEx(dc, cx - 2, cy - 1, nullptr);
    LineTo(dc, cx - 2, cy - 5);
    LineTo(dc, shackleRight, cy - 5);
    LineTo(dc, shackleRight, down ? cy - 1 : cy - 3);
    // The pen has to leave the DC before it can be deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CLockViewButton::Draw(BOOL down) {
    const HWND hwnd = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    if (!hwnd) return;
    RECT r, w;
    GetRect(&r);
    ::GetWindowRect(hwnd, &w);
    // A window DC has its origin at the window's top-left corner, so the screen rectangle is
    // shifted by that corner.
    OffsetRect(&r, -w.left, -w.top);
    HDC dc = ::GetWindowDC(hwnd);
    if (!dc) return;
    DrawLockFace(dc, r, down);
    ::ReleaseDC(hwnd, dc);
}

LRESULT CLockViewButton::HitTest(LRESULT platformHit, POINT screen) const {
    if (platformHit != HTCAPTION) return platformHit;
    RECT r;
    GetRect(&r);
    return PtInRect(&r, screen) ? kLockButtonHit : platformHit;
}

void CLockViewButton::Press() {
    if (!m_owner || !m_owner->GetSafeHwnd()) return;
    ::SetCapture(m_owner->GetSafeHwnd());
    m_pressed = TRUE;
    Draw(TRUE);
}

void CLockViewButton::TrackCursor() {
    POINT at;
    ::GetCursorPos(&at);
    RECT r;
    GetRect(&r);
    Draw(PtInRect(&r, at));
}

// Clears m_pressed before giving up the capture, because ReleaseCapture notifies the window at
// once. Nothing is redrawn here, so the face stays as last drawn until the caller draws it.
BOOL CLockViewButton::Release(POINT screen) {
    m_pressed = FALSE;
    if (m_owner && ::GetCapture() == m_owner->GetSafeHwnd()) ::ReleaseCapture();
    RECT r;
    GetRect(&r);
    return PtInRect(&r, screen);
}
