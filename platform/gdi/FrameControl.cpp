// DrawFrameControl: frames from DrawEdge, glyphs as filled shapes scaled to the rectangle.
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Errors.h"

namespace {

// Fills a polygon in one colour with no outline. The DC's own brush takes the colour: a glyph is
// drawn at every paint of a button or a scroll bar, and needs no brush made and freed for it.
void shape(HDC dc, const std::vector<POINT>& pts, COLORREF c) {
    // Colour, pen, brush and raster mode all go back to what the caller had, so a glyph leaves no
    // trace in the DC's state.
    HGDIOBJ ob = SelectObject(dc, GetStockObject(DC_BRUSH));
    COLORREF oc = SetDCBrushColor(dc, c);
    HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
    // A caller may have left another raster mode, such as XOR, in the DC, and Polygon would blend
    // the glyph with what lies beneath.
    int rop = SetROP2(dc, R2_COPYPEN);
    Polygon(dc, pts.data(), static_cast<int>(pts.size()));
    SetROP2(dc, rop);
    SelectObject(dc, op);
    SetDCBrushColor(dc, oc);
    SelectObject(dc, ob);
}

// The right and bottom edges are exclusive, as FillRect takes them, so a box from x to x + 1 is
// one pixel wide. The brush is passed in, not selected; only the DC brush colour needs restoring.
void box(HDC dc, int l, int t, int r, int b, COLORREF c) {
    COLORREF oc = SetDCBrushColor(dc, c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, reinterpret_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, oc);
}

// Draws a glyph through a painter of (colour, offset): disabled glyphs are embossed, pushed ones move.
void glyph(HDC dc, bool inactive, bool pushed, const std::function<void(COLORREF, int)>& paint) {
    int off = pushed ? 1 : 0;
    if (inactive) {
        // The highlight must come first: the shadow copy, one pixel up and left, then covers all
        // but a lit rim. A disabled pushed glyph paints at offsets 2 and 1.
        paint(GetSysColor(COLOR_3DHILIGHT), off + 1);
        paint(GetSysColor(COLOR_3DSHADOW), off);
    } else {
        paint(GetSysColor(COLOR_BTNTEXT), off);
    }
}

// A triangle pointing up, down, left or right, centred in rc.
std::vector<POINT> arrow(const RECT& rc, int dir, int d) {
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Half the base of the triangle: a third of the shorter side, but at least 2 so that a tiny
    // button still shows an arrow.
    int s = std::max(2, std::min(w, h) / 3);
    int cx = rc.left + w / 2 + d, cy = rc.top + h / 2 + d;
    switch (dir) {
        // The extra 1 makes up for the far edge that a fill without outline leaves out. In a 13 by
        // 13 rectangle s is 4 and the centre (6, 6), so the up arrow is (2, 8), (11, 8), (6, 3).
        case 0: return {{cx - s, cy + s / 2}, {cx + s + 1, cy + s / 2}, {cx, cy - s / 2 - 1}};
        case 1: return {{cx - s, cy - s / 2}, {cx + s + 1, cy - s / 2}, {cx, cy + s / 2 + 1}};
        case 2: return {{cx + s / 2, cy - s}, {cx + s / 2, cy + s + 1}, {cx - s / 2 - 1, cy}};
        default: return {{cx - s / 2, cy - s}, {cx - s / 2, cy + s + 1}, {cx + s / 2 + 1, cy}};
    }
}

// Six points trace the upper edge of the tick from left to right and then the lower edge back, th
// pixels further down. The short arm falls at 45 degrees, its drop being its run mx - l. For a 20
// by 20 rectangle at the origin the upper edge is (4, 9), (8, 13), (16, 4) and th is 3.
std::vector<POINT> checkMark(const RECT& rc, int d) {
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int l = rc.left + w / 5 + d, t = rc.top + h / 5 + d, r = rc.right - w / 5 + d, b = rc.bottom - h / 5 + d;
    int th = std::max(2, h / 6);
    int mx = l + (r - l) / 3, my = b - th;
    return {{l, my - (mx - l)}, {mx, my}, {r, t}, {r, t + th}, {mx, my + th}, {l, my - (mx - l) + th}};
}

// BF_MIDDLE also fills the inside, wiping the previous glyph. The rectangle is a copy and
// BF_ADJUST is not asked for, so callers work out their own inner area.
void frame(HDC dc, RECT rc, UINT state) {
    UINT flags = BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0) | ((state & DFCS_MONO) ? BF_MONO : 0);
    DrawEdge(dc, &rc, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, flags);
}

}  // namespace

