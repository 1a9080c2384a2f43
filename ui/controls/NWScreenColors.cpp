/*
 * Looks up a screen colour by index and gives back the caller's fallback when the table is null or
 * its call fails, as the absent table's does.
 */
#include "ui/controls/NWScreenColors.h"

#include "platform/win/Debug.h"
#include "platform/win/Errors.h"

HRESULT CAbsentScreenColors::GetScreenColor(int, COLORREF* colour) {
    if (!m_logged) {
        m_logged = true;
        OutputDebugStringA("screen colours: absent, the controls draw with their fallback colours\n");
    }
    if (colour) *colour = 0;
    return E_NOTIMPL;
}

COLORREF NWScreenColor(INWScreenColors* colours, int index, COLORREF fallback) {
    COLORREF c = 0;
    if (colours && SUCCEEDED(colours->GetScreenColor(index, &c))) return c;
    return fallback;
}
