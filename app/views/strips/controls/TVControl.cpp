#include "app/views/strips/controls/TVControl.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/bars/ScreenColors.h"

CTVControl::CTVControl(CNWControlSite* site, CTVStripBase* strip) : CNWControl(site), m_strip(strip) {}

void CTVControl::DrawRoundFrame(CDC* dc, const RECT& r) {
    if (r.right - r.left < 3 || r.bottom - r.top < 3) return;
    dc->MoveTo(r.left + 1, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->MoveTo(r.right - 1, r.top + 1);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->MoveTo(r.right - 2, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->MoveTo(r.left, r.bottom - 2);
    dc->LineTo(r.left, r.top);
}

void CTVControl::DrawFocusFrame(CDC* dc) {
    if (!Field(NWST_FOCUSED)) return;
    RECT r = m_rect;
    r.left += 2;
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
    if (r.right > r.left && r.bottom > r.top) dc->DrawFocusRect(&r);
}

void CTVControl::DrawFrame3d(CDC* dc, const RECT& r) {
    dc->Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// The colour table is not part of the program yet: its absent stand-in answers every index.
COLORREF StripScreenColor(int index) { return GetAbsentScreenColors().GetScreenColor(index); }
