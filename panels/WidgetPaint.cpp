// How widgets look: the frame and hatch every control shares, a cluster's shadow, frame and
// background, and the faces of buttons, LEDs, meters and images, drawn through the GDI layer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelFonts.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/MulDiv.h"

namespace {

const BYTE kHatchRows[2] = {0x44, 0x11};
const BYTE kCheckerRows[2] = {0xAA, 0x55};
const BYTE kShadowRows[2] = {0x55, 0xAA};

// Fills the rectangle shape r with an 8 x 8 monochrome brush of two alternating rows, in the given
// pen mix, with no pen (so its right and bottom edges stay out): 0 bits take the text colour, 1
// bits the background colour.
void FillPattern(HDC dc, const BYTE (&rows)[2], const RECT& r, COLORREF text, COLORREF back, int mix) {
    // Scan lines handed to CreateBitmap are padded to 16 bits, so an 8-pixel row takes two bytes.
    // Only the even byte of each pair is filled, and the odd one stays zero as padding.
    BYTE bits[16] = {};
    for (int i = 0; i < 8; ++i) bits[2 * i] = rows[i & 1];
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, bits);
    // If the bitmap or the brush cannot be made, nothing is drawn and the DC is left as it was.
    // The bitmap is still freed below when only the brush failed.
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
    if (brush) {
        const COLORREF oldText = SetTextColor(dc, text), oldBack = SetBkColor(dc, back);
        const int oldMode = SetBkMode(dc, TRANSPARENT), oldMix = SetROP2(dc, mix);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        // The old brush and pen go back in before the delete, because GDI does not free a brush
        // that is still selected into a DC. The other settings are put back too, so callers can
        // mix this with their own drawing without saving the DC.
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        SetROP2(dc, oldMix);
        SetBkMode(dc, oldMode);
        SetBkColor(dc, oldBack);
        SetTextColor(dc, oldText);
        DeleteObject(brush);
    }
    if (pattern) DeleteObject(pattern);
}

// FillRect leaves out the right and bottom edges, so r is filled exactly as a half-open rectangle.
// That is why the one-pixel lines elsewhere are written as left to left + 1 or bottom - 1 to
// bottom.
void FillSolid(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Nothing stops the result from turning inside out: a rectangle one pixel wide shrunk by 1 has its
// right edge left of its left edge. Callers either test the size first or pass the result to
// something that rejects empty rectangles, as DrawEdgePair does.
RECT Shrunk(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// A one-pixel line pair on r: `first` top and left, `second` bottom and right.
void DrawEdgePair(HDC dc, const RECT& r, COLORREF first, COLORREF second) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    FillSolid(dc, RECT{r.left, r.top, r.right, r.top + 1}, first);
    FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, first);
    // The second colour is laid after the first, so it owns the bottom-left and top-right corner
    // pixels. Swapping the order would move those two corners to the first colour.
    FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, second);
    FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, second);
}

}  // namespace

// The base.

BOOL CWidgetCtl::IsOn() const { return m_enabled && m_widget && m_widget->GetValue() != m_rangeStart; }

// Pictures are shown unless an owning panel turns them off, so a control with no widget, or a
// widget with no owner, still shows its own.
BOOL CWidgetCtl::ShowsBitmaps() const {
    CPanel* panel = m_widget ? m_widget->GetOwner() : nullptr;
    return !panel || panel->ShowsWidgetBitmaps();
}

// R2_MASKNOTPEN keeps the screen pixel AND NOT the brush pixel, so white brush pixels give black
// and black ones change nothing. The extra 1 on the right and bottom makes up for the edge lost
// with no pen: for r from 0 to 10, 11 is passed and pixels 0 to 9 are hatched.
void CWidgetCtl::DrawDisabledHatch(HDC dc, const RECT& r) {
    // Set bits blacken, clear bits keep what is there.
    FillPattern(dc, kHatchRows, RECT{r.left, r.top, r.right + 1, r.bottom + 1}, RGB(0, 0, 0), RGB(255, 255, 255),
                R2_MASKNOTPEN);
}

