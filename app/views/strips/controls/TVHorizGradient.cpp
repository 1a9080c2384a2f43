#include "app/views/strips/controls/TVHorizGradient.h"

#include <cmath>

#include "app/views/ViewColours.h"
#include "app/views/strips/TVStripBase.h"
#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControlSite.h"

namespace {
// Rounded half away from zero.
int RoundAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
}  // namespace

COLORREF StripTextColour(int index) {
    const COLORREF c = StripScreenColor(index);
    // Without a colour table every index is the face colour: the text would vanish in it.
    return c == StripScreenColor(73) ? GetSysColor(COLOR_BTNTEXT) : c;
}

COLORREF StripLabelColour() { return ReadableTextOn(StripTextColour(64), StripScreenColor(72), 4.5); }

CTVHorizGradient::CTVHorizGradient(CNWControlSite* site, CTVStripBase* strip, int fillStyle)
    : CTVControl(site, strip), m_fillStyle(fillStyle) {
    SetField(NWST_ENABLED, 1);
}

CTVHorizGradient::~CTVHorizGradient() {
    // A bar going in the middle of a drag must not leave the pointer hidden.
    if (m_pointerHidden && m_site) m_site->ShowPointer(TRUE);
}

BOOL CTVHorizGradient::HitTest(const POINT* pt) const {
    return pt && IsVisible() && pt->x >= m_rect.left && pt->x < m_rect.right && pt->y >= m_rect.top &&
           pt->y < m_rect.bottom;
}

CString CTVHorizGradient::FormatValue(CString* out, double value) {
    CString text;
    text.Format(u"%3.1f", value);
    m_valueText = text;
    if (out) *out = text;
    return text;
}

double CTVHorizGradient::GetDragDelta(const POINT* pt) {
    return (m_maximum - m_minimum) * double(pt->x - m_anchor.x) * 0.5 / 255.0;
}

void CTVHorizGradient::GetActiveDisplayRange(double* lo, double* hi) const {
    const BOOL offset = IsOffsetMode();
    *lo = offset ? m_offsetLo : m_displayLo;
    *hi = offset ? m_offsetHi : m_displayHi;
}

double CTVHorizGradient::ValueToDisplay(double value) const {
    double lo, hi;
    GetActiveDisplayRange(&lo, &hi);
    return lo + (hi - lo) * value;
}

double CTVHorizGradient::DisplayToValue(double display) const {
    double lo, hi;
    GetActiveDisplayRange(&lo, &hi);
    return hi != lo ? (display - lo) / (hi - lo) : 0.0;
}

void CTVHorizGradient::SetLabel(const CString& label) {
    m_label = label;
    OnLayout();
}

void CTVHorizGradient::SetBarColour(COLORREF colour, double darkening) {
    m_barColour = colour;
    m_darkColour = DarkenColor(colour, darkening);
}

// Five characters less the frame's 2: room for "Patch" and "Trim" in the strip's face.
int CTVHorizGradient::LabelRight(int left) { return left + 5 * CNWControl::CharsToPixels(1) - 2; }

void CTVHorizGradient::DescribeDivider(const RECT& r, std::u16string* out) {
    const int divider = LabelRight(int(r.left));
    if (divider <= r.left || divider >= r.right) return;
    const std::string line = "arrow " + std::to_string(divider) + " " + std::to_string(r.top) + " " +
                             std::to_string(divider + 1) + " " + std::to_string(r.bottom) + "\n";
    out->append(line.begin(), line.end());
}

void CTVHorizGradient::DescribeFace(std::u16string* out) const {
    if (m_drawBackground && !IsRectEmpty(&m_labelRect)) DescribeDivider(m_rect, out);
}

void CTVHorizGradient::OnLayout() {
    m_tabRect = m_rect;
    m_tabRect.right = m_tabRect.left + kTabWidth;
    m_barRect = m_rect;
    m_barRect.right -= 2;
    if (m_label.IsEmpty()) {
        m_labelRect = RECT{};
        return;
    }
    m_labelRect = RECT{m_rect.left + 2, m_rect.top, LabelRight(m_rect.left), m_rect.bottom};
    if (Field(NWST_INDICATOR)) OffsetRect(&m_labelRect, kTabWidth, 0);
    m_barRect.left = m_labelRect.right + 2;
}

