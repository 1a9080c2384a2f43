/*
 * Holds the geometry, range, flags, pictures and saved state of widget controls, and the table of
 * factories that create them. A factory builds a control for a widget, and SetPosition then cuts
 * its bounds into value area, face and name area, which slider and knob use to turn values into
 * points and back. The layout depends on the name, the flags and the owning panel's text heights,
 * so it has to be run again after those change. GetState and SetState carry a control through a
 * fixed byte record, whose picture ids become pictures only in ResolveBitmaps.
 */
#include "panels/WidgetCtl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/MulDiv.h"

// The record.

DWORD WidgetRecord::U32(int offset) const {
    // Little-endian whatever the machine. The top byte is widened to DWORD before the shift so
    // that it cannot run into an int's sign bit. The offset is not checked and must leave four
    // bytes inside the record.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}

void WidgetRecord::Put(int offset, DWORD v) {
    // Lowest byte first, the order U32 reads: 0xC005 is stored as 05 C0 00 00.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

RECT WidgetRecord::Rect(int offset) const {
    // Four consecutive values, left, top, right and bottom, taking 16 bytes from offset.
    return RECT{I32(offset), I32(offset + 4), I32(offset + 8), I32(offset + 12)};
}

void WidgetRecord::PutRect(int offset, const RECT& r) {
    Put(offset, static_cast<DWORD>(r.left));
    Put(offset + 4, static_cast<DWORD>(r.top));
    Put(offset + 8, static_cast<DWORD>(r.right));
    Put(offset + 12, static_cast<DWORD>(r.bottom));
}

// The control base.

CWidgetCtl::CWidgetCtl(CWidget* widget) : m_widget(widget) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    m_colours[0] = m_colours[1] = face;
    m_colours[2] = m_colours[3] = text;
}

int CWidgetCtl::TextHeight(BOOL nameFont) const {
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    // The default height lets a control be laid out before its widget belongs to a panel.
    return panel ? panel->GetTextHeight(nameFont) : CPanel::DefaultTextHeight(nameFont);
}

CWidgetCtl* CWidgetCtl::Clone(CWidget* newOwner) const {
    if (!newOwner) return nullptr;
    // Going through the factory gives the copy the same kind. The caller owns it, and gets null
    // when newOwner is null or memory runs out.
    CWidgetCtl* copy = GetFactory()->CreateControl(newOwner);
    if (copy) copy->CopyFrom(this);
    return copy;
}

// Takes a one-pixel frame off the bounds, puts the value line at the top and the name at the
// bottom, and leaves the face what lies between. For 32 by 48 at the origin with 12-pixel text,
// inner is 1,1 to 31,47, the value ends at 13, the name starts at 35 and the face is 30 by 22.
void CWidgetCtl::SetPosition(int x, int y, int width, int height) {
    m_bounds = RECT{x, y, x + width, y + height};
    m_inner = RECT{x + 1, y + 1, x + width - 1, y + height - 1};
    if (m_showValue) {
        m_valueArea = RECT{m_inner.left, m_inner.top, m_inner.right, m_inner.top + TextHeight(FALSE)};
        if (m_valueArea.bottom > m_inner.bottom) m_valueArea.bottom = m_inner.bottom;
    } else {
        // A hidden value gets an area of no height at the inner top, so the face below can start
        // there without a special case. A hidden or empty name does the same at the bottom.
        m_valueArea = RECT{m_inner.left, m_inner.top, m_inner.right, m_inner.top};
    }
    if (m_showName && !m_name.empty()) {
        m_nameArea = RECT{m_inner.left, m_inner.bottom - TextHeight(TRUE), m_inner.right, m_inner.bottom};
        if (m_nameArea.top < m_inner.top) m_nameArea.top = m_inner.top;
    } else {
        m_nameArea = RECT{m_inner.left, m_inner.bottom, m_inner.right, m_inner.bottom};
    }
    const LONG a = m_valueArea.bottom, b = m_nameArea.top;
    // In a control too short for both texts the two areas overlap; taking the smaller edge as the
    // top keeps the face from being reversed.
    m_face = RECT{m_inner.left, a < b ? a : b, m_inner.right, a < b ? b : a};
    // Trims the longer side equally at both ends, so the face stays centred: 30 by 22 loses 4
    // pixels left and right. An odd difference leaves one pixel over.
    if (m_squareFace) {
        const LONG w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
        if (w > h) {
            m_face.left += (w - h) / 2;
            m_face.right -= (w - h) / 2;
        } else if (h > w) {
            m_face.top += (h - w) / 2;
            m_face.bottom -= (h - w) / 2;
        }
    }
}

// The end may lie below the start, which reverses the control's direction; GetMin and GetMax put
// the two in order.
void CWidgetCtl::SetRange(int start, int end, int defaultValue, int spare) {
    m_rangeStart = start;
    m_rangeEnd = end;
    m_defaultValue = defaultValue;
    m_spareValue = spare;
    if (m_widget) m_widget->SetGangRange(start, end);
    // A default outside the range is remembered but not given to the widget. The range must be
    // stored before this test, which reads it.
    if (defaultValue >= GetMin() && defaultValue <= GetMax() && m_widget) m_widget->SetValue(defaultValue, TRUE, nullptr, FALSE);
}

void CWidgetCtl::GetRange(int* start, int* end, int* defaultValue, int* spare) const {
    if (start) *start = m_rangeStart;
    if (end) *end = m_rangeEnd;
    if (defaultValue) *defaultValue = m_defaultValue;
    if (spare) *spare = m_spareValue;
}

void CWidgetCtl::SetShown(BOOL shown) {
    m_shown = shown;
    // The widget is told as well, so the flag should be changed through here and not by assigning
    // the field.
    if (m_widget) m_widget->SetParentShown(shown);
}

BOOL CWidgetCtl::IsVisible() const { return m_shown && (!m_widget || m_widget->IsShown()); }

void CWidgetCtl::GetOrigin(int* x, int* y) const {
    if (x) *x = m_bounds.left;
    if (y) *y = m_bounds.top;
}

void CWidgetCtl::GetSize(int* width, int* height) const {
    if (width) *width = m_bounds.right - m_bounds.left;
    if (height) *height = m_bounds.bottom - m_bounds.top;
}

BOOL CWidgetCtl::PointInBounds(int x, int y) const {
    // Right and bottom are exclusive, so two controls that share an edge never both claim a point.
    return x >= m_bounds.left && x < m_bounds.right && y >= m_bounds.top && y < m_bounds.bottom;
}

void CWidgetCtl::CopyFrom(const CWidgetCtl* other) {
    m_bounds = other->m_bounds;
    m_inner = other->m_inner;
    m_face = other->m_face;
    m_valueArea = other->m_valueArea;
    m_nameArea = other->m_nameArea;
    // Goes through the setter so that this control's own widget learns of it too.
    SetShown(other->m_shown);
    m_eraseAround = other->m_eraseAround;
    m_showName = other->m_showName;
    m_showValue = other->m_showValue;
    m_enabled = other->m_enabled;
    m_visibilityBound = other->m_visibilityBound;
    m_squareFace = other->m_squareFace;
    m_rangeStart = other->m_rangeStart;
    m_rangeEnd = other->m_rangeEnd;
    m_defaultValue = other->m_defaultValue;
    m_spareValue = other->m_spareValue;
    m_colours[0] = other->m_colours[0];
    m_colours[1] = other->m_colours[1];
    m_name = other->m_name;
    // The copied rectangles were measured for the other owner. Laying out again, after the name
    // and flags are in place, uses this owner's text heights.
    SetPosition(m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top);
    m_bitmapA = other->m_bitmapA;
    m_bitmapB = other->m_bitmapB;
    m_bitmapAId = other->m_bitmapAId;
    m_bitmapBId = other->m_bitmapBId;
}

void CWidgetCtl::SetBitmapA(const CSharedBitmap& b) {
    m_bitmapA = b;
    // Picture and id change together because HasBitmapA asks for both; an empty picture has id 0.
    m_bitmapAId = b.IsEmpty() ? 0 : b.GetIdentity();
    // A slider's thumb follows its picture.
    if (GetKind() == kWidgetSlider) SetPosition(m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top);
}

void CWidgetCtl::SetBitmapB(const CSharedBitmap& b) {
    m_bitmapB = b;
    m_bitmapBId = b.IsEmpty() ? 0 : b.GetIdentity();
}

void CWidgetCtl::ResolveBitmaps() {
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    CSharedBitmap found;
    // An id the panel's table does not have leaves the kind's default, which is none yet.
    if (m_bitmapAId != 0) SetBitmapA(panel && panel->LookupLoadedBitmap(m_bitmapAId, &found) ? found : CSharedBitmap());
    // An id of 0 names no picture and is left alone. A failed lookup passes an empty picture,
    // which also clears the id.
    if (m_bitmapBId != 0) SetBitmapB(panel && panel->LookupLoadedBitmap(m_bitmapBId, &found) ? found : CSharedBitmap());
    if (GetKind() == kWidgetSlider) SetPosition(m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top);
}

void CWidgetCtl::GetState(WidgetRecord* r) const {
    r->PutRect(0x10, m_bounds);
    r->PutRect(0x20, m_inner);
    r->PutRect(0x30, m_face);
    r->PutRect(0x40, m_valueArea);
    r->PutRect(0x50, m_nameArea);
    r->Put(0x64, static_cast<DWORD>(m_rangeStart));
    r->Put(0x68, static_cast<DWORD>(m_rangeEnd));
    r->Put(0x74, static_cast<DWORD>(m_defaultValue));
    r->Put(0x80, static_cast<DWORD>(m_spareValue));
    for (int i = 0; i < 4; ++i) r->Put(0x84 + 4 * i, m_colours[i]);
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    // The id written is the one the panel hands out when the picture is registered for this save;
    // 0 stands for no picture, or no panel to register it with.
    r->Put(0x94, HasBitmapA() && panel ? panel->RegisterBitmapForSave(m_bitmapA) : 0);
    r->Put(0x98, HasBitmapB() && panel ? panel->RegisterBitmapForSave(m_bitmapB) : 0);
    r->Put(0x9C, m_squareFace ? 1 : 0);
    // Bit 0x8000 tells SetState that the low bits are separate flags. A shown control with its
    // value but no name or erasing is written as 0xC005.
    r->Put(0xA0, 0xC000u | (m_shown ? 1 : 0) | (m_showName ? 2 : 0) | (m_showValue ? 4 : 0) | (m_eraseAround ? 8 : 0));
    r->Put(0xA4, m_enabled ? 1 : 0);
}

void CWidgetCtl::SetState(const WidgetRecord& r) {
    m_rangeStart = r.I32(0x64);
    m_rangeEnd = r.I32(0x68);
    // Read after the new range is stored, so the default is clamped to the record's own range:
    // with 0 to 127, a default of 200 becomes 127.
    const int lo = GetMin(), hi = GetMax();
    const int d = r.I32(0x74);
    m_defaultValue = d < lo ? lo : d > hi ? hi : d;
    m_spareValue = r.I32(0x80);
    for (int i = 0; i < 4; ++i) m_colours[i] = r.U32(0x84 + 4 * i);
    // Only the ids arrive here; the pictures follow when ResolveBitmaps is called.
    m_bitmapAId = r.U32(0x94);
    m_bitmapBId = r.U32(0x98);
    m_squareFace = r.U32(0x9C) != 0;
    const DWORD flags = r.U32(0xA0);
    // For such a record the name, value and erase flags keep what the control already had.
    if (!(flags & 0x8000)) {
        // An older record: the whole word is the shown flag.
        SetShown(flags != 0);
    } else {
        SetShown((flags & 1) != 0);
        m_showName = (flags & 2) != 0;
        m_showValue = (flags & 4) != 0;
        m_eraseAround = (flags & 8) != 0;
    }
    m_enabled = r.U32(0xA4) != 0;
    m_bounds = r.Rect(0x10);
    m_inner = r.Rect(0x20);
    m_face = r.Rect(0x30);
    m_valueArea = r.Rect(0x40);
    m_nameArea = r.Rect(0x50);
    // Outside input: a place far off any panel is pulled in, a reversed or huge size laid out as
    // empty, so no later arithmetic on the rectangles overflows.
    const int64_t w = int64_t(m_bounds.right) - m_bounds.left, h = int64_t(m_bounds.bottom) - m_bounds.top;
    auto place = [](LONG v) { return static_cast<int>(v < -kFarthest ? -kFarthest : v > kFarthest ? kFarthest : v); };
    // Left and top are held within 1048576 pixels of the origin, and a side must be 1 to 65535 or
    // it becomes 0. The record carries no name, so the layout uses the one the control has now.
    SetPosition(place(m_bounds.left), place(m_bounds.top), w > 0 && w < 0x10000 ? static_cast<int>(w) : 0,
                h > 0 && h < 0x10000 ? static_cast<int>(h) : 0);
}

// The cluster's control.

CWClusterCtl::CWClusterCtl(CWidget* widget) : CWidgetCtl(widget) {
    m_eraseAround = TRUE;
    m_showValue = FALSE;
}

void CWClusterCtl::SetPosition(int x, int y, int width, int height) {
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    // Adding the offset to the size keeps the far corner in place: x 10 with width 200 becomes x 0
    // with width 210.
    if (panel && panel->GetRootCluster() == m_widget) {
        // The root is anchored at the panel origin.
        width += x;
        height += y;
        x = y = 0;
    }
    m_bounds = RECT{x, y, x + width, y + height};
    x += 1;
    y += 1;
    width -= 2;
    // A cluster's caption is at the top, unlike the base layout, and the value area has no height.
    // The face is all of the inner area, and the square setting plays no part.
    const int h = m_showName && !m_name.empty() ? TextHeight(TRUE) : 0;
    m_nameArea = RECT{x, y, x + width, y + h};
    m_valueArea = RECT{x, y, x + width, y};
    m_inner = RECT{x, m_nameArea.bottom, x + width, y + height - h};
    m_face = m_inner;
}

// Factories and the registry.

namespace {

// The kinds' class GUIDs differ only in their first eight bytes.
GUID KindGuid(DWORD data1, WORD data2) { return GUID{data1, data2, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}}; }

// Rows must stay in the order of the kind numbers, because the lookups here use the kind as the
// index. A factory's address also serves as its identity, so the entries must not be copied or
// moved.
CWidgetCtlFactory g_factories[kWidgetKindCount] = {
    {kWidgetCluster, KindGuid(0x636E46A7, 0x7F5A), 48, 48},
    {kWidgetButton, KindGuid(0x872E7F67, 0x7F5A), 32, 48},
    {kWidgetKnob, KindGuid(0xA4495D47, 0x7F5A), 32, 48},
    {kWidgetSlider, KindGuid(0xBEF732C7, 0x7F5A), 32, 144},
    {kWidgetLed, KindGuid(0xD81B5B07, 0x7F5A), 12, 48},
    {kWidgetMeter, KindGuid(0xF3696827, 0x7F5A), 24, 144},
    {kWidgetText, KindGuid(0x036449C7, 0x7F5B), 64, 16},
    {kWidgetImage, KindGuid(0x224BF867, 0x7F5B), 64, 64},
};

}  // namespace