void CWidgetCtl::DrawRaisedEdge(HDC dc, const RECT& r) {
    DrawEdgePair(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// A plain control has no background of its own, so the request climbs to the parent cluster's
// control, where CWClusterCtl either fills the area or passes it on up. The rectangle stays in the
// same coordinates all the way. With no parent, nothing is painted.
void CWidgetCtl::EraseBackground(HDC dc, const RECT* r) {
    if (!r || !IsVisible() || !m_widget) return;
    CWCluster* parent = m_widget->GetParent();
    if (parent && parent->GetControl()) parent->GetControl()->EraseBackground(dc, r);
}

// The order matters: the background must lie under the face, the value and name go over the face,
// and the hatch comes last so that it covers all of them. The clip rectangle only decides whether
// to paint at all; the drawing is not cut to it here, and a null clip means paint.
void CWidgetCtl::Paint(HDC dc, const RECT* clip) {
    if (!IsVisible()) return;
    RECT common;
    if (clip && !IntersectRect(&common, clip, &m_bounds)) return;
    if (m_eraseAround) {
        DrawRaisedEdge(dc, m_bounds);
        const RECT inside = Shrunk(m_bounds, 1);
        EraseBackground(dc, &inside);
    }
    DrawFace(dc);
    DrawValue(dc);
    DrawName(dc);
    if (!m_enabled) DrawDisabledHatch(dc, m_bounds);
}

// Erases the area and writes one line of text in it, shortened if it is too wide. SaveDC and
// RestoreDC bracket the whole of it, so the font, colours, alignment and the clip changed on the
// way do not leak to the caller.
void CWidgetCtl::DrawCentredText(HDC dc, const RECT& area, const std::u16string& text, COLORREF colour, HFONT font) {
    const int saved = SaveDC(dc);
    CWCluster* parent = m_widget ? m_widget->GetParent() : nullptr;
    if (parent) parent->ClipSiblingsAbove(dc, m_widget);
    SelectObject(dc, font);
    SetBkColor(dc, m_colours[1]);
    SetTextColor(dc, colour);
    SetTextAlign(dc, TA_TOP | TA_CENTER);
    SetBkMode(dc, TRANSPARENT);
    // The text is drawn transparently, so the old digits or name must be wiped first or the new
    // ones would be laid over them.
    EraseBackground(dc, &area);
    // Up and down the text is held to its own area, but sideways it may run past the widget as far
    // as the inside of the parent's one-pixel frame. A parent from 10 to 110 gives a clip from 11
    // to 109, so 98 pixels of room.
    RECT clip{m_bounds.left, area.top, m_bounds.right, area.bottom};
    if (parent && parent->GetControl()) {
        const RECT& pb = parent->GetControl()->GetBounds();
        clip.left = pb.left + 1;
        clip.right = pb.right - 1;
    }
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // With 98 pixels of room, a text 101 wide is still drawn whole and centred, while one 102 wide
    // is shortened below until it fits in 98.
    const int room = clip.right - clip.left;
    // A few pixels over loses only the letters' blank sides.
    if (extent.cx <= room + 3) {
        ExtTextOutW(dc, area.left + (area.right - area.left) / 2, area.top, ETO_CLIPPED, &clip, text.c_str(),
                    static_cast<UINT>(text.size()), nullptr);
    } else {
        // Too wide for its cluster: the name's start, then "...", so that it can still be read.
        std::u16string shown = text;
        // Each turn drops one character and measures again with the dots added, since the dots
        // take room too. It ends at the latest when no character is left, and then the dots stand
        // alone, cut by the clip if even they are too wide.
        do {
            shown.pop_back();
            const std::u16string tried = shown + u"...";
            GetTextExtentPoint32W(dc, tried.c_str(), static_cast<int>(tried.size()), &extent);
        } while (!shown.empty() && extent.cx > room);
        shown += u"...";
        // The shortened text starts at the left edge of the clip instead of being centred, so that
        // its beginning is the part sure to be seen.
        SetTextAlign(dc, TA_TOP | TA_LEFT);
        ExtTextOutW(dc, clip.left, area.top, ETO_CLIPPED, &clip, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
    }
    RestoreDC(dc, saved);
}

// Repaints after a value change. The old value is not needed here because the whole face is drawn
// again; the slider and the knob use it in their own versions to redraw less.
void CWidgetCtl::Refresh(HDC dc, int oldValue) {
    (void)oldValue;
    const int saved = SaveDC(dc);
    // A full paint draws the widgets in front afterwards, but here they are not drawn again, so
    // their rectangles are taken out of the clip first.
    if (CWCluster* parent = m_widget ? m_widget->GetParent() : nullptr) parent->ClipSiblingsAbove(dc, m_widget);
    // The face first, as a full paint has it: on a small widget the value strip lies over the face.
    DrawFace(dc);
    DrawValue(dc);
    RECT common;
    // The name does not depend on the value, so it is drawn again only where the face overlaps its
    // area and has just painted over it.
    if (IntersectRect(&common, &m_face, &m_nameArea)) DrawName(dc);
    RestoreDC(dc, saved);
}

// While a preview is on, its value is shown in place of the widget's real one. A disabled control
// shows no number.
void CWidgetCtl::DrawValue(HDC dc) {
    if (!IsVisible() || !m_showValue || !m_enabled || !m_widget) return;
    // The longest int, -2147483648, takes 11 characters and the terminator, so 16 is enough. The
    // digits and the sign are plain ASCII, so each char can be widened to one char16_t as it is.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", m_previewing ? m_previewValue : m_widget->GetValue());
    DrawCentredText(dc, m_valueArea, std::u16string(digits, digits + std::strlen(digits)), m_colours[3], PanelNormalFont());
}

void CWidgetCtl::DrawName(HDC dc) {
    if (!IsVisible() || !m_showName || m_name.empty()) return;
    // A cluster's caption is in the normal font, the other kinds' names in the small one.
    DrawCentredText(dc, m_nameArea, m_name, m_colours[2], GetKind() == kWidgetCluster ? PanelNormalFont() : PanelSmallFont());
}

// Clusters.

void CWClusterCtl::EraseBackground(HDC dc, const RECT* r) {
    // With pictures turned off the cluster fills with its own colour and does not ask its parent.
    // With pictures on but none of its own, the parent's background shows through, and only a
    // cluster with no parent to ask falls back to its colour.
    if (!r) return;
    CWCluster* parent = m_widget ? m_widget->GetParent() : nullptr;
    if (!ShowsBitmaps()) {
        FillSolid(dc, *r, m_colours[1]);
    } else if (!HasBitmapB()) {
        if (parent && parent->GetControl())
            parent->GetControl()->EraseBackground(dc, r);
        else
            FillSolid(dc, *r, m_colours[1]);
    } else {
        // The tiling starts at the cluster's own corner, so pieces erased at different times join
        // without a seam. Only when the area begins further left or up does the start move there:
        // with the cluster at 20, an area at 35 uses 20 and an area at 15 uses 15.
        const int ox = m_bounds.left < r->left ? m_bounds.left : r->left;
        const int oy = m_bounds.top < r->top ? m_bounds.top : r->top;
        m_bitmapB.DrawTiled(dc, r, ox, oy, GetSysColor(COLOR_BTNFACE));
    }
}

// A cluster has no face or value to draw, and its hatch is not drawn here either: CWCluster::Draw
// adds it once the children are painted, or they would cover it.
void CWClusterCtl::Paint(HDC dc, const RECT* clip) {
    if (!IsVisible()) return;
    RECT common;
    if (clip && !IntersectRect(&common, clip, &m_bounds)) return;
    if (m_visibilityBound) {
        // A 50 % shadow below and to the right: set pattern bits darken, clear bits keep.
        const RECT below{m_bounds.left + 5, m_bounds.bottom, m_bounds.right + 5, m_bounds.bottom + 5};
        // The strips meet without overlapping, since FillPattern loses the last row and column.
        // For bounds 10,10 to 60,40 the lower strip darkens x 15 to 63 and y 40 to 43, and the
        // right one x 60 to 63 and y 15 to 39. The + 1 on the bottom is what closes the gap at row
        // 39.
        const RECT right{m_bounds.right, m_bounds.top + 5, m_bounds.right + 5, m_bounds.bottom + 1};
        for (const RECT& r : {below, right})
            FillPattern(dc, kShadowRows, r, RGB(0, 0, 0), RGB(255, 255, 255), R2_MASKNOTPEN);
    }
    if (m_eraseAround) {
        DrawRaisedEdge(dc, m_bounds);
        const RECT inside = Shrunk(m_bounds, 1);
        EraseBackground(dc, &inside);
    }
    DrawName(dc);
}

namespace {
// Bounds of the visible children in front of child, and so on up the tree.
void collectSiblingsAbove(const CWCluster* cluster, const CWidget* child, std::vector<RECT>& out) {
    // CWCluster::Draw paints the list from its end, so a child earlier in the list lies in front.
    // Walking backwards, those met after the child itself are the ones above it: with A, B, C and
    // child B, only A is collected.
    bool passed = false;
    const std::vector<CWidget*>& children = cluster->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (*it == child) {
            passed = true;
            continue;
        }
        CWidgetCtl* c = (*it)->GetControl();
        if (passed && c && c->IsVisible()) {
            out.push_back(c->GetBounds());
        }
    }
    // What lies in front of this cluster in its own parent also covers the child, so the search
    // goes on upward with the cluster taking the child's place, until there is no parent.
    if (const CWCluster* up = cluster->GetParent()) collectSiblingsAbove(up, cluster, out);
}
}  // namespace

// Takes the visible widgets in front of child out of the DC's clip. The clip stays changed on
// return, so callers save the DC before and restore it after. With no child, or nothing in front,
// the clip is left alone.
void CWCluster::ClipSiblingsAbove(HDC dc, CWidget* child) {
    if (!child) return;
    // All at once: one rectangle taken out at a time cost a copy of a clip of hundreds of them.
    std::vector<RECT> above;
    collectSiblingsAbove(this, child, above);
    if (above.empty()) return;
    // ExtCreateRegion reads a header followed directly by the rectangles, so both are copied into
    // one byte buffer of exactly that size.
    std::vector<unsigned char> data(sizeof(RGNDATAHEADER) + above.size() * sizeof(RECT));
    RGNDATAHEADER header{};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(above.size());
    header.nRgnSize = static_cast<DWORD>(above.size() * sizeof(RECT));
    std::memcpy(data.data(), &header, sizeof header);
    for (size_t i = 0; i < above.size(); ++i) {
        const RECT& b = above[i];
        POINT corners[2] = {{b.left, b.top}, {b.right, b.bottom}};
        // A clip region is in device coordinates while widget bounds are logical, so the corners
        // are converted. The minimum and maximum below put them back in order in case the DC's
        // mapping flips an axis.
        LPtoDP(dc, corners, 2);
        const RECT d{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                     std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
        std::memcpy(data.data() + sizeof header + i * sizeof(RECT), &d, sizeof d);
    }
    HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
    if (!rgn) {
        // If the region cannot be made, the same rectangles are taken out one by one.
        // ExcludeClipRect takes logical coordinates, so the unconverted bounds are used here.
        for (const RECT& r : above) ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        return;
    }
    // RGN_DIFF subtracts the region from the current clip, so an earlier clip still holds. GDI
    // works from its own copy, which is why the region can be deleted straight away.
    ExtSelectClipRgn(dc, rgn, RGN_DIFF);
    DeleteObject(rgn);
}

void CWidget::Draw(HDC dc, const RECT* clip) {
    if (m_control) m_control->Paint(dc, clip);
}

// A hidden cluster, or one without a control, hides its whole subtree. Children are painted from
// the last to the first, so the first ends up in front; ClipSiblingsAbove relies on this same
// order. A disabled cluster's hatch goes over the children, even those that are enabled
// themselves.
void CWCluster::Draw(HDC dc, const RECT* clip) {
    CWidgetCtl* control = GetControl();
    if (!control || !control->IsVisible()) return;
    control->Paint(dc, clip);
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) (*it)->Draw(dc, clip);
    if (!control->IsEnabled()) CWidgetCtl::DrawDisabledHatch(dc, control->GetBounds());
}

// Buttons.

template <>
void CWKindCtl<kWidgetButton>::KindDefaults() {
    // The face alone tells a button's state, so no number is shown by default. The first colour is
    // the key when on, the second when off.
    m_showValue = FALSE;
    m_colours[0] = GetSysColor(COLOR_BTNHIGHLIGHT);
    m_colours[1] = GetSysColor(COLOR_BTNFACE);
}

template <>
void CWKindCtl<kWidgetButton>::DrawFace(HDC dc) {
    // A picture is inset by one pixel on each side, so the face must be at least 3 by 3 for any of
    // it to be left. Smaller keys, and those without a picture for the present state, are drawn by
    // hand.
    const RECT f = m_face;
    const bool large = f.right - f.left > 2 && f.bottom - f.top > 2;
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    const RECT in1 = Shrunk(f, 1);
    // IsOn is false for a disabled button, so it takes the off face whatever its value.
    if (!IsOn()) {
        if (ShowsBitmaps() && HasBitmapB() && large) {
            // A picture's see-through parts show what is behind the key, never its old face.
            EraseBackground(dc, &f);
            m_bitmapB.DrawTransparent(dc, in1.left, in1.top, in1.right - in1.left, in1.bottom - in1.top, RGB(255, 255, 255));
            return;
        }
        HBRUSH brush = CreateSolidBrush(m_colours[1]);
        HGDIOBJ old = SelectObject(dc, brush);
        // Only the brush is chosen here; the key's outline comes from whatever pen the DC already
        // holds.
        Rectangle(dc, f.left, f.top, f.right, f.bottom);
        SelectObject(dc, old);
        DeleteObject(brush);
        DrawEdgePair(dc, in1, hi, shadow);
        // Soft bevels: a checkerboard of the key colour over highlight at the top, shadow at the bottom.
        const RECT in2 = Shrunk(f, 2);
        // Each bevel is two rows deep once FillPattern has lost its last row. On a face from 0 to
        // 20 the inner area runs from 2 to 18, so the top bevel covers rows 2 and 3 and the bottom
        // one rows 16 and 17.
        FillPattern(dc, kCheckerRows, RECT{in2.left, in2.top, in2.right + 1, in2.top + 3}, m_colours[1], hi, R2_COPYPEN);
        FillPattern(dc, kCheckerRows, RECT{in2.left, in2.bottom - 2, in2.right + 1, in2.bottom + 1}, m_colours[1], shadow,
                    R2_COPYPEN);
        return;
    }
    if (ShowsBitmaps() && HasBitmapA() && large) {
        EraseBackground(dc, &f);
        m_bitmapA.DrawTransparent(dc, in1.left, in1.top, in1.right - in1.left, in1.bottom - in1.top, RGB(255, 255, 255));
        return;
    }
    HBRUSH brush = CreateSolidBrush(m_colours[0]);
    HGDIOBJ old = SelectObject(dc, brush);
    Rectangle(dc, f.left, f.top, f.right, f.bottom);
    SelectObject(dc, old);
    DeleteObject(brush);
    // The edge colours are the reverse of the off face, shadow above and highlight below, which
    // makes the key look pressed in.
    DrawEdgePair(dc, in1, shadow, hi);
}

// LEDs.

template <>
void CWKindCtl<kWidgetLed>::KindDefaults() {
    // DrawFace uses the width of the face for both axes of the lamp, so it counts on the face
    // being square.
    m_squareFace = TRUE;
    m_showName = FALSE;
    m_showValue = FALSE;
    m_colours[0] = RGB(255, 0, 0);
    m_colours[1] = RGB(0x40, 0x40, 0x40);
}

template <>
void CWKindCtl<kWidgetLed>::DrawFace(HDC dc) {
    EraseBackground(dc, &m_face);
    const bool lit = IsOn();
    const int x = m_face.left, y = m_face.top;
    int d = m_face.right - m_face.left;
    if (ShowsBitmaps() && d >= 3 && m_face.bottom - m_face.top >= 3) {
        // Each state looks for its own picture and falls back to the drawn lamp separately: with
        // only the lit picture set, the lamp is a picture when on and drawn when off.
        const CSharedBitmap* picture = lit ? (HasBitmapA() ? &m_bitmapA : nullptr) : (HasBitmapB() ? &m_bitmapB : nullptr);
        if (picture) {
            const RECT in = Shrunk(m_face, 1);
            picture->DrawTransparent(dc, in.left, in.top, in.right - in.left, in.bottom - in.top, RGB(255, 255, 255));
            return;
        }
    }
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT);
    HPEN shadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)), hiPen = CreatePen(PS_SOLID, 1, hi);
    HPEN blackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH body = CreateSolidBrush(lit ? m_colours[0] : m_colours[1]);
    HGDIOBJ oldPen = SelectObject(dc, shadowPen);
    HGDIOBJ oldBrush = SelectObject(dc, body);
    // A sunken ring: shadow over the upper-left half, highlight over the lower-right half.
    Arc(dc, x, y, x + d, y + d, x + d, y, x, y + d);
    // GDI draws arcs counterclockwise by default, so swapping the start and end points gives the
    // other half of the same circle.
    SelectObject(dc, hiPen);
    Arc(dc, x, y, x + d, y + d, x, y + d, x + d, y);
    // The body is one pixel smaller than the ring but starts at the same corner, so the ring stays
    // visible along its right and bottom.
    d -= 1;
    SelectObject(dc, blackPen);
    Ellipse(dc, x, y, x + d, y + d);
    if (d < 13) {
        SetPixel(dc, x + 2, y + 3, RGB(255, 255, 255));
        SetPixel(dc, x + 3, y + 2, RGB(255, 255, 255));
    } else {
        // The glint is an arc over the upper left, in a box that grows with the lamp: for d = 20,
        // r is 12 and the box runs from 3 to 9. Below 13 there is no room for it, so two white
        // pixels stand in.
        const int r = d * 5 / 8;
        SelectObject(dc, hiPen);
        Arc(dc, x + 3, y + 3, x - 3 + r, y - 3 + r, x + 5, y, x, y + 4);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(body);
    DeleteObject(blackPen);
    DeleteObject(hiPen);
    DeleteObject(shadowPen);
}