RECT CTVHorizGradient::FillRect(int fillStyle, const RECT& in, double v, double lo, double hi, bool* solidDark) {
    RECT b = in;
    const double range = hi - lo;
    if (solidDark) *solidDark = false;
    if (range == 0.0) {
        b.right = b.left;
        return b;
    }
    const int w = b.right - b.left;
    switch (fillStyle) {
        case FillFromLeft: b.right = b.left + int((v - lo) * w / range); break;
        case FillMarker:
            b.left = b.left + int(w * v / range - 2.0);
            b.right = b.left + 4;
            break;
        default: {
            const int L = b.left, w2 = w - 4;
            if (v > range * 0.5) {
                b.left = L + int(0.5 * w2);
                b.right = L + 4 + int(w2 * v / range);
            } else {
                b.left = L + int(w2 * v / range);
                b.right = L + 4 + int(0.5 * w2);
                if (solidDark && v >= 0.49751244017146684 * range && v <= 0.5025125604058627 * range) *solidDark = true;
            }
            break;
        }
    }
    return b;
}

void CTVHorizGradient::DrawLabelledFace(CDC* dc, const RECT& r) { DrawLabelledFace(dc, r, LabelRight(r.left)); }

void CTVHorizGradient::DrawLabelledFace(CDC* dc, const RECT& r, int divider) {
    RECT value{divider, r.top, r.right, r.bottom};
    RECT label{r.left + 1, r.top, divider, r.bottom};
    if (value.right > value.left) dc->FillSolidRect(&value, StripScreenColor(73));
    if (label.right > label.left) dc->FillSolidRect(&label, StripScreenColor(72));
    DrawSplitFrame(dc, r, divider);
}

void CTVHorizGradient::DrawSplitFrame(CDC* dc, const RECT& r) { DrawSplitFrame(dc, r, LabelRight(r.left)); }

void CTVHorizGradient::DrawSplitFrame(CDC* dc, const RECT& r, int divider) {
    // Without a colour table the frame would vanish in the face: the shadow colour stands in.
    const COLORREF frame = StripScreenColor(64) == StripScreenColor(73) ? GetSysColor(COLOR_BTNSHADOW) : StripScreenColor(64);
    CPen pen(PS_SOLID, 1, frame);
    CPen* old = dc->SelectObject(&pen);
    if (r.right - r.left >= 3 && r.bottom - r.top >= 3) {
        dc->MoveTo(r.left + 1, r.top);
        dc->LineTo(r.right - 1, r.top);
        dc->MoveTo(r.right - 1, r.top + 1);
        dc->LineTo(r.right - 1, r.bottom - 1);
        dc->MoveTo(r.right - 2, r.bottom - 1);
        dc->LineTo(r.left, r.bottom - 1);
        dc->MoveTo(r.left, r.bottom - 2);
        dc->LineTo(r.left, r.top);
        if (divider > r.left && divider < r.right) {
            dc->MoveTo(divider, r.top);
            dc->LineTo(divider, r.bottom - 1);
        }
    }
    dc->SelectObject(old);
}

void CTVHorizGradient::Draw(CDC* dc) {
    if (!dc) return;
    const RECT r = m_rect;
    if (m_drawBackground) DrawLabelledFace(dc, r);
    const int saved = dc->SaveDC();
    dc->SetBkMode(TRANSPARENT);
    RECT b = r;
    InflateRect(&b, -1, -1);
    if (!IsRectEmpty(&m_labelRect)) b.left = m_labelRect.right + 1;
    const RECT b0 = b;
    const COLORREF textColour = dc->GetTextColor();
    dc->SetTextColor(!IsEnabled() || IsAutomationDisabled() ? StripScreenColor(76) : GetSysColor(COLOR_BTNTEXT));

    bool dark = false;
    RECT fill = FillRect(m_fillStyle, b, m_value, m_minimum, m_maximum, &dark);
    if (m_fillStyle == FillMarker) {
        const COLORREF back = dc->GetBkColor();
        if (fill.right > fill.left) dc->FillSolidRect(&fill, m_barColour);
        dc->SetBkColor(back);
    } else if (fill.right > fill.left && fill.bottom > fill.top) {
        FillGradientV(dc->GetSafeHdc(), &fill, m_darkColour, dark ? m_darkColour : m_barColour, 0xFFFFFFFF);
    }

    if (CFont* font = CNWControl::NormalFont()) dc->SelectObject(font);
    const CString text = FormatValue(nullptr, m_value);
    const CSize size = dc->GetTextExtent(text);
    dc->TextOut(r.right - 3 - size.cx, r.top + int((r.bottom - r.top - size.cy) * 0.5), text);
    if (IsOffsetMode()) dc->TextOut(b0.left + 1, b0.top, CString(u"+"));
    if (!IsRectEmpty(&m_labelRect) && dc->RectVisible(&m_labelRect)) {
        dc->SetTextColor(StripLabelColour());
        RECT label = m_labelRect;
        dc->DrawText(m_label, &label, DT_SINGLELINE | DT_VCENTER);
    }
    dc->SetTextColor(textColour);
    if (Field(NWST_INDICATOR)) {
        dc->FillSolidRect(&m_tabRect, GetIndicatorColour());
        dc->Draw3dRect(&m_tabRect, StripScreenColor(64), StripScreenColor(64));
    }
    DrawFocusFrame(dc);
    if (IsRecordArmed()) {
        CPen pen(PS_SOLID, IsPunched() ? 2 : 1, viewcolours::kPunchMark);
        CPen* old = dc->SelectObject(&pen);
        dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        dc->SelectObject(old);
    }
    dc->RestoreDC(saved);
}

