/*
 * Measures a line of text, fixes the rectangle it needs inside the client area, and paints it
 * there over a bitmap copy of the pixels it covers. SetText comes first, since Show(TRUE) draws
 * only with a non-empty m_text and at the m_rect it left. Hiding blits the copy back to m_rect, so
 * the rectangle must not change while the tip is up.
 */
#include "app/views/tools/DragTip.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Window.h"

namespace {
constexpr int kOffsetX = 30, kOffsetY = 16, kPadding = 2;
}

CDragTip::~CDragTip() { DropSaved(); }

void CDragTip::DropSaved() {
    if (m_saved) DeleteObject(m_saved);
    m_saved = nullptr;
}

void CDragTip::SetText(int x, int y, LPCWSTR text, CWnd* window) {
    m_text = text ? text : u"";
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (!hwnd) return;
    SIZE size{0, 0};
    if (HDC dc = ::GetDC(hwnd)) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32W(dc, m_text.GetString(), m_text.GetLength(), &size);
        SelectObject(dc, old);
        ::ReleaseDC(hwnd, dc);
    }
    const int w = size.cx + 2 * kPadding, h = size.cy + 2 * kPadding;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // Clamped to the right first, then to the left: with a client width of 200, a tip 60 wide and
    // x = 180, 210 becomes 140. A tip wider than the client starts at its left edge and runs over
    // the right one.
    int left = std::max<int>(client.left, std::min<int>(x + kOffsetX, client.right - w));
    int top = std::max<int>(client.top, std::min<int>(y + kOffsetY, client.bottom - h));
    m_rect = RECT{left, top, left + w, top + h};
}

void CDragTip::Show(CWnd* window, BOOL show) {
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (!show) {
        if (!m_shown) return;
        m_shown = FALSE;
        // The window that was painted wins over the argument, because the kept pixels came from
        // it.
        HWND target = m_window ? m_window : hwnd;
        HDC dc = target && IsWindow(target) ? ::GetDC(target) : nullptr;
        if (dc && m_saved) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, m_saved);
            BitBlt(dc, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        } else if (target && IsWindow(target)) {
            InvalidateRect(target, &m_rect, TRUE);
        }
        if (dc) ::ReleaseDC(target, dc);
        DropSaved();
        return;
    }
    if (!hwnd || m_text.GetLength() == 0) return;
    // An older tip comes down before the copy below, which would otherwise hold its pixels as
    // background.
    if (m_shown) Show(window, FALSE);
    HDC dc = ::GetDC(hwnd);
    if (!dc) return;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    DropSaved();
    m_saved = CreateCompatibleBitmap(dc, w, h);
    // Without a bitmap the tip is still painted, and hiding it falls to InvalidateRect.
    if (m_saved) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, m_saved);
        BitBlt(mem, 0, 0, w, h, dc, m_rect.left, m_rect.top, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
    FillRect(dc, &m_rect, back);
    DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    TextOutW(dc, m_rect.left + kPadding, m_rect.top + kPadding, m_text.GetString(), m_text.GetLength());
    SelectObject(dc, oldFont);
    ::ReleaseDC(hwnd, dc);
    m_window = hwnd;
    m_shown = TRUE;
}

CDragTip& SharedDragTip() {
    // Kept to the end of the process: the drawing layer may be gone before static destructors run.
    static CDragTip* tip = new CDragTip;
    return *tip;
}