// Meters.

template <>
void CWKindCtl<kWidgetMeter>::KindDefaults() {
    m_colours[0] = RGB(0, 255, 0);
    m_colours[1] = RGB(0, 0, 0);
}

template <>
void CWKindCtl<kWidgetMeter>::DrawFace(HDC dc) {
    const RECT f = m_face;
    const int s = m_rangeStart;
    // A range whose ends are equal would make MulDiv divide by zero, so 1 is used. A reversed
    // range works because both differences change sign: from 10 to 0 with value 5, -5 over -10 is
    // still half.
    const int span = m_rangeEnd - s != 0 ? m_rangeEnd - s : 1;
    const int v = m_widget ? m_widget->GetValue() : s;
    const bool horizontal = f.right - f.left > f.bottom - f.top;
    RECT bar, rest;
    if (horizontal) {
        // With the face from 0 to 101, a range of 0 to 100 and value 25, the bar runs from 1 to 25
        // and the rest from 25 to 100. Nothing here clamps the value, so it counts on lying within
        // the range.
        bar = RECT{f.left + 1, f.top, f.left + MulDiv(f.right - f.left - 1, v - s, span), f.bottom};
        rest = RECT{bar.right, bar.top, f.right - 1, bar.bottom};
    } else {
        // An upright meter fills from the bottom, so its length is taken off the bottom edge and
        // the rest lies above it.
        bar = RECT{f.left + 1, f.bottom - MulDiv(f.bottom - f.top - 1, v - s, span), f.right, f.bottom};
        rest = RECT{bar.left, f.top, bar.right, bar.top};
    }
    const bool pictures = ShowsBitmaps();
    // The picture is handed the whole face as well as the strip to fill. The solid fill checks the
    // strip first, because at the range's start a horizontal bar's right edge is one pixel left of
    // its left edge.
    if (pictures && HasBitmapA())
        m_bitmapA.DrawStretched(dc, &f, &bar);
    else if (bar.right > bar.left && bar.bottom > bar.top)
        FillSolid(dc, bar, m_colours[0]);
    if (pictures && HasBitmapB())
        m_bitmapB.DrawStretched(dc, &f, &rest);
    else if (rest.right > rest.left && rest.bottom > rest.top)
        FillSolid(dc, rest, m_colours[1]);
    // The first point is repeated at the end to close the frame. It is drawn last, over both
    // strips, with the pen the DC holds.
    const POINT outline[5] = {{f.left, f.bottom - 1}, {f.left, f.top}, {f.right - 1, f.top}, {f.right - 1, f.bottom - 1},
                              {f.left, f.bottom - 1}};
    Polyline(dc, outline, 5);
}

