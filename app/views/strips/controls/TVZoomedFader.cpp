/*
 * Runs the popup fader as one mouse session: Show places the window, takes the capture and copies
 * the control's limits, mouse moves turn x into a value for the control, and End hides the window
 * and gives the capture back. The value itself stays in the control, where Paint reads it; m_thumb
 * only remembers the last mouse point for repainting. ValueToX and XToValue work on the copied
 * limits, so they fit the control only once Show has run.
 */
#include "app/views/strips/controls/TVZoomedFader.h"

#include <algorithm>

#include "app/views/ViewColours.h"
#include "app/views/strips/controls/TVControl.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/WindowClass.h"

CTVZoomedFader::CTVZoomedFader(CWnd* owner) : m_owner(owner) {}

CTVZoomedFader::~CTVZoomedFader() {
    if (GetCapture() == this) ReleaseCapture();
    if (m_hWnd) DestroyWindow();
}

BOOL CTVZoomedFader::PreCreateWindow(CREATESTRUCT& cs) {
    LPCWSTR cls = RegisterWindowClass(u"TV:ZoomedFader", 0, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    cs.cx = kWidth;
    cs.cy = kHeight;
    return TRUE;
}

BOOL CTVZoomedFader::CreatePopup() {
    if (m_hWnd) return TRUE;
    const RECT r = {0, 0, kWidth, kHeight};
    return CreateEx(0, nullptr, u"Zoomed Fader", WS_POPUP, r, m_owner, 0);
}

// With limits 0 and 1, 0.5 gives 0.5 * 200 + 27 = 127, and XToValue(127) gives 0.5 back. Equal
// limits would divide by zero, so they map to the track's start.
int CTVZoomedFader::ValueToX(double value) const {
    const double span = m_maximum - m_minimum;
    if (span == 0.0) return kTrackStart;
    return static_cast<int>((value - m_minimum) / span * kTrackLength + kTrackStart);
}

double CTVZoomedFader::XToValue(int x) const {
    return static_cast<double>(x - kTrackStart) / kTrackLength * (m_maximum - m_minimum) + m_minimum;
}

BOOL CTVZoomedFader::Show(CTVControl* control) {
    if (!control || !m_owner || !CreatePopup()) return FALSE;
    m_control = control;
    RECT r = control->GetRect();
    POINT corner = {r.left, r.bottom + 2};
    m_owner->ClientToScreen(&corner);
    SetWindowPos(nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNA);
    SetCapture();
    m_active = TRUE;
    m_minimum = control->GetMinimum();
    m_maximum = control->GetMaximum();
    // ValueToX uses the limits copied just above, so this must come after them.
    m_thumb = {ValueToX(control->GetValue()), kHeight / 2};
    POINT cursor = m_thumb;
    ClientToScreen(&cursor);
    SetCursorPos(cursor.x, cursor.y);
    Invalidate();
    return TRUE;
}

void CTVZoomedFader::Paint() {
    CPaintDC paint(this);
    CDC* dc = &paint;
    const RECT all = {0, 0, kWidth, kHeight};
    dc->FillSolidRect(&all, GetSysColor(COLOR_BTNFACE));
    const RECT track = {kTrackStart - 1, 7, kTrackStart + kTrackLength + 1, kHeight - 7};
    dc->FillSolidRect(&track, viewcolours::kBlack);
    if (m_control) {
        const int x = std::clamp(ValueToX(m_control->GetValue()), kTrackStart, kTrackStart + kTrackLength);
        const RECT bar = {kTrackStart, 8, x, kHeight - 8};
        if (bar.right > bar.left) dc->FillSolidRect(&bar, viewcolours::kZoomedFaderLevel);
    }
}

void CTVZoomedFader::End() {
    ShowWindow(SW_HIDE);
    // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once, and
    // WindowProc would otherwise call End again.
    m_active = FALSE;
    if (GetCapture() == this) ReleaseCapture();
}

LRESULT CTVZoomedFader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT: Paint(); return 0;
    case WM_MOUSEMOVE: {
        if (!m_active || !m_control) return 0;
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Values beyond the track go to the control as they are; it keeps its own range.
        m_control->SetValue(XToValue(x), TRUE);
        // Only the part between the old and the new position is repainted, two pixels wider on the
        // old side: a move from 100 to 120 covers 98 to 120.
        const int from = std::min(m_thumb.x, x) - (m_thumb.x < x ? 2 : 0);
        const int to = std::max(m_thumb.x, x) + (m_thumb.x > x ? 2 : 0);
        const RECT band = {from, 8, to + 1, kHeight - 8};
        InvalidateRect(&band, FALSE);
        m_thumb = {x, y};
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!m_active) return 0;
        CTVControl* control = m_control;
        // Closed first, so the capture is already free when the control handles the release.
        End();
        // The release belongs to the control that the press started on.
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(&pt);
        if (m_owner) m_owner->ScreenToClient(&pt);
        if (control) control->OnLButtonUp(static_cast<UINT>(wParam), &pt);
        return 0;
    }
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        if (m_active) End();
        break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
