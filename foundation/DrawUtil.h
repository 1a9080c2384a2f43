// Drawing helpers of the custom-drawn views and buttons: two-colour gradients, stipple and
// alpha shading patterns, opaque text in a box, one-pixel 3-D frames and colour-keyed blits.
#pragma once

#include "platform/win/Types.h"

// The "GradientBackgrounds" setting (owned by the application settings, on by default), read by
// the gradient fills.
void SetGradientSwitch(BOOL on);
BOOL GetGradientSwitch();

// Left to right (top to bottom) from one colour to the other, one column (row) per pixel, when
// gradients are on and the display has 256 colours or more; otherwise one fill with fallback, or
// with the first colour when fallback is 0xFFFFFFFF. A palette given is realised for the fill and
// the columns are palette-relative colours; the DC's own palette is put back after.
void FillGradientH(HDC dc, const RECT* rect, COLORREF left, COLORREF right, COLORREF fallback,
                   HPALETTE palette = nullptr);
void FillGradientV(HDC dc, const RECT* rect, COLORREF top, COLORREF bottom, COLORREF fallback,
                   HPALETTE palette = nullptr);

// A window's off-screen bitmap of its client size, selected into a memory DC compatible with it:
// what a pane composes its picture in before one copy to the screen.
class CPaneBackBuffer {
public:
    CPaneBackBuffer() = default;
    ~CPaneBackBuffer() { Release(); }
    CPaneBackBuffer(const CPaneBackBuffer&) = delete;
    CPaneBackBuffer& operator=(const CPaneBackBuffer&) = delete;

    // Made anew at the size; the DC is null when it could not be.
    void Resize(HWND window, INT cx, INT cy);
    void Release();
    HDC GetDC() const { return m_dc; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// A shading pattern tiled over rectangles: mode 0 tints every second pixel with the colour
// (checker), mode 1 every third pixel of every second row, mode 2 blends the colour over all of
// it with the constant alpha. The origin keeps stipples of separate fills on one grid.
class CPatternFill {
public:
    CPatternFill(HDC dc, INT width, INT height, INT originX, INT originY, DWORD mode, DWORD alpha, COLORREF colour);
    ~CPatternFill();
    CPatternFill(const CPatternFill&) = delete;
    CPatternFill& operator=(const CPatternFill&) = delete;

    void Fill(HDC dc, const RECT* rect);
    HBITMAP GetBitmap() const { return m_bitmap; }

private:
    INT m_width;
    INT m_height;
    INT m_originX;
    INT m_originY;
    INT m_periodX;
    INT m_periodY;
    HBITMAP m_bitmap = nullptr;
    DWORD m_mode;
    DWORD m_alpha;
    COLORREF m_colour;
};

// TransparentBlt; on the Windows 95 family a plain StretchBlt (the key colour is ignored there).
BOOL StretchTransparentBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY,
                           INT sourceWidth, INT sourceHeight, UINT transparent);

// Text in a rectangle with the given background mode; in OPAQUE mode the whole rectangle is
// painted with the background colour. length < 0: the whole string. The format takes
// DT_CENTER, DT_RIGHT, DT_VCENTER and DT_WORDBREAK.
INT DrawTextOpaque(HDC dc, const RECT* rect, LPCWSTR text, INT length, UINT format, INT backgroundMode);

// One-pixel 3-D frames on the rectangle's outer pixels. Both leave the stock black pen selected.
void DrawSunkenFrame(HDC dc, const RECT* rect);
void DrawRaisedFrame(HDC dc, const RECT* rect);