CWidgetCtlFactory* CWClusterCtl::GetFactory() const { return &g_factories[kWidgetCluster]; }
CWidgetCtlFactory* CWSlider::GetFactory() const { return &g_factories[kWidgetSlider]; }
CWidgetCtlFactory* CWKnob::GetFactory() const { return &g_factories[kWidgetKnob]; }

// Sliders.

BOOL CWSlider::IsHorizontal(int dw, int dh) const {
    // The extra width and height let a caller ask how the slider would lie after resizing. A
    // square face counts as vertical.
    return (m_face.bottom - m_face.top) + dh < (m_face.right - m_face.left) + dw;
}

void CWSlider::SetPosition(int x, int y, int width, int height) {
    // The base layout comes first, since the thumb and groove are measured from the face.
    CWidgetCtl::SetPosition(x, y, width, height);
    const int fw = m_face.right - m_face.left, fh = m_face.bottom - m_face.top;
    const BOOL horizontal = IsHorizontal();
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    // The size checks also keep the scaling below from dividing by zero.
    const BOOL pictures = panel && panel->ShowsWidgetBitmaps() && HasBitmapA() && m_bitmapA.GetWidth() > 0 && m_bitmapA.GetHeight() > 0;
    // A picture is scaled to span the face's short side with its proportions kept: one of 20 by 40
    // on a horizontal face 22 high gives a thumb 11 long. Without one the thumb is 13. Either way
    // it stays a pixel shorter than the face.
    if (pictures)
        m_thumbSize = horizontal ? std::min(fw - 1, m_bitmapA.GetWidth() * fh / m_bitmapA.GetHeight())
                                 : std::min(fh - 1, m_bitmapA.GetHeight() * fw / m_bitmapA.GetWidth());
    else
        m_thumbSize = std::min(horizontal ? fw - 1 : fh - 1, 13);
    if (!panel) return;
    const int t = m_thumbSize;
    if (horizontal) {
        const int top = m_face.top + (fh - 3) / 2 + 1;
        // Insetting each end by half the thumb lets it sit centred on either end without leaving
        // the face. A 13-pixel thumb takes 7 from each side, so a face from 1 to 100 has its
        // groove from 8 to 93.
        m_groove = RECT{m_face.left + (t + 2) / 2, top, m_face.right - (t + 2) / 2, top + 4};
    } else {
        const int left = m_face.left + (fw - 3) / 2 + 1;
        m_groove = RECT{left, m_face.top + (t + 2) / 2, left + 4, m_face.bottom - (t + 2) / 2};
    }
}

