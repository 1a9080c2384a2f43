/*
 * Draws a combo box from two skin bitmaps, with system drawing wherever a bitmap cannot be drawn.
 * WindowProc takes over painting and erasing and leaves the other messages to CComboBox. The skin
 * is requested once, on creation or at the first paint, and the destructor gives back what was
 * loaded.
 */
#include "foundation/ComboBoxCD.h"

#include <algorithm>

#include "foundation/PropEditCtrl.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {
constexpr int kTextLeft = 6;
}

CComboBoxCD::CComboBoxCD()
    : m_textColor(GetSysColor(COLOR_WINDOWTEXT)), m_disabledTextColor(GetSysColor(COLOR_GRAYTEXT)) {}

CComboBoxCD::~CComboBoxCD() {
    // The window goes first, while this class can still handle its messages and the bitmaps are
    // still held.
    if (GetSafeHwnd()) DestroyWindow();
    if (m_bodyLoaded) ReleaseSkinBitmap(m_bodyId);
    if (m_buttonLoaded) ReleaseSkinBitmap(m_buttonId);
    delete m_owned;
}

void CComboBoxCD::SetTextColors(COLORREF enabled, COLORREF disabled) {
    m_textColor = enabled;
    m_disabledTextColor = disabled;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CComboBoxCD::SetOwnedObject(CObject* object) {
    // Setting the same object again must not delete the one being kept.
    if (object == m_owned) return;
    delete m_owned;
    m_owned = object;
}

void CComboBoxCD::LoadSkin() {
    if (m_skinAsked) return;
    // Set whatever the outcome, so a failed load is not repeated and each successful one is
    // matched by a single release.
    m_skinAsked = TRUE;
    m_bodyLoaded = LoadSkinBitmap(m_bodyId);
    m_buttonLoaded = LoadSkinBitmap(m_buttonId);
}

void CComboBoxCD::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty()) return;
    const BOOL enabled = IsWindowEnabled();
    const int buttonWidth = std::min(static_cast<int>(client.Width()), GetSystemMetrics(SM_CXVSCROLL));
    CRect button(client.right - buttonWidth, client.top, client.right, client.bottom);

    if (!DrawSkinBitmap(dc.GetSafeHdc(), m_bodyId, client, TRUE)) {
        // Not skinned (yet): a plain field.
        CRect field = client;
        // BF_ADJUST shrinks field to the inside of the edge, so the fill and the button below
        // leave the border visible.
        dc.DrawEdge(&field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        dc.FillSolidRect(&field, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        button = CRect(button.left, field.top, field.right, field.bottom);
    }
    if (!DrawSkinBitmap(dc.GetSafeHdc(), m_buttonId, button, TRUE))
        ::DrawFrameControl(dc.GetSafeHdc(), &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0 : DFCS_INACTIVE));

    CString text;
    GetWindowText(text);
    // The font is borrowed from the environment or from the control, so it is selected back out
    // after drawing and not deleted.
    HFONT font = PropEditEnv().dialogFont;
    if (!font) font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ oldFont = font ? ::SelectObject(dc.GetSafeHdc(), font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(enabled ? m_textColor : m_disabledTextColor);
    CRect textRect(client.left + kTextLeft, client.top, button.left, client.bottom);
    dc.DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    if (oldFont) ::SelectObject(dc.GetSafeHdc(), oldFont);
}

LRESULT CComboBoxCD::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: LoadSkin(); break;
        // Reported as erased because Paint covers the background itself; erasing first would
        // flicker.
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT:
            LoadSkin();  // a box subclassed from a dialog was never created here
            Paint();
            return 0;
        default: break;
    }
    return CComboBox::WindowProc(message, wParam, lParam);
}
