#include "platform/mfc/BitmapButton.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

CBitmapButton::~CBitmapButton() = default;

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT sel, UINT focus, UINT disabled) {
    return LoadBitmaps(MAKEINTRESOURCEW(up), sel ? MAKEINTRESOURCEW(sel) : nullptr,
                       focus ? MAKEINTRESOURCEW(focus) : nullptr, disabled ? MAKEINTRESOURCEW(disabled) : nullptr);
}

BOOL CBitmapButton::LoadBitmaps(LPCWSTR up, LPCWSTR sel, LPCWSTR focus, LPCWSTR disabled) {
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!up || !m_bitmap.LoadBitmap(up)) return FALSE;
    BOOL ok = TRUE;
    if (sel && !m_bitmapSel.LoadBitmap(sel)) ok = FALSE;
    if (focus && !m_bitmapFocus.LoadBitmap(focus)) ok = FALSE;
    if (disabled && !m_bitmapDisabled.LoadBitmap(disabled)) ok = FALSE;
    return ok;
}

void CBitmapButton::SizeToContent() {
    BITMAP info{};
    if (!m_bitmap.GetSafeHandle() || !m_bitmap.GetBitmap(&info)) return;
    SetWindowPos(nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
    if (!lpDIS) return;
    CBitmap* face = &m_bitmap;
    const UINT state = lpDIS->itemState;
    if ((state & ODS_SELECTED) && m_bitmapSel.GetSafeHandle()) face = &m_bitmapSel;
    else if ((state & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle()) face = &m_bitmapFocus;
    else if ((state & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) face = &m_bitmapDisabled;
    const RECT& rc = lpDIS->rcItem;
    if (!face->GetSafeHandle()) {
        // Nothing loaded: a plain face, so the button is still seen.
        FillRect(lpDIS->hDC, &rc, GetSysColorBrush(COLOR_BTNFACE));
        RECT edge = rc;
        DrawEdge(lpDIS->hDC, &edge, (state & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        return;
    }
    HDC mem = CreateCompatibleDC(lpDIS->hDC);
    HGDIOBJ old = ::SelectObject(mem, face->GetSafeHandle());
    ::BitBlt(lpDIS->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    DeleteDC(mem);
}
