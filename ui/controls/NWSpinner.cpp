/*
 * Draws a stepper from a face bitmap with optional name and value text, and turns clicks, drags
 * and action codes into steps. Every step goes through StepTo, which reports one end of the range
 * to the owner and then puts the value back to the middle. OnMouseMove sets m_dragged so that the
 * release ending a drag does not step once more. OnLayout divides m_rect into text and arrow
 * areas, on which both the drawing and the click test rely.
 */
#include "ui/controls/NWSpinner.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/BitmapCache.h"

CNWSpinner::CNWSpinner(CNWControlSite* site, UINT face, UINT disabledFace)
    : CNWControl(site), m_face(face), m_disabledFace(disabledFace) {
    // Each load here is matched by one Release, in SetBitmaps or the destructor; an id of 0 means
    // no bitmap and is skipped in all three.
    for (UINT id : {m_face, m_disabledFace})
        if (id) CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE);
    m_value = 0.5;
    SetStyleField(NWS_TRANSPARENT, 1);
    m_colors.alignment = DT_LEFT;
    const SIZE s = NWBitmapSize(m_face);
    m_rect = RECT{0, 0, s.cx, s.cy};
    OnLayout();
}

CNWSpinner::~CNWSpinner() {
    for (UINT id : {m_face, m_disabledFace})
        if (id) CBitmapCache::Instance()->Release(id);
}

void CNWSpinner::SetBitmaps(UINT face, UINT disabledFace) {
    UINT* fields[] = {&m_face, &m_disabledFace};
    const UINT ids[] = {face, disabledFace};
    for (int i = 0; i < 2; ++i) {
        // An unchanged id keeps the cache reference it already holds.
        if (*fields[i] == ids[i]) continue;
        if (*fields[i]) CBitmapCache::Instance()->Release(*fields[i]);
        *fields[i] = ids[i];
        if (ids[i]) CBitmapCache::Instance()->LoadBitmap(ids[i], 0, FALSE);
    }
    // The base class is called by name because this class's own SetSize refuses every size.
    CNWControl::SetSize(NWBitmapSize(m_face), TRUE);
}

void CNWSpinner::MoveTo(const POINT& at, BOOL redraw) {
    CNWControl::MoveTo(at, redraw);
    // The text and arrow areas are in absolute coordinates, so they must be worked out again after
    // a move.
    OnLayout();
}

void CNWSpinner::OnLayout() {
    const RECT& r = m_rect;
    const int m = static_cast<int>(m_colors.margin);
    // With left 0, a width of 60 and the initial split, the arrows begin at 40 and take the last
    // 20 pixels.
    m_arrowRect = RECT{r.left + static_cast<int>((r.right - r.left) * m_split), r.top, r.right, r.bottom};
    m_valueRect = m_nameRect = RECT{r.left + m, r.top, m_arrowRect.left - m, r.bottom};
    const bool name = StyleField(NWS_NAME) != 0, value = StyleField(NWS_VALUETEXT) != 0;
    // A name alone may use the whole face, arrows included; a value alone stays left of the
    // arrows, and both together share that part in halves.
    if (name && !value) {
        m_nameRect = r;
        if (m_colors.alignment == DT_RIGHT) m_nameRect.right -= m;
        else m_nameRect.left += m;
    } else if (name && value) {
        const int centre = (r.left + m_arrowRect.left) / 2;
        m_valueRect.left = centre;
        m_nameRect.right = centre;
    }
}

void CNWSpinner::Draw(CDC* dc) {
    const UINT id = (!IsEnabled() && m_disabledFace) ? m_disabledFace : m_face;
    CBitmap* bmp = id ? CBitmapCache::Instance()->Find(id) : nullptr;
    if (bmp && bmp->GetSafeHandle()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        dc->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, &mem, 0, 0,
                   SRCCOPY);
        // The cached bitmap must be out of the memory DC before that is destroyed, since the cache
        // goes on using it.
        mem.SelectObject(old);
    }
    if (StyleField(NWS_NAME) || StyleField(NWS_VALUETEXT)) {
        CNWTextSelector selector(this, dc);
        int oldMode = 0;
        COLORREF oldBack = 0;
        if (StyleField(NWS_TRANSPARENT)) oldMode = dc->SetBkMode(TRANSPARENT);
        else oldBack = dc->SetBkColor(IsEnabled() ? m_colors.background : m_colors.highlightBackground);
        const UINT format = m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        if (StyleField(NWS_NAME)) {
            RECT r = m_nameRect;
            dc->DrawText(m_name, &r, format);
        }
        if (StyleField(NWS_VALUETEXT)) {
            RECT r = m_valueRect;
            dc->DrawText(m_valueText, &r, format);
        }
        if (StyleField(NWS_TRANSPARENT)) dc->SetBkMode(oldMode);
        else dc->SetBkColor(oldBack);
    }
    if (Field(NWST_HOT) && StyleField(NWS_HOVER))
        dc->Draw3dRect(&m_rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    if (Field(NWST_HIGHLIGHT)) DrawThinFrame(dc);
}