// Images.

template <>
void CWKindCtl<kWidgetImage>::SetPosition(int x, int y, int width, int height) {
    // An image is all face. Its name area has no width, so it never intersects anything, and the
    // name and value drawing are empty for this kind.
    m_bounds = m_inner = m_face = RECT{x, y, x + width, y + height};
    m_valueArea = RECT{x, y, x + width, 0};
    m_nameArea = RECT{x + width, y, x + width, 0};
}

template <>
void CWKindCtl<kWidgetImage>::DrawFace(HDC dc) {
    if (!IsVisible()) return;
    const int w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
    // The first picture is used if there is one, otherwise the second; the value plays no part in
    // the choice. With neither, a raised frame round the parent's background marks the place.
    if (w >= 1 && h >= 1 && (HasBitmapA() || HasBitmapB())) {
        (HasBitmapA() ? m_bitmapA : m_bitmapB).Draw(dc, m_face.left, m_face.top, w, h);
        return;
    }
    DrawRaisedEdge(dc, m_bounds);
    const RECT in = Shrunk(m_bounds, 1);
    EraseBackground(dc, &in);
}

// Sliders.

void CWSlider::DrawFace(HDC dc) {
    // The background is erased first because Refresh also comes through here, clipped to the
    // thumb's old and new places, and the old thumb must vanish from them.
    EraseBackground(dc, &m_face);
    const int fw = m_face.right - m_face.left, fh = m_face.bottom - m_face.top;
    if (ShowsBitmaps() && HasBitmapB() && fw > 2 && fh > 2) {
        const RECT in = Shrunk(m_face, 1);
        m_bitmapB.DrawTransparent(dc, in.left, in.top, in.right - in.left, in.bottom - in.top, RGB(255, 255, 255));
    } else if (m_groove.right > m_groove.left && m_groove.bottom > m_groove.top) {
        FillSolid(dc, m_groove, RGB(0, 0, 0));
    }
    DrawThumb(dc, m_widget ? m_widget->GetValue() : m_rangeStart);
}

