// A see-through wash of one colour over a rectangle, as the views lay it over rows and strips.
#pragma once

#include "platform/gdi/Gdi.h"

namespace viewpaint {

inline void Shade(HDC dc, const RECT& r, COLORREF colour, BYTE alpha) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HDC src = CreateCompatibleDC(dc);
    if (!src) return;
    HBITMAP bm = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ old = SelectObject(src, bm);
    SetPixel(src, 0, 0, colour);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, 0};
    AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, 1, 1, bf);
    SelectObject(src, old);
    DeleteObject(bm);
    DeleteDC(src);
}

}  // namespace viewpaint