// ---- Dragging ----

void CTVHorizGradient::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    if (!m_pointerHidden && m_site) {
        m_site->ShowPointer(FALSE);
        m_pointerHidden = TRUE;
    }
    CTVControl::OnLButtonDown(flags, pt);
}

void CTVHorizGradient::OnMouseMove(UINT flags, const POINT* pt) {
    if (!pt) return;
    if (IsPressed() && pt->x != m_lastMouse.x) {
        ReturnPointerToAnchor();
        const double v = m_value + GetDragDelta(pt);
        if (!(flags & MK_SHIFT)) SetValue(std::min(m_maximum, std::max(m_minimum, v)), TRUE);
        // The pointer is back on the press point: the next move is measured from there, even
        // when the display reports no motion for the return.
        m_lastMouse = m_anchor;
        return;
    }
    m_lastMouse = *pt;
}

void CTVHorizGradient::EndDrag() {
    if (m_pointerHidden) {
        m_pointerHidden = FALSE;
        if (m_site) m_site->ShowPointer(TRUE);
    }
}

void CTVHorizGradient::OnLButtonUp(UINT flags, const POINT* pt) {
    const BOOL pressed = IsPressed();
    EndDrag();
    if (pressed) CTVControl::OnLButtonUp(flags, pt);
}

void CTVHorizGradient::OnRButtonDown(UINT, const POINT*) {
    // A right press ends a drag: the touch is over and the pointer shows again.
    if (IsPressed()) EndEdit();
    CNWControl::ClearPressed();
    EndDrag();
}

void CTVHorizGradient::ClearPressed() {
    CNWControl::ClearPressed();
    EndDrag();
}

void CTVHorizGradient::Enable(BOOL enable) {
    if (!enable && IsPressed()) {
        EndEdit();
        CNWControl::ClearPressed();
    }
    if (!enable) EndDrag();
    CTVControl::Enable(enable);
}

void CTVHorizGradient::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    if (!m_pointerHidden && m_site) {
        m_site->ShowPointer(FALSE);
        m_pointerHidden = TRUE;
    }
    CTVControl::OnLButtonDblClk(flags, pt);
    SetValue(GetDefaultValue(), TRUE);
}

// ---- Keys ----

BOOL CTVHorizGradient::OnAction(int code) {
    switch (code) {
        case NWA_STEPDOWN: SetValue(std::max(m_minimum, m_value - GetStep()), TRUE); return TRUE;
        case NWA_STEPUP: SetValue(std::min(m_maximum, m_value + GetStep()), TRUE); return TRUE;
        case NWA_PAGEDOWN: SetValue(std::max(m_minimum, m_value - GetPageStep()), TRUE); return TRUE;
        case NWA_PAGEUP: SetValue(std::min(m_maximum, m_value + GetPageStep()), TRUE); return TRUE;
        case NWA_COMMAND: return EditValueText();
        default: return CTVControl::OnAction(code);
    }
}

// ---- Typed entry ----

BOOL CTVHorizGradient::OpenEditor(const CString& text, std::function<void(const CString&)> done) {
    if (IsPressed() || !m_strip) return FALSE;
    RECT r = m_rect;
    r.top -= 2;
    r.bottom += 2;
    return m_strip->BeginInPlaceEdit(text, r, std::move(done));
}

BOOL CTVHorizGradient::EditValueText() {
    if (IsPressed()) return FALSE;
    double lo, hi;
    GetActiveDisplayRange(&lo, &hi);
    CPropInt prop(RoundAway(ValueToDisplay(m_value)), int(lo), int(hi));
    CString text;
    prop.Format(text);
    return OpenEditor(text, [this, prop](const CString& typed) mutable {
        if (!prop.Parse(typed)) return;
        SetValue(std::min(m_maximum, std::max(m_minimum, DisplayToValue(prop.GetValue()))), TRUE);
        if (m_site) m_site->InvalidateControl(this, &m_rect);
    });
}
