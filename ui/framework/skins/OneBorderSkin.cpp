/*
 * Draws a frame by copying strips of one bitmap. The skin holds only a cache id and four margins;
 * Draw looks the bitmap up and passes it to DrawBorderParts, which cuts the source by those
 * margins. Each successful load from the cache is matched by one Release.
 */
#include "ui/framework/skins/OneBorderSkin.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "ui/framework/BitmapCache.h"

namespace {

// Copies whole tiles of the source strip along a run and cuts the last one; a tile length below
// 1 draws nothing.
void BorderTileH(HDC dc, HDC src, int x0, int x1, int y, int sx, int sy, int sw, int sh) {
    // A zero step would keep the loop from ending. With 10-pixel tiles, a run of 25 is drawn as
    // 10, 10 and 5.
    if (sw < 1 || sh < 1) return;
    for (int x = x0; x < x1; x += sw) BitBlt(dc, x, y, std::min(sw, x1 - x), sh, src, sx, sy, SRCCOPY);
}

void BorderTileV(HDC dc, HDC src, int x, int y0, int y1, int sx, int sy, int sw, int sh) {
    if (sw < 1 || sh < 1) return;
    for (int y = y0; y < y1; y += sh) BitBlt(dc, x, y, sw, std::min(sh, y1 - y), src, sx, sy, SRCCOPY);
}

}  // namespace

void DrawBorderParts(HDC dc, HBITMAP bitmap, const RECT& rect, UINT parts, int l, int r, int t, int b) {
    BITMAP info{};
    if (!dc || !bitmap || !GetObjectW(bitmap, sizeof info, &info)) return;
    const int W = info.bmWidth, H = info.bmHeight;
    HDC src = CreateCompatibleDC(dc);
    if (!src) return;
    HGDIOBJ old = SelectObject(src, bitmap);
    const int bottomY = std::max(rect.top, rect.bottom - b);
    const int rightX = std::max(rect.left, rect.right - r);
    // Edges run the full length of the rectangle, under the corners, so the corners must be drawn
    // after them. A 30-wide bitmap with side margins of 8 leaves a 14-wide tile starting at 8.
    if (parts & COneBorderSkin::kTop) BorderTileH(dc, src, rect.left, rect.right, rect.top, l, 0, W - l - r, t);
    if (parts & COneBorderSkin::kBottom) BorderTileH(dc, src, rect.left, rect.right, bottomY, l, H - b, W - l - r, b);
    if (parts & COneBorderSkin::kLeft) BorderTileV(dc, src, rect.left, rect.top, rect.bottom, 0, t, l, H - t - b);
    if (parts & COneBorderSkin::kRight) BorderTileV(dc, src, rightX, rect.top, rect.bottom, W - r, t, r, H - t - b);
    if (parts & COneBorderSkin::kTopLeft) BitBlt(dc, rect.left, rect.top, l, t, src, 0, 0, SRCCOPY);
    if ((parts & COneBorderSkin::kTopRight) && rect.right - r > rect.left)
        BitBlt(dc, rect.right - r, rect.top, r, t, src, W - r, 0, SRCCOPY);
    if (parts & COneBorderSkin::kBottomLeft) BitBlt(dc, rect.left, rect.bottom - b, l, b, src, 0, H - b, SRCCOPY);
    if ((parts & COneBorderSkin::kBottomRight) && rect.right - r > rect.left)
        BitBlt(dc, rect.right - r, rect.bottom - b, r, b, src, W - r, H - b, SRCCOPY);
    // A bitmap can be selected into only one DC at a time, so it must leave this one to be usable
    // for the next draw.
    SelectObject(src, old);
    DeleteDC(src);
}

COneBorderSkin::~COneBorderSkin() { Release(); }

void COneBorderSkin::Release() {
    if (m_id) CBitmapCache::Instance()->Release(m_id);
    m_id = 0;
}

// The margins are stored first, so they change even when the id stays the same or loading fails.
// An unchanged id returns without a second load, which keeps loads and releases paired.
BOOL COneBorderSkin::SetBitmap(UINT id, int left, int right, int top, int bottom) {
    m_left = left;
    m_right = right;
    m_top = top;
    m_bottom = bottom;
    if (id == m_id) return TRUE;
    Release();
    if (!id) return TRUE;
    if (!CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE)) return FALSE;
    m_id = id;
    return TRUE;
}

void COneBorderSkin::Draw(HDC dc, const RECT& rect, UINT parts) {
    CBitmap* bitmap = m_id ? CBitmapCache::Instance()->Find(m_id) : nullptr;
    if (!bitmap) return;
    DrawBorderParts(dc, HBITMAP(*bitmap), rect, parts, m_left, m_right, m_top, m_bottom);
}