// The thumb is centred on the value's pixel: with p = 50 and a length of 13 it runs from 44 to 57.
// GetThumbRect repeats the clamping, the disabled case and this arithmetic, so the two must be
// changed together or Refresh would leave parts of the old thumb behind.
void CWSlider::DrawThumb(HDC dc, int v) {
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    if (!m_enabled) v = m_rangeStart;
    const int p = ValueToPixel(v), t = m_thumbSize;
    const int fw = m_face.right - m_face.left, fh = m_face.bottom - m_face.top;
    const bool horizontal = IsHorizontal();
    if (ShowsBitmaps() && HasBitmapA() && fw >= 3 && fh >= 3) {
        if (horizontal)
            m_bitmapA.DrawTransparent(dc, p - t / 2 + 1, m_face.top + 1, t - 2, fh - 2, RGB(255, 255, 255));
        else
            m_bitmapA.DrawTransparent(dc, m_face.left + 1, p - t / 2 + 1, fw - 2, t - 2, RGB(255, 255, 255));
        return;
    }
    if (t <= 0) return;
    // The drawn thumb: a black outline round a raised key of colour2 with soft bevels at its ends
    // and a grip line across its middle.
    const int across = horizontal ? (fh > 1 ? fh : 1) : (fw > 1 ? fw : 1);
    RECT r = horizontal ? RECT{p - t / 2, m_face.top, p - t / 2 + t, m_face.top + across}
                        : RECT{m_face.left, p - t / 2, m_face.left + across, p - t / 2 + t};
    // The rectangle is shrunk twice below, so the outer corner is kept for placing the grip lines.
    const POINT origin{r.left, r.top};
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    r = Shrunk(r, 1);
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    if (r.right > r.left && r.bottom > r.top) FillSolid(dc, r, m_colours[1]);
    DrawEdgePair(dc, r, hi, shadow);
    r = Shrunk(r, 1);
    // The soft ends lie across the direction of travel: left and right on a horizontal slider, top
    // and bottom on a vertical one, two pixels deep each.
    if (horizontal) {
        FillPattern(dc, kCheckerRows, RECT{r.left, r.top, r.left + 3, r.bottom + 1}, m_colours[1], hi, R2_COPYPEN);
        FillPattern(dc, kCheckerRows, RECT{r.right - 2, r.top, r.right + 1, r.bottom + 1}, m_colours[1], shadow, R2_COPYPEN);
    } else {
        FillPattern(dc, kCheckerRows, RECT{r.left, r.top, r.right + 1, r.top + 3}, m_colours[1], hi, R2_COPYPEN);
        FillPattern(dc, kCheckerRows, RECT{r.left, r.bottom - 2, r.right + 1, r.bottom + 1}, m_colours[1], shadow, R2_COPYPEN);
    }
    // Since the thumb starts at p - t / 2, the line at m falls exactly on the value's pixel. The
    // lines stop short of the sides by an eighth of the width, but at least 2: a width of 40 gives
    // 5, and 12 gives 2.
    const int m = t / 2, inset = across / 8 > 2 ? across / 8 : 2;
    const struct {
        int at;
        COLORREF c;
    } lines[3] = {{m - 1, shadow}, {m + 1, hi}, {m, m_colours[0]}};
    for (const auto& line : lines) {
        const RECT l = horizontal ? RECT{origin.x + line.at, origin.y + inset, origin.x + line.at + 1, origin.y + across - inset}
                                  : RECT{origin.x + inset, origin.y + line.at, origin.x + across - inset, origin.y + line.at + 1};
        if (l.right > l.left && l.bottom > l.top) FillSolid(dc, l, line.c);
    }
}

// Texts.

template <>
void CWKindCtl<kWidgetText>::KindDefaults() {
    // Both states start with the same colour, so a text does not change its look with the value
    // until one of the colours is set.
    m_colours[0] = m_colours[1] = GetSysColor(COLOR_BTNTEXT);
}

template <>
void CWKindCtl<kWidgetText>::SetPosition(int x, int y, int width, int height) {
    m_bounds = RECT{x, y, x + width, y + height};
    // The frame that Paint draws takes the outermost pixel of the bounds, so the face moves in by
    // one on each side to stay clear of it.
    if (m_eraseAround) x += 1, y += 1, width -= 2, height -= 2;
    m_inner = m_face = RECT{x, y, x + width, y + height};
    m_valueArea = RECT{x, y, x + width, 0};
    m_nameArea = RECT{x + width, y, x + width, 0};
}

