/*
 * GDI drawing helpers: gradients, tiled pattern fills, a window-sized back buffer, transparent
 * blits, aligned text and one-pixel frames. CPatternFill prepares its bitmap once in the
 * constructor, and each Fill copies it over the target through a temporary memory DC.
 * CPaneBackBuffer keeps its DC and bitmap together from one Resize to the next. The gradient
 * switch is shared by the whole program and is read at each gradient fill. Bitmaps and pens are
 * deselected before they are deleted, because GDI does not delete an object properly while a DC
 * holds it.
 */
#include "foundation/DrawUtil.h"

#include <algorithm>

#include "foundation/ColorUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"

namespace {

BOOL g_gradientSwitch = TRUE;

void FillSolid(HDC dc, const RECT& rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return;
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void FillGradient(HDC dc, const RECT* rect, COLORREF from, COLORREF to, COLORREF fallback, HPALETTE palette,
                  bool horizontal) {
    if (!dc || !rect) return;
    const COLORREF oldBk = GetBkColor(dc);
    if (g_gradientSwitch && IsHighColor()) {
        HPALETTE oldPalette = nullptr;
        if (palette) {
            oldPalette = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
        }
        // The gradient is one solid strip per pixel along its direction; an empty rectangle gives
        // no strips.
        const int n = horizontal ? rect->right - rect->left : rect->bottom - rect->top;
        const int r0 = GetRValue(from), g0 = GetGValue(from), b0 = GetBValue(from);
        const int dr = GetRValue(to) - r0, dg = GetGValue(to) - g0, db = GetBValue(to) - b0;
        for (int i = 0; i < n; ++i) {
            // Dividing by n makes the first strip exactly `from` and the last one step short of
            // `to`: a channel going from 0 to 100 over 4 pixels takes 0, 25, 50, 75. The
            // differences may be negative, which MulDiv handles.
            const int r = r0 + MulDiv(dr, i, n), g = g0 + MulDiv(dg, i, n), b = b0 + MulDiv(db, i, n);
            // PALETTERGB makes GDI match the colour against the palette selected above.
            const COLORREF c = palette ? PALETTERGB(r, g, b) : RGB(r, g, b);
            RECT strip = horizontal ? RECT{rect->left + i, rect->top, rect->left + i + 1, rect->bottom}
                                    : RECT{rect->left, rect->top + i, rect->right, rect->top + i + 1};
            FillSolid(dc, strip, c);
        }
        // The palette belongs to the caller: the DC must not keep it selected.
        if (palette) SelectPalette(dc, oldPalette, FALSE);
    } else {
        // The fallback 0xFFFFFFFF stands for "none given", and the start colour of the gradient is
        // used instead.
        FillSolid(dc, *rect, fallback == 0xFFFFFFFFu ? from : fallback);
    }
    SetBkColor(dc, oldBk);
}

}  // namespace

// Affects later fills only; nothing already on screen is repainted.
void SetGradientSwitch(BOOL on) { g_gradientSwitch = on ? TRUE : FALSE; }
BOOL GetGradientSwitch() { return g_gradientSwitch; }

void FillGradientH(HDC dc, const RECT* rect, COLORREF left, COLORREF right, COLORREF fallback, HPALETTE palette) {
    FillGradient(dc, rect, left, right, fallback, palette, true);
}

void FillGradientV(HDC dc, const RECT* rect, COLORREF top, COLORREF bottom, COLORREF fallback, HPALETTE palette) {
    FillGradient(dc, rect, top, bottom, fallback, palette, false);
}

// ---- Pattern fill ----------------------------------------------------------------------

CPatternFill::CPatternFill(HDC dc, INT width, INT height, INT originX, INT originY, DWORD mode, DWORD alpha,
                           COLORREF colour)
    : m_width(width), m_height(height), m_originX(originX), m_originY(originY), m_mode(mode),
      m_alpha(std::min<DWORD>(alpha, 255)), m_colour(colour) {
    // The period is the distance after which the stipple repeats. Fill uses it to pick the
    // starting pixel inside the bitmap; mode 2 is a plain colour, so 1 will do.
    m_periodX = mode == 0 ? 2 : mode == 1 ? 3 : 1;
    m_periodY = mode == 2 ? 1 : 2;
    // On a display of few colours, the nearest colour the device can show replaces the requested
    // one.
    if (GetDisplayColorCount() <= 256 && dc) m_colour = GetNearestColor(dc, colour);
    // A bitmap smaller than one period could not be tiled on the grid.
    if (mode > 2 || width < m_periodX || height < m_periodY) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    // The colour bitmap is made from dc, not from mem: a new memory DC holds a monochrome bitmap,
    // and one compatible with it would be monochrome too. The stipples are 1 bit deep on purpose,
    // as their colour is supplied when Fill draws.
    m_bitmap = mode == 2 ? CreateCompatibleBitmap(dc, width, height) : CreateBitmap(width, height, 1, 1, nullptr);
    if (m_bitmap) {
        HGDIOBJ old = SelectObject(mem, m_bitmap);
        const RECT all = {0, 0, width, height};
        if (mode == 2) {
            FillSolid(mem, all, m_colour);
        } else {
            PatBlt(mem, 0, 0, width, height, WHITENESS);
            // Mode 0 is a checkerboard: row 0 has dots at columns 0, 2, 4 and row 1 at 1, 3, 5.
            // Mode 1 puts dots on every second row, three columns apart, each dotted row starting
            // one column further: 0, 3, 6, then 1, 4, 7, then 2, 5, 8.
            const int rowStep = mode == 0 ? 1 : 2, columnStep = mode == 0 ? 2 : 3;
            for (int y = 0, r = 0; y < height; y += rowStep, ++r)
                for (int x = r % m_periodX; x < width; x += columnStep) SetPixelV(mem, x, y, RGB(0, 0, 0));
        }
        // A bitmap can be selected into only one DC at a time, so it must leave this one before
        // Fill can use it.
        SelectObject(mem, old);
    }
    DeleteDC(mem);
}

// The original bitmap goes back in first, since ours cannot be deleted while selected. Clearing
// the members makes a second call harmless.
void CPaneBackBuffer::Release() {
    if (m_dc) {
        if (m_old) SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
    }
    if (m_bitmap) DeleteObject(m_bitmap);
    m_dc = nullptr;
    m_bitmap = nullptr;
    m_old = nullptr;
}

// The old buffer is dropped before the new one is made, so its picture is lost and the pane must
// be drawn again. On failure the buffer ends up empty, never half built.
void CPaneBackBuffer::Resize(HWND window, INT cx, INT cy) {
    Release();
    HDC client = window ? ::GetDC(window) : nullptr;
    if (!client) return;
    m_dc = CreateCompatibleDC(client);
    // At least one pixel each way, so that a window shrunk to nothing still gets a usable bitmap.
    m_bitmap = CreateCompatibleBitmap(client, std::max(1, cx), std::max(1, cy));
    ::ReleaseDC(window, client);
    if (m_dc && m_bitmap) {
        m_old = SelectObject(m_dc, m_bitmap);
    } else {
        Release();
    }
}

CPatternFill::~CPatternFill() {
    if (m_bitmap) DeleteObject(m_bitmap);
}

void CPatternFill::Fill(HDC dc, const RECT* rect) {
    if (!dc || !rect || !m_bitmap) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, m_bitmap);
    // The remainder in C++ keeps the sign of the dividend; this one stays in 0..p-1. For -1 and 2,
    // % gives -1 and this gives 1, so coordinates left of or above the origin work too.
    auto mod = [](int v, int p) { return ((v % p) + p) % p; };
    if (m_mode == 2) {
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, static_cast<BYTE>(m_alpha), 0};
        // A plain colour has no phase to keep, so tiles start at the rectangle's corner and the
        // last ones are cut: 100 pixels with a 64-pixel bitmap take 64, then 36.
        for (int y = rect->top; y < rect->bottom; y += m_height) {
            const int h = std::min(m_height, rect->bottom - y);
            for (int x = rect->left; x < rect->right; x += m_width) {
                const int w = std::min(m_width, rect->right - x);
                AlphaBlend(dc, x, y, w, h, mem, 0, 0, w, h, blend);
            }
        }
    } else {
        // Black stipple pixels become the text colour and AND with the destination; white ones
        // become the background colour, white here, and leave it as it is.
        const COLORREF oldText = SetTextColor(dc, m_colour);
        const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
        for (int y = rect->top; y < rect->bottom;) {
            const int sy = mod(y + m_originY, m_periodY);
            const int h = std::min(m_height - sy, rect->bottom - y);
            for (int x = rect->left; x < rect->right;) {
                // Starting inside the bitmap keeps the stipple in step with the origin, not with
                // the rectangle. In mode 0 with a bitmap 8 wide and origin 0, a fill from x = 3 to
                // 20 copies 7 pixels from column 1, then 8, then 2 from column 0. As sx is less
                // than the period and the bitmap is at least one period wide, w is at least 1 and
                // the loop ends.
                const int sx = mod(x + m_originX, m_periodX);
                const int w = std::min(m_width - sx, rect->right - x);
                BitBlt(dc, x, y, w, h, mem, sx, sy, SRCAND);
                x += w;
            }
            y += h;
        }
        SetBkColor(dc, oldBk);
        SetTextColor(dc, oldText);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
}