int CWSlider::ValueToPixel(int v) const {
    const int s = m_rangeStart, e = m_rangeEnd;
    // An empty range would divide by zero, so its only value sits at the groove's start.
    if (e == s) return IsHorizontal() ? m_groove.left : m_groove.bottom;
    // MulDiv rounds to nearest: with range 0 to 127 and a groove from 8 to 93, value 64 lands 43
    // pixels in, at 51. A reversed range works too, as both differences change sign.
    if (IsHorizontal()) return m_groove.left + MulDiv(v - s, m_groove.right - m_groove.left, e - s);
    // Measured up from the bottom, since larger distances from the range start go upward on a
    // vertical slider.
    return m_groove.bottom - MulDiv(v - s, m_groove.bottom - m_groove.top, e - s);
}

// The inverse of ValueToPixel, so pixel 51 in that groove gives 64 again. The result is not
// clamped: a point beyond the groove gives a value outside the range. A groove without length
// gives the range start.
int CWSlider::PixelToValue(int p) const {
    const int s = m_rangeStart, e = m_rangeEnd;
    if (IsHorizontal()) {
        const int w = m_groove.right - m_groove.left;
        return w > 0 ? MulDiv(p - m_groove.left, e - s, w) + s : s;
    }
    const int h = m_groove.bottom - m_groove.top;
    return h > 0 ? MulDiv(m_groove.bottom - p, e - s, h) + s : s;
}