void CNWSpinner::StepTo(double value) {
    SetValue(value, TRUE);
    // Back to idle without a notification: the owner has applied the step.
    CNWControl::SetValue(IdleValue(), FALSE);
}

// FALSE means the code was not handled, which includes every code while the control is disabled.
BOOL CNWSpinner::Step(int code) {
    if (!IsEnabled()) return FALSE;
    switch (code) {
        case NWA_MINIMUM:
        case NWA_STEPDOWN:
        case NWA_PAGEDOWN: StepTo(m_minimum); return TRUE;
        case NWA_MAXIMUM:
        case NWA_STEPUP:
        case NWA_PAGEUP: StepTo(m_maximum); return TRUE;
        case NWA_COMMAND:
            if (m_site) m_site->OnControlClicked(this, 0);
            return TRUE;
        default: return FALSE;
    }
}

void CNWSpinner::OnLButtonDown(UINT flags, const POINT* pt) {
    m_valueAtDown = m_value;
    CNWControl::OnLButtonDown(flags, pt);
    if (m_site) m_site->ShowPointer(FALSE);
}

void CNWSpinner::OnMouseMove(UINT flags, const POINT* pt) {
    if (IsPressed()) {
        const int d = m_verticalDrag ? pt->y - m_anchor.y : pt->x - m_anchor.x;
        // One pixel of movement is ignored. Beyond that a move gives one full step however long it
        // is, so -2 and -20 both step up in a vertical drag.
        if (d < -1 || d > 1) {
            // Up (above) or right steps up.
            const double step = m_verticalDrag ? (d < 0 ? m_maximum : m_minimum) : (d > 0 ? m_maximum : m_minimum);
            m_dragged = TRUE;
            StepTo(step);
            ReturnPointerToAnchor();
        }
    }
    CNWControl::OnMouseMove(flags, pt);
}

void CNWSpinner::OnLButtonUp(UINT flags, const POINT* pt) {
    const POINT p = *pt;
    const bool inArrows = p.x >= m_arrowRect.left && p.x < m_arrowRect.right && p.y >= m_arrowRect.top &&
                          p.y < m_arrowRect.bottom;
    // The pressed state is tested before the base class handles the release.
    if (IsEnabled() && !m_dragged && IsPressed() && inArrows) {
        double step;
        // The middle line belongs to the upper half: between 0 and 20, y = 10 steps up and y = 11
        // steps down.
        if (m_verticalZones) step = p.y <= (m_rect.top + m_rect.bottom) / 2 ? m_maximum : m_minimum;
        else step = p.x > (m_arrowRect.left + m_arrowRect.right) / 2 ? m_maximum : m_minimum;
        StepTo(step);
    }
    m_dragged = FALSE;
    CNWControl::OnLButtonUp(flags, pt);
    if (m_site) m_site->ShowPointer(TRUE);
}

void CNWSpinner::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    // Whatever value the base class's double-click handling left, the control rests at idle again,
    // and the owner is not notified.
    CNWControl::SetValue(IdleValue(), FALSE);
    m_valueAtDown = m_value;
    m_dragged = FALSE;
    // Without the pressed state, the release that follows a double click does not step.
    ClearPressed();
    const POINT p = *pt;
    const bool inArrows = p.x >= m_arrowRect.left && p.x < m_arrowRect.right && p.y >= m_arrowRect.top &&
                          p.y < m_arrowRect.bottom;
    if (IsEnabled() && !inArrows) {
        if (m_site) m_site->OnControlClicked(this, flags);
        EndEdit();
    }
}

void CNWSpinner::OnRButtonUp(UINT flags, const POINT* pt) {
    RequestContextMenu(flags);
    CNWControl::OnRButtonUp(flags, pt);
}