// ---- Blits, text and frames ------------------------------------------------------------

BOOL StretchTransparentBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY,
                           INT sourceWidth, INT sourceHeight, UINT transparent) {
    // Looked up once, on the first call; if the query fails, the NT branch is taken.
    static const DWORD platform = [] {
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        return GetVersionExW(&info) ? info.dwPlatformId : static_cast<DWORD>(VER_PLATFORM_WIN32_NT);
    }();
    // Here the source is copied whole: the transparent colour has no effect and is drawn like the
    // others.
    if (platform == VER_PLATFORM_WIN32_WINDOWS)
        return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY);
    return TransparentBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                          transparent);
}

// Returns the text height. The caller sets font and colours beforehand; the background mode set
// here stays on the DC afterwards.
INT DrawTextOpaque(HDC dc, const RECT* rect, LPCWSTR text, INT length, UINT format, INT backgroundMode) {
    if (!dc || !rect) return 0;
    if (!text) text = u"";
    if (length < 0) length = static_cast<INT>(wcslen(text));
    SetBkMode(dc, backgroundMode);
    const UINT option = backgroundMode == OPAQUE ? ETO_OPAQUE : ETO_CLIPPED;
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(dc, text, length, &extent);
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;

    if (format & DT_WORDBREAK) {
        const bool lineFeed = std::find(text, text + length, u'\n') != text + length;
        // Text that fits on one line and has no line feed skips DrawTextW and takes the
        // single-line path below, even with DT_WORDBREAK.
        if (extent.cx > width || lineFeed) {
            // An empty string with ETO_OPAQUE just fills the rectangle with the background colour;
            // with ETO_CLIPPED it draws nothing.
            ExtTextOutW(dc, rect->left, rect->top, option, rect, u"", 0, nullptr);
            RECT box = *rect;
            return DrawTextW(dc, text, length, &box, format | DT_NOPREFIX | DT_NOCLIP);
        }
    }

    RECT box = {rect->left, rect->top, rect->left + extent.cx, rect->top + extent.cy};
    // Text only moves when there is room to spare, so text that is too long starts at the left
    // edge and is cut at the right. In a rectangle 100 wide, text 40 wide is centred at 30 and
    // right-aligned at 58, keeping a 2-pixel margin.
    const int spareW = width - extent.cx, spareH = height - extent.cy;
    if ((format & DT_VCENTER) && spareH > 0) OffsetRect(&box, 0, spareH / 2);
    if (format & DT_CENTER) {
        if (spareW > 0) OffsetRect(&box, spareW / 2, 0);
    } else if ((format & DT_RIGHT) && spareW > 2) {
        OffsetRect(&box, spareW - 2, 0);
    }
    // Remembered before the intersection, which sets the box to all zeros when nothing of it is
    // left.
    const POINT at = {box.left, box.top};
    IntersectRect(&box, &box, rect);
    ExtTextOutW(dc, at.x, at.y, option, &box, text, static_cast<UINT>(length), nullptr);

    if (backgroundMode == OPAQUE) {
        // What the text box leaves of the rectangle, kept inside it.
        if (IsRectEmpty(&box)) box = RECT{rect->left, rect->top, rect->left, rect->top};
        // Left and right strips take the full height, the other two only the width of the box, so
        // no strips overlap. For an empty box the second strip alone covers the whole rectangle.
        const RECT strips[4] = {
            {rect->left, rect->top, box.left, rect->bottom},
            {box.right, rect->top, rect->right, rect->bottom},
            {box.left, rect->top, box.right, box.top},
            {box.left, box.bottom, box.right, rect->bottom},
        };
        for (const RECT& strip : strips)
            if (strip.right > strip.left && strip.bottom > strip.top)
                ExtTextOutW(dc, strip.left, strip.top, ETO_OPAQUE, &strip, u"", 0, nullptr);
    }
    return extent.cy;
}

