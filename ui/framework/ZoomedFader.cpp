#include "ui/framework/ZoomedFader.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomFader.h"

CZoomedFader::CZoomedFader(CZoomFader* fader) : m_fader(fader), m_vertical(fader->DragAxisVertical()) {
    m_font.CreateFont(-m_fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
}

CZoomedFader::~CZoomedFader() {
    if (GetCapture() == this) {
        m_ended = TRUE;
        ClipCursor(nullptr);
        ReleaseCapture();
    }
    if (m_hWnd) DestroyWindow();
}

BOOL CZoomedFader::PreCreateWindow(CREATESTRUCT& cs) {
    LPCWSTR cls = RegisterWindowClass(u"FC:ZoomedFader", CS_DBLCLKS, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    return TRUE;
}

SIZE CZoomedFader::PopupSize() const {
    if (!m_vertical) return SIZE{200, 40};
    return SIZE{std::max(50, m_fader->m_caption.GetLength() * m_fontHeight / 2), 200};
}

CRect CZoomedFader::TrackRect() const {
    CRect rc;
    GetClientRect(&rc);
    if (m_vertical) {
        const int start = rc.bottom - (m_fontHeight + 2);
        const int length = 185 - 2 * (m_fontHeight + 2);
        return CRect(rc.left + 15, start - length, rc.left + 21, start);
    }
    return CRect(rc.left + 16, rc.top + 20, rc.left + 16 + 168, rc.top + 26);
}

BOOL CZoomedFader::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
    if (!CreateEx(0, nullptr, u"", style, rect, parent, id)) return FALSE;
    // Inside the work area of the monitor nearest the fader.
    CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromWindow(m_fader->m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcWork;
    CRect rc;
    GetWindowRect(&rc);
    int dx = 0, dy = 0;
    if (rc.right > area.right) dx = area.right - rc.right;
    if (rc.left + dx < area.left) dx = area.left - rc.left;
    if (rc.bottom > area.bottom) dy = area.bottom - rc.bottom;
    if (rc.top + dy < area.top) dy = area.top - rc.top;
    if (dx || dy) SetWindowPos(nullptr, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNA);
    GetWindowRect(&rc);
    ClipCursor(&rc);
    SetCapture();
    SetFocus();
    // The cursor starts on the value's place on the track.
    const CRect track = TrackRect();
    const float t = std::clamp(m_fader->GetNormalizedPos(), 0.0f, 1.0f);
    POINT pt = m_vertical ? POINT{track.CenterPoint().x, track.bottom - static_cast<int>(std::lround(t * track.Height()))}
                          : POINT{track.left + static_cast<int>(std::lround(t * track.Width())), track.CenterPoint().y};
    ClientToScreen(&pt);
    SetCursorPos(pt.x, pt.y);
    return TRUE;
}

void CZoomedFader::Notify(UINT code) {
    if (m_fader && m_fader->m_hWnd)
        m_fader->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CZoomedFader::End(UINT code) {
    if (m_ended) return;
    m_ended = TRUE;
    ClipCursor(nullptr);
    if (GetCapture() == this) ReleaseCapture();
    Notify(code);
}

void CZoomedFader::Paint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    CRect edge = rc;
    dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
    CFont* old = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_fader->m_textColour);
    dc.TextOut(5, 2, m_fader->m_caption);
    dc.SelectObject(old);
    CRect track = TrackRect();
    CRect sunken = track;
    sunken.left -= 1;
    sunken.top -= 1;
    sunken.right += 1;
    sunken.bottom += 1;
    dc.DrawEdge(&sunken, EDGE_SUNKEN, BF_RECT);
    const float t = std::clamp(m_fader->GetNormalizedPos(), 0.0f, 1.0f);
    CRect bar = track;
    if (m_vertical) {
        const int pos = track.bottom - static_cast<int>(std::lround(t * track.Height()));
        const int from = m_fader->m_centred ? track.CenterPoint().y : track.bottom;
        bar.top = std::min(from, pos);
        bar.bottom = std::max(from, pos);
    } else {
        const int pos = track.left + static_cast<int>(std::lround(t * track.Width()));
        const int from = m_fader->m_centred ? track.CenterPoint().x : track.left;
        bar.left = std::min(from, pos);
        bar.right = std::max(from, pos);
    }
    dc.FillSolidRect(&bar, m_fader->m_fillColour);
}

LRESULT CZoomedFader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE: {
        if (m_ended) return 0;
        const CRect track = TrackRect();
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const float t = m_vertical ? static_cast<float>(track.bottom - pt.y) / static_cast<float>(track.Height())
                                   : static_cast<float>(pt.x - track.left) / static_cast<float>(track.Width());
        float v = m_fader->ValueFromNormalized(t);
        v = std::clamp(v, std::min(m_fader->m_lower, m_fader->m_upper), std::max(m_fader->m_lower, m_fader->m_upper));
        m_fader->SetPos(v, TRUE);
        Invalidate();
        Notify(CZoomFader::kChanged);
        Notify(CZoomFader::kMouseMoved);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        End(CZoomFader::kEndEdit);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) End(CZoomFader::kCancelled);
        return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
        End(CZoomFader::kCancelled);
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