// Builds the line a text widget shows. With a source, the name serves as the format for the value,
// or plain %d if it is empty; without one, the name is shown as it stands.
std::u16string WidgetDisplayText(const CWidgetCtl* ctl) {
    CWidget* widget = ctl->GetWidget();
    std::u16string text = ctl->GetName();
    if (widget && widget->GetSource()) text = FormatPanelLine(text.empty() ? u"%d" : text, widget->GetValue());
    if (text.size() > 255) text.resize(255);
    CPanel* panel = widget ? widget->GetOwner() : nullptr;
    const std::u16string token = u"$TrackName$";
    const size_t at = text.find(token);
    std::u16string name;
    // The track name is put in after the formatting, so percent signs in it are not taken as
    // format marks. Only the first token is replaced, and it stays as written when there is no
    // panel or no track name to be had. The length limit is applied again because the name may be
    // longer than the token.
    if (at != std::u16string::npos && panel && panel->GetTrackName(widget->GetTrackIndex(), &name)) {
        text.replace(at, token.size(), name);
        if (text.size() > 255) text.resize(255);
    }
    return text;
}

// Text and image kinds draw all they show in DrawFace. Paint still calls these two steps, so they
// are made empty; otherwise the name would be written a second time.
template <>
void CWKindCtl<kWidgetText>::DrawValue(HDC) {}
template <>
void CWKindCtl<kWidgetText>::DrawName(HDC) {}
template <>
void CWKindCtl<kWidgetImage>::DrawValue(HDC) {}
template <>
void CWKindCtl<kWidgetImage>::DrawName(HDC) {}