namespace {

void DrawFrame(HDC dc, const RECT* rect, int topLeftColour, int bottomRightColour) {
    if (!dc || !rect || rect->right <= rect->left || rect->bottom <= rect->top) return;
    // The right and bottom edges of a RECT lie outside it, so the last pixels drawn are one less.
    const int l = rect->left, t = rect->top, r = rect->right - 1, b = rect->bottom - 1;
    HPEN first = CreatePen(PS_SOLID, 1, GetSysColor(topLeftColour));
    HPEN second = CreatePen(PS_SOLID, 1, GetSysColor(bottomRightColour));
    SelectObject(dc, first);
    MoveToEx(dc, l, b, nullptr);
    LineTo(dc, l, t);
    // LineTo leaves out its end point, hence r + 1 here and l - 1 below. The top right pixel keeps
    // the first colour, as the second line starts one row lower; the bottom left pixel is
    // overdrawn with the second.
    LineTo(dc, r + 1, t);
    SelectObject(dc, second);
    MoveToEx(dc, r, t + 1, nullptr);
    LineTo(dc, r, b);
    LineTo(dc, l - 1, b);
    // Frees our pen for deletion. The DC is left with the stock black pen, so a caller using
    // another must select it again.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(first);
    DeleteObject(second);
}

}  // namespace

// Dark above and light below reads as sunken, with light falling from the top left; the raised
// frame swaps the two.
void DrawSunkenFrame(HDC dc, const RECT* rect) { DrawFrame(dc, rect, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT); }

void DrawRaisedFrame(HDC dc, const RECT* rect) { DrawFrame(dc, rect, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW); }
