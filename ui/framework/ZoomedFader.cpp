/*
 * Runs a drag inside a popup window that shows the fader's value on a track of its own. Create
 * places and shows the window, then takes the capture and the focus, so that mouse moves and
 * Escape reach WindowProc. Until the drag ends, a move is turned into a value by ValueAt, written
 * to the fader with SetPos and painted again from there; the popup keeps no copy of the value. End
 * closes the drag once and posts kEndEdit or kCancelled to the fader. The popup holds a plain
 * pointer to its fader and must not outlive it.
 */
#include "ui/framework/ZoomedFader.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/MemDC.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomFader.h"

CFaderPopup::CFaderPopup(CZoomFader* fader, BOOL vertical)
    : m_fader(fader), m_vertical(vertical), m_popupColour(fader->m_popupColour) {
    // The application's small face; there is no application object to name another.
    m_font.CreateFont(-m_fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
}

CFaderPopup::~CFaderPopup() {
    // Nothing more reaches the fader or the mapping of a popup being taken apart.
    m_ended = TRUE;
    if (GetCapture() == this) {
        ClipCursor(nullptr);
        ReleaseCapture();
    }
    if (m_hWnd) DestroyWindow();
}

SIZE CFaderPopup::PopupSize() const {
    if (!m_vertical) return SIZE{200, 40};
    // Half the font height for each caption character, but at least 50: ten characters give 10 *
    // 12 / 2 = 60 pixels, while five give 30 and so get 50.
    return SIZE{std::max(50, m_fader->m_caption.GetLength() * m_fontHeight / 2), 200};
}

CRect CFaderPopup::TrackRect() const {
    CRect rc;
    GetClientRect(&rc);
    if (m_vertical) {
        const int start = rc.bottom - StartMargin();
        // StartMargin is 12 + 2 = 14 here, so the track is 185 - 28 = 157 pixels long. In a client
        // area 200 high it runs from y 29 to 186, which leaves room for the caption above it.
        const int length = 185 - 2 * StartMargin();
        return CRect(rc.left + CrossMargin(), start - length, rc.left + CrossMargin() + 6, start);
    }
    return CRect(rc.left + StartMargin(), rc.top + CrossMargin(), rc.left + StartMargin() + 168, rc.top + CrossMargin() + 6);
}

BOOL CFaderPopup::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
    if (!CreateEx(0, nullptr, u"", style, rect, parent, id)) return FALSE;
    Place();
    ShowWindow(SW_SHOWNA);
    SetCapture();
    // Without the focus WM_KEYDOWN would go to another window and Escape could not cancel the
    // drag.
    SetFocus();
    Started();
    return TRUE;
}

