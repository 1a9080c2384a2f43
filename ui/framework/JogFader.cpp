#include "ui/framework/JogFader.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomFader.h"

// The strip runs vertically whatever the fader's drag axis, so the popup is always laid out
// vertically: across a 40-pixel horizontal popup the strip would have no height.
CJogFader::CJogFader(CZoomFader* fader) : CFaderPopup(fader, TRUE) {}

BOOL CJogFader::PreCreateWindow(CREATESTRUCT& cs) {
    LPCWSTR cls = RegisterWindowClass(u"FC:JogFader", CS_DBLCLKS, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    return TRUE;
}

CRect CJogFader::Strip() const {
    CRect rc;
    GetClientRect(&rc);
    const int centre = TrackRect().CenterPoint().x;
    // One row more than the margin leaves, so that the cursor can reach the minimum.
    return CRect(centre - 3, rc.top + 15 + StartMargin(), centre + 3, rc.bottom - StartMargin() + 1);
}

void CJogFader::Place() {
    MoveInside(CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    CRect strip = Strip();
    ClientToScreen(&strip);
    ClipCursor(&strip);
}

void CJogFader::Started() {
    CRect strip = Strip();
    ClientToScreen(&strip);
    SetCursorPos(strip.left, strip.top + (strip.Height() - 1) / 2);
}

float CJogFader::ValueAt(POINT pt) const {
    const CRect strip = Strip();
    const int bottom = strip.bottom - 1, height = bottom - strip.top;
    const float t = height > 0 ? static_cast<float>(bottom - pt.y) / static_cast<float>(height) : 0.0f;
    return m_fader->Limited(m_fader->m_min + t * (m_fader->m_max - m_fader->m_min));
}