// Knobs.

int CWKnob::PointToValue(int x, int y) const {
    const int cx = m_face.left + (m_face.right - m_face.left) / 2, cy = m_face.top + (m_face.bottom - m_face.top) / 2;
    int dx = x - cx, dy = y - cy;
    // The exact centre has no direction. Taking it as one step down and right puts it at the edge
    // of the dead zone, which gives the range end.
    if (dx == 0 && dy == 0) dx = dy = 1;
    // 180 / 3.14159, as panels have always turned.
    double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.295827908797776;
    // Straight down lands a hair past 90 with that factor; it still counts as the end's side.
    if (a > 45 && a <= 90.0001) a = 45;
    else if (a > 90.0001 && a < 135) a = 135;
    // Screen y grows downward, so angles run clockwise from the right and the range start,
    // down-left, is at 135. Shifting makes that 0 and the end 270. Straight up becomes 135, half
    // the arc, which on 0 to 127 is 63.5 and truncates to 63.
    a -= 135;
    if (a < 0) a += 360;
    return static_cast<int>(std::trunc(static_cast<double>(m_rangeEnd - m_rangeStart) * a / 270)) + m_rangeStart;
}

void CWKnob::ValueToPoint(int v, int cx, int cy, POINT* pt) const {
    // An empty range would otherwise divide by zero; with a span of 1 its value sits at the start
    // angle.
    const int span = m_rangeEnd != m_rangeStart ? m_rangeEnd - m_rangeStart : 1;
    // The same arc in radians: 2.36 is about 135 degrees and 4.71 about 270.
    const double angle = static_cast<double>(v - m_rangeStart) * 4.71 / span + 2.36;
    int r = std::min(m_face.right - m_face.left, m_face.bottom - m_face.top) / 2;
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    if (panel && panel->ShowsWidgetBitmaps() && HasBitmapA()) r = r * 4 / 5;
    // Two pixels less than the radius keeps the tip inside the rim, and truncating towards zero
    // treats both sides of the centre alike. On a 22-pixel face without a picture the start value
    // lies 6 left of and 6 below the centre.
    pt->x = cx + static_cast<LONG>(std::trunc(std::cos(angle) * (r - 2)));
    pt->y = cy + static_cast<LONG>(std::trunc(std::sin(angle) * (r - 2)));
}

