/*
 * Paints a value as a bar on a skin from the shared bitmap cache and changes it by relative
 * dragging. OnLayout cuts the text rectangles, and Draw then paints skin, bar, texts and tail in
 * that order, each over the one before. A drag runs through three handlers: the press hides the
 * pointer, each move adds its distance from the anchor to the value and puts the pointer back, and
 * the release shows the pointer again. The adjustable subclass changes only the divisor of that
 * distance.
 */
#include "ui/controls/NWGradient.h"

#include <cmath>

#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/BitmapCache.h"

SIZE NWBitmapSize(UINT id) {
    // Only looks the bitmap up, so it has to be loaded into the cache beforehand. Id 0 or a bitmap
    // without a handle gives a size of zero instead of an error.
    CBitmap* b = id ? CBitmapCache::Instance()->Find(id) : nullptr;
    BITMAP info{};
    if (!b || !b->GetSafeHandle() || !b->GetBitmap(&info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

CNWHorizGradientCtrl::CNWHorizGradientCtrl(CNWControlSite* site, UINT bitmap, int capWidth, int barStyle)
    : CNWControl(site), m_bitmap(bitmap), m_capWidth(capWidth), m_barStyle(barStyle) {
    // Has to come before NWBitmapSize, which finds only what the cache holds. The destructor's
    // Release is the counterpart of this load.
    if (m_bitmap) CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
    const SIZE s = NWBitmapSize(m_bitmap);
    m_bitmapWidth = s.cx;
    m_bitmapHeight = s.cy;
    // What remains between the two end caps: a skin 60 wide with caps of 10 has a middle of 40.
    m_middleWidth = m_bitmapWidth - 2 * m_capWidth;
    SetBarColor(0x00B18D6D, 0.1);
    m_rect = RECT{0, 0, m_bitmapWidth, m_bitmapHeight};
}

CNWHorizGradientCtrl::~CNWHorizGradientCtrl() {
    if (m_bitmap) CBitmapCache::Instance()->Release(m_bitmap);
}

void CNWHorizGradientCtrl::SetBarColor(COLORREF colour, double fraction) {
    // The dark shade is derived here, so both colours have to be changed through this method to
    // stay in step. Nothing is redrawn.
    m_barColour = colour;
    m_darkColour = DarkenColor(colour, fraction);
}

void CNWHorizGradientCtrl::OnLayout() {
    const RECT& r = m_rect;
    const int m = static_cast<int>(m_colors.margin);
    m_indicatorRect = RECT{r.left, r.top + 1, r.left + 3, r.bottom - 1};
    // Name and value share the full width unless both are shown. With a rectangle from 0 to 100
    // and a margin of 4, each gets 4 to 96; with both shown, the name gets 4 to 50 and the value
    // 50 to 96.
    m_nameRect = m_valueRect = RECT{r.left + m, r.top, r.right - m, r.bottom};
    if (StyleField(NWS_NAME) && StyleField(NWS_VALUETEXT)) {
        const int centre = (r.left + r.right) / 2;
        m_nameRect.right = centre;
        m_valueRect.left = centre;
    }
}

void CNWHorizGradientCtrl::DrawBackground(CDC* dc) {
    CBitmap* b = m_bitmap ? CBitmapCache::Instance()->Find(m_bitmap) : nullptr;
    if (!b || !b->GetSafeHandle()) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(b);
    NWTileThreeSlice(dc, &mem, m_rect, m_bitmapHeight, m_capWidth, m_capWidth, m_middleWidth,
                     m_bitmapWidth - m_capWidth);
    // The cached bitmap has to leave this DC before the DC goes away, since GDI lets a bitmap be
    // selected into only one DC at a time.
    mem.SelectObject(old);
}

RECT CNWHorizGradientCtrl::BarArea() const {
    // The extra 2 pixels at each side leave room for the marker style, which reaches 2 pixels
    // beyond the area at either end of the range.
    return RECT{m_rect.left + m_leftInset + 2, m_rect.top + m_verticalInset, m_rect.right - m_rightInset - 2,
                m_rect.bottom - m_verticalInset};
}

void CNWHorizGradientCtrl::Draw(CDC* dc) {
    DrawBackground(dc);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    RECT b = BarArea();
    const int w = b.right - b.left;
    const double range = m_maximum - m_minimum;
    const double v = m_value <= m_minimum ? m_minimum : m_value;
    // The position within the range; a range of no width puts everything at its start.
    const double f = range > 0.0 ? std::min(1.0, (v - m_minimum) / range) : 0.0;
    if (range > 0.0 && w > 0) {
        if (m_barStyle == kBarLeft) {
            b.right = b.left + static_cast<int>(w * f);
            if (m_verticalShading) FillGradientV(dc->GetSafeHdc(), &b, m_darkColour, m_barColour, 0xFFFFFFFF);
            else
                FillGradientH(dc->GetSafeHdc(), &b, m_darkColour,
                              BlendColor(m_darkColour, m_barColour, static_cast<int>(f * 100), 100), 0xFFFFFFFF);
        } else if (m_barStyle == kBarMarker) {
            // A marker 4 pixels wide around the position: with w = 96 and f = 0.5 it covers 46 to
            // 50, counted from the left of the area.
            b.left = b.left + static_cast<int>(w * f - 2.0);
            b.right = b.left + 4;
            if (m_verticalShading) FillGradientV(dc->GetSafeHdc(), &b, m_darkColour, m_barColour, 0xFFFFFFFF);
            else dc->FillSolidRect(&b, m_barColour);
        } else if (m_barStyle == kBarCentre) {
            // Narrowed by 2 so that the overlap added below stays within the area. For an area
            // from 0 to 100, f = 0.75 fills 48 to 76 and f = 0.25 fills 24 to 52.
            const RECT inner{b.left + 2, b.top, b.right - 2, b.bottom};
            const int wi = inner.right - inner.left;
            if (f > 0.5) {
                b.left = inner.left + static_cast<int>(wi * 0.5) - 2;
                b.right = inner.left + static_cast<int>(wi * f) + 2;
                FillGradientH(dc->GetSafeHdc(), &b, m_darkColour, m_barColour, 0xFFFFFFFF);
            } else {
                b.left = inner.left + static_cast<int>(wi * f) - 2;
                b.right = inner.left + static_cast<int>(wi * 0.5) + 2;
                // Below the centre the colours swap ends, so the bar colour stays at the value's
                // end. Just under the middle, from about 0.4975 to 0.5, the short bar is filled
                // flat.
                if (f < 100.0 / 201.0) FillGradientH(dc->GetSafeHdc(), &b, m_barColour, m_darkColour, 0xFFFFFFFF);
                else dc->FillSolidRect(&b, m_darkColour);
            }
        }
    }
    {
        // The enclosing braces end this object's life before DrawTail runs.
        CNWTextSelector text(this, dc);
        if (StyleField(NWS_VALUETEXT)) {
            CString t = m_valueText;
            // An inactive value is bracketed before the suffix is added, so "50" becomes "(50)%".
            if (!Field(NWST_ACTIVE)) t.Format(u"(%s)", static_cast<LPCWSTR>(m_valueText));
            if (m_percent) t += u"%";
            RECT r = m_valueRect;
            dc->DrawText(t, &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        }
        if (StyleField(NWS_NAME)) {
            const CString& name = FaceName();
            CString t = name.GetLength() > static_cast<int>(m_colors.secondNameLength) ? m_shortName : name;
            if (Field(NWST_ALTERNATE)) t += u"+";
            // The name carries the brackets only when no value text is there to do so. The plus
            // sign ends up inside them.
            if (!StyleField(NWS_VALUETEXT) && !Field(NWST_ACTIVE)) {
                CString wrapped;
                wrapped.Format(u"(%s)", static_cast<LPCWSTR>(t));
                t = wrapped;
            }
            RECT r = m_nameRect;
            dc->DrawText(t, &r, m_colors.alignment | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        }
    }
    DrawTail(dc);
    dc->SetBkMode(oldMode);
}

void CNWHorizGradientCtrl::DrawIndicator(CDC* dc) { dc->FillSolidRect(&m_indicatorRect, m_indicatorColour); }

BOOL CNWHorizGradientCtrl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    if (code == NWA_COMMAND) {
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    // Relies on the value codes from NWA_MINIMUM to NWA_PAGEUP being consecutive. Other codes are
    // reported as not handled.
    if (code >= NWA_MINIMUM && code <= NWA_PAGEUP) return CNWControl::OnAction(code);
    return FALSE;
}

void CNWHorizGradientCtrl::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    m_valueAtDown = m_value;
    CNWControl::OnLButtonDown(flags, pt);
    if (m_site) m_site->ShowPointer(FALSE);
    if (StyleField(NWS_MOUSETIP)) ShowMouseTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWHorizGradientCtrl::OnMouseMove(UINT flags, const POINT* pt) {
    if (IsPressed()) {
        const int dx = pt->x - m_anchor.x;
        double delta = std::abs(dx) * GetDragSensitivity();
        if (dx < 0) delta = -delta;
        // The step is added to the current value, not to the one at the press. With a range of 0
        // to 100, 10 pixels at sensitivity 0.45 and divisor 128 add 10 * 0.45 / 128 * 100, about
        // 3.5.
        const double v = std::clamp(delta / DragDivisor(flags) * (m_maximum - m_minimum) + m_value, m_minimum,
                                    m_maximum);
        SetValue(v, TRUE);
        if (StyleField(NWS_MOUSETIP)) UpdateMouseTip(nullptr);
        // Without this, the next move would measure from the old anchor and add the same distance
        // again.
        if (dx != 0) ReturnPointerToAnchor();
    }
    m_lastMouse = *pt;
}

void CNWHorizGradientCtrl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonUp(flags, pt);
    if (m_site) m_site->ShowPointer(TRUE);
    if (StyleField(NWS_MOUSETIP)) CloseMouseTip();
}

void CNWHorizGradientCtrl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    CNWControl::OnLButtonDblClk(flags, pt);
    // Ends the press that the double click began, so that later moves do not drag the value.
    ClearPressed();
    m_valueAtDown = m_value;
}

void CNWHorizGradientCtrl::OnRButtonUp(UINT flags, const POINT* pt) {
    m_anchor = *pt;
    // The field is set only while the menu request runs.
    SetField(NWST_MENUOPEN, 1);
    RequestContextMenu(flags);
    SetField(NWST_MENUOPEN, 0);
}

double CNWHorizGradientAdjResCtrl::DragDivisor(UINT flags) const {
    // Shift makes the drag ten times finer by default: the 10 pixels that add about 3.5 to a range
    // of 100 then add about 0.35.
    return (flags & MK_SHIFT) ? m_fine : GetResolution();
}