template <>
void CWKindCtl<kWidgetText>::DrawFace(HDC dc) {
    EraseBackground(dc, &m_face);
    if (!IsVisible() || !m_widget || (m_name.empty() && !m_widget->GetSource())) return;
    // The panel's own fonts are not made yet: the standard GUI font stands in for them.
    HGDIOBJ oldFont = SelectObject(dc, PanelNormalFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF colour = GetSysColor(COLOR_BTNTEXT);
    // The second colour is for a value at the range's start and the first for any other value. A
    // disabled text keeps the system's button text colour.
    if (m_enabled) colour = m_widget->GetValue() == m_rangeStart ? m_colours[1] : m_colours[0];
    const COLORREF oldColour = SetTextColor(dc, colour);
    const std::u16string text = WidgetDisplayText(this);
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    RECT r = m_face;
    // A line wider than the face is wrapped and set to the left; one that fits is centred on a
    // single line. DT_NOPREFIX keeps an ampersand in a name from turning into an underline.
    const UINT format = extent.cx > m_face.right - m_face.left ? DT_WORDBREAK | DT_LEFT | DT_TOP | DT_NOPREFIX
                                                               : DT_SINGLELINE | DT_CENTER | DT_TOP | DT_NOPREFIX;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// Knobs.

CWKnob::CWKnob(CWidget* widget) : CWidgetCtl(widget) {
    m_squareFace = TRUE;
    m_colours[0] = GetSysColor(COLOR_BTNHIGHLIGHT);
    m_colours[1] = GetSysColor(COLOR_BTNFACE);
}

// The body is a circle as wide as the smaller side, set in the face's top-left corner, while the
// pointer turns about the middle of the face. The two centres agree only when the face is square,
// which the constructor asks for.
void CWKnob::DrawBody(HDC dc) {
    const int fw = m_face.right - m_face.left, fh = m_face.bottom - m_face.top;
    const int size = fw < fh ? fw : fh;
    if (ShowsBitmaps() && HasBitmapB() && size >= 3) {
        m_bitmapB.DrawTransparent(dc, m_face.left + 1, m_face.top + 1, size - 2, size - 2, RGB(255, 255, 255));
        return;
    }
    const int l = m_face.left, t = m_face.top;
    HPEN blackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN shadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HBRUSH body = CreateSolidBrush(m_colours[1]);
    HGDIOBJ oldPen = SelectObject(dc, blackPen);
    HGDIOBJ oldBrush = SelectObject(dc, body);
    Ellipse(dc, l, t, l + size, t + size);
    // Lit from the upper left: white over that half of the rim, shadow over the other.
    const int l1 = l + 1, t1 = t + 1, r1 = l + size - 1, b1 = t + size - 1;
    SelectObject(dc, whitePen);
    Arc(dc, l1, t1, r1, b1, r1, t1, l1, b1);
    SelectObject(dc, shadowPen);
    Arc(dc, l1, t1, r1, b1, l1, b1, r1, t1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(body);
    DeleteObject(shadowPen);
    DeleteObject(whitePen);
    DeleteObject(blackPen);
}

// Draws the pointer from the place of the value on the dial, after clamping the value to the
// range. A picture is centred on that place; otherwise a line runs from it to the centre.
void CWKnob::DrawPointer(HDC dc, int v) {
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    const POINT c{m_face.left + (m_face.right - m_face.left) / 2, m_face.top + (m_face.bottom - m_face.top) / 2};
    POINT pt;
    ValueToPoint(v, c.x, c.y, &pt);
    if (ShowsBitmaps() && HasBitmapA()) {
        const int w = m_bitmapA.GetWidth(), h = m_bitmapA.GetHeight();
        m_bitmapA.DrawTransparent(dc, pt.x - (w + 1) / 2, pt.y - (h + 1) / 2, INT_MIN, INT_MIN, RGB(255, 255, 255));
        return;
    }
    // Two pixels wide: the line to the centre and one beside it each way.
    HPEN pen = CreatePen(PS_SOLID, 1, m_colours[0]);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, pt.x - 1, pt.y, nullptr);
    LineTo(dc, c.x - 1, c.y);
    MoveToEx(dc, pt.x, pt.y - 1, nullptr);
    LineTo(dc, c.x, c.y - 1);
    MoveToEx(dc, pt.x, pt.y, nullptr);
    LineTo(dc, c.x, c.y);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// The body goes straight over what is already there, without erasing. That is why Refresh puts the
// background back itself.
void CWKnob::DrawFace(HDC dc) {
    DrawBody(dc);
    DrawPointer(dc, m_enabled ? (m_widget ? m_widget->GetValue() : m_rangeStart) : (GetMax() - GetMin()) / 2);
}

// Partial repaints of the continuous kinds: what a value change moves, under the siblings in front.

namespace {
// Draws the face again inside r only.
template <class F>
void RedrawInside(HDC dc, const RECT& r, F draw) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    const int saved = SaveDC(dc);
    // Intersecting adds to the clip already in force, so the siblings taken out earlier stay out.
    // An empty rectangle draws nothing.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    draw();
    RestoreDC(dc, saved);
}
}  // namespace

RECT CWSlider::GetThumbRect(int v) const {
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    if (!m_enabled) v = m_rangeStart;
    const int p = ValueToPixel(v), t = m_thumbSize;
    const int fw = m_face.right - m_face.left, fh = m_face.bottom - m_face.top;
    // The drawn thumb's place; a thumb picture lies inside it.
    if (IsHorizontal()) return RECT{p - t / 2, m_face.top, p - t / 2 + t, m_face.top + (fh > 1 ? fh : 1)};
    return RECT{m_face.left, p - t / 2, m_face.left + (fw > 1 ? fw : 1), p - t / 2 + t};
}

void CWSlider::Refresh(HDC dc, int oldValue) {
    const int now = m_widget ? m_widget->GetValue() : m_rangeStart;
    // Disabled, neither the value nor the thumb's place shows the value.
    if (oldValue == now || !m_enabled || !IsVisible()) return;
    const int saved = SaveDC(dc);
    if (CWCluster* parent = m_widget ? m_widget->GetParent() : nullptr) parent->ClipSiblingsAbove(dc, m_widget);
    const RECT was = GetThumbRect(oldValue), is = GetThumbRect(now);
    // Neighbouring values can fall on the same pixel, and then the face is left alone and only the
    // number is drawn again.
    if (!EqualRect(&was, &is)) {
        auto face = [&] { DrawFace(dc); };
        RECT common, both;
        // Thumbs that overlap are redrawn in one go, so the shared part is not painted twice. With
        // a length of 13, a move from 50 to 55 redraws 44 to 62 at once, while a move from 50 to
        // 90 redraws 44 to 57 and 84 to 97 and leaves what is between.
        if (IntersectRect(&common, &was, &is)) {
            UnionRect(&both, &was, &is);
            RedrawInside(dc, both, face);
        } else {
            RedrawInside(dc, was, face);
            RedrawInside(dc, is, face);
        }
    }
    // In a full paint's order: on a small slider the text strips lie over the face.
    DrawValue(dc);
    RECT common;
    // Drawing the value erases its area, and redrawing the thumb paints over its old and new
    // places. The name is repeated only if one of these touches it.
    if (IntersectRect(&common, &m_valueArea, &m_nameArea) || IntersectRect(&common, &was, &m_nameArea) ||
        IntersectRect(&common, &is, &m_nameArea))
        DrawName(dc);
    RestoreDC(dc, saved);
}

// Covers whatever DrawPointer marks for the same value, so the two must be kept in step.
RECT CWKnob::GetPointerRect(int v) const {
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    const POINT c{m_face.left + (m_face.right - m_face.left) / 2, m_face.top + (m_face.bottom - m_face.top) / 2};
    POINT pt;
    ValueToPoint(v, c.x, c.y, &pt);
    if (ShowsBitmaps() && HasBitmapA()) {
        const int w = m_bitmapA.GetWidth(), h = m_bitmapA.GetHeight();
        return RECT{pt.x - (w + 1) / 2, pt.y - (h + 1) / 2, pt.x - (w + 1) / 2 + w, pt.y - (h + 1) / 2 + h};
    }
    // The doubled line reaches one pixel up and left of its points, and the right and bottom edges
    // are exclusive. A pointer from 40,30 to a centre at 50,50 gives 39,29 to 52,52.
    return RECT{std::min(pt.x, c.x) - 1, std::min(pt.y, c.y) - 1, std::max(pt.x, c.x) + 2, std::max(pt.y, c.y) + 2};
}

// The old pointer is wiped by redrawing the background and body inside its rectangle only, and the
// new one is then drawn in full on top. Drawing it before the wipe would lose the part where the
// two places overlap.
void CWKnob::Refresh(HDC dc, int oldValue) {
    const int now = m_widget ? m_widget->GetValue() : m_rangeStart;
    // Disabled, the pointer stands half way whatever the value.
    if (oldValue == now || !m_enabled || !IsVisible()) return;
    const int saved = SaveDC(dc);
    if (CWCluster* parent = m_widget ? m_widget->GetParent() : nullptr) parent->ClipSiblingsAbove(dc, m_widget);
    RECT was = GetPointerRect(oldValue);
    // The background first, so that a see-through body never keeps the old pointer.
    IntersectRect(&was, &was, &m_bounds);
    RedrawInside(dc, was, [&] {
        EraseBackground(dc, &was);
        DrawBody(dc);
    });
    DrawPointer(dc, now);
    DrawValue(dc);
    RECT common;
    const RECT is = GetPointerRect(now);
    if (IntersectRect(&common, &m_valueArea, &m_nameArea) || IntersectRect(&common, &was, &m_nameArea) ||
        IntersectRect(&common, &is, &m_nameArea))
        DrawName(dc);
    RestoreDC(dc, saved);
}

// Drag outlines.

RECT DragOutlineBounds(const CWidgetCtl* ctl, int dx, int dy, int dw, int dh) {
    // A move shifts all four edges, while growth is added only to the right and bottom. Bounds
    // from 10 to 60 with dx 5 and dw 20 become 15 to 85; to drag the left edge alone, dx -5 goes
    // with dw 5.
    const RECT& b = ctl->GetBounds();
    return RECT{b.left + dx, b.top + dy, b.right + dx + dw, b.bottom + dy + dh};
}

namespace {
// Keeps an outline inside its place, and the context's clip as it was afterwards.
class OutlineClip {
public:
    // The DC is saved in the initialiser, before the body narrows the clip, so the destructor
    // brings back the clip as it was. Copying is ruled out below because a second object would
    // restore the same saved state again.
    OutlineClip(HDC dc, const RECT& r) : m_dc(dc), m_saved(SaveDC(dc)) { IntersectClipRect(dc, r.left, r.top, r.right, r.bottom); }
    ~OutlineClip() { RestoreDC(m_dc, m_saved); }
    OutlineClip(const OutlineClip&) = delete;
    OutlineClip& operator=(const OutlineClip&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

// Neither this nor the outline functions choose a pen, a brush or a mix, so the caller's DC
// settles how an outline looks and whether it is hollow.
void Box(HDC dc, const RECT& r) { Rectangle(dc, r.left, r.top, r.right, r.bottom); }

// LineTo leaves out its end pixel, so the callers' end coordinates are exclusive like the edges of
// a RECT.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

RECT MovedFace(const RECT& f, int dx, int dy, int dw, int dh) { return RECT{f.left + dx, f.top + dy, f.right + dx + dw, f.bottom + dy + dh}; }
}  // namespace

void CWidgetCtl::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
}

template <>
void CWKindCtl<kWidgetButton>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
    Box(dc, MovedFace(m_face, dx, dy, dw, dh));
}

template <>
void CWKindCtl<kWidgetLed>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
    // The circle follows the width alone, so dh does not change it. A face 20 wide grown by 4
    // gives d = 23, which starts one pixel in and ends at the grown face's right edge.
    const int d = (m_face.right - m_face.left) + dw - 1, l = m_face.left + dx + 1, t = m_face.top + dy + 1;
    Ellipse(dc, l, t, l + d, t + d);
}

template <>
void CWKindCtl<kWidgetMeter>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
    const RECT& f = m_face;
    Box(dc, MovedFace(f, dx, dy, dw - 1, dh - 1));
    const int s = m_rangeStart, span = m_rangeEnd != s ? m_rangeEnd - s : 1;
    const int v = m_widget ? m_widget->GetValue() : s;
    const int fw = f.right - f.left, fh = f.bottom - f.top;
    // The grown size decides the direction, as it will in DrawFace, so the value line can turn
    // from upright to level while the widget is being dragged.
    if (fh + dh < fw + dw) {
        // With a grown face 102 wide starting at 0, a range of 0 to 100 and value 25, the line
        // stands at 25 + 1 = 26, inside the frame.
        const int x = f.left + dx + MulDiv(fw + dw - 2, v - s, span) + 1;
        Line(dc, x, f.top + dy + 1, x, f.bottom + dy + dh - 1);
    } else {
        // Up from the grown face's bottom, as the horizontal line goes right from its left.
        const int y = f.bottom + dy + dh - 2 - MulDiv(fh + dh - 2, v - s, span);
        Line(dc, f.left + dx + 1, y, f.right + dx + dw - 1, y);
    }
}