template <int Kind>
CWidgetCtlFactory* CWKindCtl<Kind>::GetFactory() const {
    return &g_factories[Kind];
}

// GetFactory's template body exists only here, so each kind built on CWKindCtl has to be
// instantiated here for other sources to link.
template class CWKindCtl<kWidgetButton>;
template class CWKindCtl<kWidgetLed>;
template class CWKindCtl<kWidgetMeter>;
template class CWKindCtl<kWidgetText>;
template class CWKindCtl<kWidgetImage>;

BOOL CWidgetCtlFactory::HasClassId(const GUID& id) const { return id == m_id; }

void CWidgetCtlFactory::GetDefaultSize(int* width, int* height) const {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

// The caller owns the new control and must expect null, both for an unknown kind and when the
// allocation fails.
CWidgetCtl* CWidgetCtlFactory::CreateControl(CWidget* widget) const {
    switch (m_kind) {
    case kWidgetCluster: return new (std::nothrow) CWClusterCtl(widget);
    case kWidgetButton: return new (std::nothrow) CWButton(widget);
    case kWidgetKnob: return new (std::nothrow) CWKnob(widget);
    case kWidgetSlider: return new (std::nothrow) CWSlider(widget);
    case kWidgetLed: return new (std::nothrow) CWLed(widget);
    case kWidgetMeter: return new (std::nothrow) CWMeter(widget);
    case kWidgetText: return new (std::nothrow) CWText(widget);
    case kWidgetImage: return new (std::nothrow) CWImage(widget);
    default: return nullptr;
    }
}

CWidgetCtlFactory* GetFactoryOfKind(int kind) {
    return kind >= 0 && kind < kWidgetKindCount ? &g_factories[kind] : nullptr;
}

// Null for an id that no kind has, so an id read from outside needs a check before use.
CWidgetCtlFactory* FindFactoryByClassId(const GUID& id) {
    for (CWidgetCtlFactory& f : g_factories)
        if (f.HasClassId(id)) return &f;
    return nullptr;
}

int GetKindOfFactory(const CWidgetCtlFactory* factory) {
    for (int i = 0; i < kWidgetKindCount; ++i)
        if (&g_factories[i] == factory) return i;
    return -1;
}

int GetFactoryCount() { return kWidgetKindCount; }