void CFaderPopup::MoveInside(const RECT& area) {
    CRect rc;
    GetWindowRect(&rc);
    int dx = 0, dy = 0;
    // Right and bottom are corrected first, left and top last, so a popup larger than the area
    // keeps its top left corner inside. In an area from 0 to 1000, a popup from 900 to 1100 moves
    // by -100; one from 0 to 1200 first gets -200, then 0 again.
    if (rc.right > area.right) dx = area.right - rc.right;
    if (rc.left + dx < area.left) dx = area.left - rc.left;
    if (rc.bottom > area.bottom) dy = area.bottom - rc.bottom;
    if (rc.top + dy < area.top) dy = area.top - rc.top;
    if (dx || dy) SetWindowPos(nullptr, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFaderPopup::Notify(UINT code) {
    // Posted, not sent: the fader owns the popup, and if it destroyed the popup during this call,
    // the message handler still running would be left with a dead object.
    if (m_fader && m_fader->m_hWnd)
        m_fader->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CFaderPopup::End(UINT code) {
    if (m_ended) return;
    // Set before ReleaseCapture, which sends WM_CAPTURECHANGED straight back into End. The flag
    // turns that nested call away, so a button release is not reported as kCancelled too.
    m_ended = TRUE;
    ClipCursor(nullptr);
    if (GetCapture() == this) ReleaseCapture();
    Notify(code);
}

int CFaderPopup::PositionOf(float t, const CRect& track) const {
    // Client y grows downwards, so the vertical position counts back from the bottom: t = 0.25 on
    // a track from 29 to 186 gives 186 - 39 = 147.
    return m_vertical ? track.bottom - static_cast<int>(std::lround(t * static_cast<float>(track.Height())))
                      : track.left + static_cast<int>(std::lround(t * static_cast<float>(track.Width())));
}

void CFaderPopup::PaintMarkings(CDC& dc, const CRect& track) {
    const CZoomFader& f = *m_fader;
    // Still FALSE during the first paint, because Paint sets it after this call. The positions are
    // then kept, and the loop below stops at the shorter of the two lists in case markings have
    // come or gone since.
    if (!m_painted) {
        // Linear in value, whatever the fader's mapping.
        m_markingPos.clear();
        const float range = f.m_max - f.m_min;
        for (INT_PTR i = 0; i < f.GetSize(); ++i)
            m_markingPos.push_back(PositionOf(range == 0.0f ? 0.0f : (f[i].m_value - f.m_min) / range, track));
    }
    CRect inside;
    GetClientRect(&inside);
    inside.DeflateRect(2, 2);
    for (size_t i = 0; i < m_markingPos.size() && i < static_cast<size_t>(f.GetSize()); ++i) {
        const int p = m_markingPos[i];
        // Markings outside the range have no place on the track.
        if (m_vertical ? (p < track.top || p > track.bottom) : (p < track.left || p > track.right)) continue;
        CRect label;
        if (m_vertical) {
            dc.FillSolidRect(track.right + 2, p, 4, 1, f.m_textColour);
            label = CRect(track.right + 8, p - m_fontHeight / 2, inside.right, p + m_fontHeight / 2 + 1);
        } else {
            dc.FillSolidRect(p, track.bottom + 2, 1, 4, f.m_textColour);
            label = CRect(p + 2, track.bottom + 1, p + 60, inside.bottom);
        }
        ::IntersectRect(&label, &label, &inside);
        dc.DrawText(f[static_cast<INT_PTR>(i)].m_label, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
}

void CFaderPopup::Paint() {
    const CZoomFader& f = *m_fader;
    {
        // The inner block destroys both device contexts before FirstPaint runs, so painting is
        // over by the time the cursor is moved.
        CPaintDC paint(this);
        CMemDC dc(&paint);
        CRect rc;
        GetClientRect(&rc);
        CRect edge = rc;
        dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
        CRect face = rc;
        face.DeflateRect(2, 2);
        dc.FillSolidRect(&face, GetSysColor(COLOR_BTNFACE));
        CFont* old = dc.SelectObject(&m_font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(f.m_textColour);
        dc.TextOut(5, 2, f.m_caption);
        const CRect track = TrackRect();
        PaintMarkings(dc, track);
        dc.SelectObject(old);
        CRect sunken = track;
        sunken.InflateRect(1, 1);
        dc.DrawEdge(&sunken, EDGE_SUNKEN, BF_RECT);
        const float t = std::clamp(f.GetNormalizedPos(), 0.0f, 1.0f);
        const int pos = PositionOf(t, track);
        CRect bar = track;
        if (m_vertical) {
            const int from = f.m_centred ? track.CenterPoint().y : track.bottom;
            bar.top = std::min(from, pos);
            bar.bottom = std::max(from, pos);
        } else {
            // A centred bar grows from the middle to either side. On a track from 16 to 184 with t
            // = 0.25, pos is 58: centred, the bar covers 58 to 100, otherwise 16 to 58.
            const int from = f.m_centred ? track.CenterPoint().x : track.left;
            bar.left = std::min(from, pos);
            bar.right = std::max(from, pos);
        }
        dc.FillSolidRect(&bar, f.m_fillColour);
    }
    if (!m_painted) {
        m_painted = TRUE;
        FirstPaint();
    }
}

LRESULT CFaderPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Paint covers the whole client area, so erasing it first would only add flicker.
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE: {
        // Moves that arrive after the end must not change the value the drag finished with.
        if (m_ended) return 0;
        m_fader->SetPos(ValueAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), TRUE);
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
        // The popup's own ReleaseCapture leads here as well, and End then returns at once.
        End(CZoomFader::kCancelled);
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// Orientation 0 drags vertically unless the fader has a crossed drag, which swaps the axis. The
// popup takes its shape from the drag direction, not from the strip.
CZoomedFader::CZoomedFader(CZoomFader* fader) : CFaderPopup(fader, fader->DragAxisVertical()) {}

BOOL CZoomedFader::PreCreateWindow(CREATESTRUCT& cs) {
    LPCWSTR cls = RegisterWindowClass(u"FC:ZoomedFader", CS_DBLCLKS, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    return TRUE;
}

void CZoomedFader::Place() {
    // Inside the work area of the monitor nearest the fader.
    CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromWindow(m_fader->m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcWork;
    MoveInside(area);
    CRect rc;
    GetWindowRect(&rc);
    // Taken after MoveInside, so the cursor is confined to the final position. The clip affects
    // the whole desktop until it is lifted.
    ClipCursor(&rc);
}

void CZoomedFader::FirstPaint() {
    // The cursor starts on the value's place on the track.
    const CRect track = TrackRect();
    const float t = std::clamp(m_fader->GetNormalizedPos(), 0.0f, 1.0f);
    const int at = PositionOf(t, track);
    POINT pt = Vertical() ? POINT{track.CenterPoint().x, at} : POINT{at, track.CenterPoint().y};
    ClientToScreen(&pt);
    // If the cursor stayed where the press happened, the first mouse move would make the value
    // jump to that spot.
    SetCursorPos(pt.x, pt.y);
}

float CZoomedFader::ValueAt(POINT pt) const {
    const CRect track = TrackRect();
    const int length = Vertical() ? track.Height() : track.Width();
    // A popup too small to have a track leaves the value where it is.
    if (length <= 0) return m_fader->Limited(m_fader->m_value);
    const float t = Vertical() ? static_cast<float>(track.bottom - pt.y) / static_cast<float>(length)
                               : static_cast<float>(pt.x - track.left) / static_cast<float>(length);
    // The clamp keeps the value at an end while the cursor is in the margin beyond the track. On a
    // track from 29 to 186, y = 147 gives 39 / 157, about 0.25, which reverses PositionOf.
    return m_fader->Limited(m_fader->ValueFromNormalized(std::clamp(t, 0.0f, 1.0f)));
}