BOOL DrawFrameControl(HDC dc, LPRECT prc, UINT type, UINT state) {
    if (!prc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Metafile DCs are refused along with bad handles, as they have other object types.
    if (GetObjectType(dc) != OBJ_DC && GetObjectType(dc) != OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RECT rc = *prc;
    bool inactive = state & DFCS_INACTIVE, pushed = state & DFCS_PUSHED;
    // The low byte picks the glyph; flags such as DFCS_PUSHED and DFCS_INACTIVE lie above it.
    UINT kind = state & 0xFF;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // An empty rectangle succeeds before the type is looked at, and *prc stays as it was even with
    // DFCS_ADJUSTRECT.
    if (w <= 0 || h <= 0) return TRUE;
    switch (type) {
        case DFC_CAPTION: {
            // An unknown caption kind draws nothing, yet still ends in TRUE at the bottom of the
            // function.
            if (kind > DFCS_CAPTIONHELP) break;
            frame(dc, rc, state);
            RECT in{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3};
            int iw = in.right - in.left, ih = in.bottom - in.top, th = std::max(1, ih / 6);
            // Runs twice for a disabled button, so it works on a shifted copy and leaves the inner
            // rectangle alone.
            glyph(dc, inactive, pushed, [&](COLORREF c, int d) {
                RECT g = in;
                OffsetRect(&g, d, d);
                switch (kind) {
                    case DFCS_CAPTIONCLOSE:
                        // Two crossing diagonal strokes, each a hexagon whose ends are cut th
                        // pixels along the sides of the corner.
                        shape(dc, {{g.left, g.top}, {g.left + th, g.top}, {g.right, g.bottom - th}, {g.right, g.bottom}, {g.right - th, g.bottom}, {g.left, g.top + th}}, c);
                        shape(dc, {{g.right - th, g.top}, {g.right, g.top}, {g.right, g.top + th}, {g.left + th, g.bottom}, {g.left, g.bottom}, {g.left, g.bottom - th}}, c);
                        break;
                    case DFCS_CAPTIONMIN: box(dc, g.left + iw / 6, g.bottom - th - 1, g.right - iw / 3, g.bottom - 1, c); break;
                    case DFCS_CAPTIONMAX:
                        box(dc, g.left, g.top, g.right, g.top + std::max(2, th), c);
                        box(dc, g.left, g.top, g.left + 1, g.bottom, c);
                        box(dc, g.right - 1, g.top, g.right, g.bottom, c);
                        box(dc, g.left, g.bottom - 1, g.right, g.bottom, c);
                        break;
                    case DFCS_CAPTIONRESTORE: {
                        // Two overlapping windows, each two thirds of the shorter side: with a 9
                        // by 9 inner area s is 6, and the front one sits 3 pixels left of and
                        // below the back one.
                        int s = std::min(iw, ih) * 2 / 3;
                        for (int k = 0; k < 2; ++k) {
                            int l = k ? g.left : g.right - s, t = k ? g.bottom - s : g.top;
                            // The front window is blanked first, or the lines of the back one
                            // would show through it.
                            if (k) box(dc, l, t, l + s, t + s, GetSysColor(COLOR_BTNFACE));
                            box(dc, l, t, l + s, t + 2, c);
                            box(dc, l, t, l + 1, t + s, c);
                            box(dc, l + s - 1, t, l + s, t + s, c);
                            box(dc, l, t + s - 1, l + s, t + s, c);
                        }
                        break;
                    }
                    // Only DFCS_CAPTIONHELP gets here. The negative height asks for an em size,
                    // half as large again as the inner area (8 gives 12), hence DT_NOCLIP.
                    default: {
                        HFONT f = CreateFontW(-(ih * 3 / 2), 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
                        HGDIOBJ of = SelectObject(dc, f);
                        int mode = SetBkMode(dc, TRANSPARENT);
                        COLORREF oc = SetTextColor(dc, c);
                        DrawTextW(dc, u"?", 1, &g, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
                        SetTextColor(dc, oc);
                        SetBkMode(dc, mode);
                        // The font has to leave the DC before it can be deleted.
                        SelectObject(dc, of);
                        DeleteObject(f);
                    }
                }
            });
            break;
        }
        case DFC_SCROLL: {
            if (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT) {
                box(dc, rc.left, rc.top, rc.right, rc.bottom, GetSysColor(COLOR_BTNFACE));
                // Diagonals across the bottom right corner, 4 pixels apart, each a highlight line
                // followed by a shadow line one pixel to its right. For k = 5 the highlight runs
                // from (right - 1, bottom - 6) to (right - 6, bottom - 1).
                for (int k = 1; k < std::min(w, h); k += 4) {
                    for (int j = 0; j < 2; ++j) {
                        COLORREF c = GetSysColor(j ? COLOR_3DSHADOW : COLOR_3DHILIGHT);
                        for (int i = 0; i <= k; ++i) SetPixelV(dc, rc.right - 1 - i + j, rc.bottom - 1 - (k - i), c);
                    }
                }
                break;
            }
            // Kind 4 lies between the four arrows and the combo box and names no glyph; like
            // larger values it draws nothing.
            if (kind > DFCS_SCROLLCOMBOBOX || kind == 4) break;
            frame(dc, rc, state);
            // The scroll kinds 0 to 3 match the direction codes of arrow(): up, down, left, right.
            int dir = kind == DFCS_SCROLLCOMBOBOX ? 1 : static_cast<int>(kind);
            RECT in{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
            glyph(dc, inactive, pushed, [&](COLORREF c, int d) { shape(dc, arrow(in, dir, d), c); });
            break;
        }
        case DFC_MENU:
        case DFC_POPUPMENU: {
            // Menu glyphs are masks: black on white.
            box(dc, rc.left, rc.top, rc.right, rc.bottom, RGB(255, 255, 255));
            if (kind == DFCS_MENUCHECK) {
                shape(dc, checkMark(rc, 0), RGB(0, 0, 0));
            } else if (kind == DFCS_MENUBULLET) {
                int s = std::max(2, std::min(w, h) / 3);
                HBRUSH b = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
                HGDIOBJ ob = SelectObject(dc, b);
                HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
                int cx = rc.left + w / 2, cy = rc.top + h / 2;
                // The box is s + 1 wide because an ellipse without outline loses a pixel at its
                // far edges.
                Ellipse(dc, cx - s / 2, cy - s / 2, cx - s / 2 + s + 1, cy - s / 2 + s + 1);
                SelectObject(dc, op);
                SelectObject(dc, ob);
            } else if (kind == DFCS_MENUARROW || kind == DFCS_MENUARROWRIGHT) {
                // DFCS_MENUARROWRIGHT, meant for right-to-left menus, points left.
                shape(dc, arrow(rc, kind == DFCS_MENUARROW ? 3 : 2, 0), RGB(0, 0, 0));
            } else {
                // Leads to the error return below, though the white background is already painted.
                break;
            }
            return TRUE;
        }
        case DFC_BUTTON: {
            if (kind & DFCS_BUTTONPUSH) {
                // A checked push button looks pressed too, so both flags fold into DFCS_PUSHED,
                // the one frame() tests.
                UINT look = (state & ~static_cast<UINT>(DFCS_PUSHED | DFCS_CHECKED)) |
                            ((state & (DFCS_PUSHED | DFCS_CHECKED)) ? DFCS_PUSHED : 0);
                frame(dc, rc, look);
                // Done here because this branch returns before the common adjustment at the end.
                if (state & DFCS_ADJUSTRECT) InflateRect(prc, -2, -2);
                return TRUE;
            }
            bool radio = kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK);
            bool checked = state & DFCS_CHECKED;
            COLORREF fill = GetSysColor((pushed || inactive) ? COLOR_BTNFACE : COLOR_WINDOW);
            COLORREF mark = GetSysColor(inactive || (kind & DFCS_BUTTON3STATE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
            if (!radio) {
                RECT b = rc;
                // BF_ADJUST shrinks b to the area inside the edge, so the fill and the tick do not
                // paint over it.
                DrawEdge(dc, &b, EDGE_SUNKEN, BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0) |
                                                  ((state & DFCS_MONO) ? BF_MONO : 0));
                box(dc, b.left, b.top, b.right, b.bottom, fill);
                if (checked) shape(dc, checkMark(b, 0), mark);
                return TRUE;
            }
            bool maskOnly = kind & DFCS_BUTTONRADIOMASK;
            if (maskOnly) box(dc, rc.left, rc.top, rc.right, rc.bottom, RGB(255, 255, 255));
            auto disc = [&](int inset, COLORREF pen, COLORREF brush) {
                HPEN p = CreatePen(PS_SOLID, 1, pen);
                HBRUSH br = CreateSolidBrush(brush);
                HGDIOBJ op = SelectObject(dc, p), ob = SelectObject(dc, br);
                Ellipse(dc, rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset);
                // Pen and brush are deselected first, since GDI objects must not be deleted while
                // a DC holds them.
                SelectObject(dc, op);
                SelectObject(dc, ob);
                DeleteObject(p);
                DeleteObject(br);
            };
            if (maskOnly) {
                disc(0, RGB(0, 0, 0), RGB(0, 0, 0));
            } else {
                // Each disc covers the middle of the one before, leaving one-pixel rings. The
                // inset of at least 3 keeps the dot clear of them; a 13 by 13 button gives 4, a
                // dot in a 5 by 5 box.
                disc(0, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
                disc(1, GetSysColor(COLOR_3DDKSHADOW), fill);
                if (checked) disc(std::max(3, std::min(w, h) / 3), mark, mark);
            }
            return TRUE;
        }
        default: break;
    }
    // Breaking out means success for captions and scroll bars, but for other types it means an
    // unknown type or menu kind.
    if (type != DFC_CAPTION && type != DFC_SCROLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (state & DFCS_ADJUSTRECT) InflateRect(prc, -2, -2);
    return TRUE;
}