void CWSlider::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
    // The layout again, for the grown face.
    const RECT f = MovedFace(m_face, dx, dy, dw, dh);
    const int fw = f.right - f.left, fh = f.bottom - f.top;
    const bool horizontal = IsHorizontal(dw, dh);
    const bool pictures = ShowsBitmaps() && HasBitmapA() && m_bitmapA.GetWidth() > 0 && m_bitmapA.GetHeight() > 0;
    // The thumb is shorter than the grown face. A picture keeps its proportions: one 20 by 40 on a
    // face 30 high comes out 15 long. The size test above keeps this from dividing by zero.
    int t = horizontal ? fw - 1 : fh - 1;
    if (pictures)
        t = std::min(t, horizontal ? m_bitmapA.GetWidth() * fh / m_bitmapA.GetHeight() : m_bitmapA.GetHeight() * fw / m_bitmapA.GetWidth());
    else
        t = std::min(t, 13);
    RECT groove;
    if (horizontal) {
        const int top = f.top + (fh - 3) / 2 + 1;
        // The groove is inset so that the thumb stays on the face at both ends. A thumb of 13
        // gives 7: at the start it covers 1 to 14 from the left edge, and at the end it stops
        // exactly at the right edge.
        groove = RECT{f.left + (t + 2) / 2, top, f.right - (t + 2) / 2, top + 4};
    } else {
        const int left = f.left + (fw - 3) / 2 + 1;
        groove = RECT{left, f.top + (t + 2) / 2, left + 4, f.bottom - (t + 2) / 2};
    }
    Box(dc, groove);
    const int s = m_rangeStart, e = m_rangeEnd;
    int v = m_widget ? m_widget->GetValue() : s;
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    int p;
    // Equal range ends would divide by zero, so the thumb then rests at the start of the groove,
    // which is the left of a horizontal one and the bottom of a vertical one.
    if (horizontal)
        p = e == s ? groove.left : groove.left + MulDiv(v - s, groove.right - groove.left, e - s);
    else
        p = e == s ? groove.bottom : groove.bottom - MulDiv(v - s, groove.bottom - groove.top, e - s);
    if (horizontal) {
        Box(dc, RECT{p - t / 2, f.top, p - t / 2 + t, f.bottom});
        Line(dc, p, f.top, p, f.bottom);
    } else {
        Box(dc, RECT{f.left, p - t / 2, f.right, p - t / 2 + t});
        Line(dc, f.left, p, f.right, p);
    }
}

void CWKnob::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) {
    const RECT r = DragOutlineBounds(this, dx, dy, dw, dh);
    OutlineClip clip(dc, r);
    Box(dc, r);
    const RECT f = MovedFace(m_face, dx, dy, dw, dh);
    const int fw = f.right - f.left, fh = f.bottom - f.top;
    const int d = (fw < fh ? fw : fh) - 1;
    const int cx = f.left + fw / 2, cy = f.top + fh / 2;
    Ellipse(dc, cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d);
    const int s = m_rangeStart, e = m_rangeEnd;
    int v = m_widget ? m_widget->GetValue() : s;
    v = v < GetMin() ? GetMin() : v > GetMax() ? GetMax() : v;
    // The angle starts at 2.36 and sweeps 4.71 over the range. As y grows downward on the screen,
    // the start points to the lower left and rising values turn clockwise. For a range of 0 to
    // 100, value 50 gives 4.715, almost straight up.
    const double angle = (v - s) * 4.71 / (e != s ? e - s : 1) + 2.36;
    Line(dc, cx, cy, cx + static_cast<int>(std::cos(angle) * (d / 2)), cy + static_cast<int>(std::sin(angle) * (d / 2)));
}
