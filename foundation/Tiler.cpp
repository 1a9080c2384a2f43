#include "foundation/Tiler.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"

CTiler::~CTiler() {
    if (m_bitmap) DeleteObject(m_bitmap);
}

void CTiler::Tile(HDC dc, const RECT* rect) {
    if (!dc || !rect || !m_bitmap) return;
    BITMAP bm = {};
    if (!GetObjectW(m_bitmap, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, m_bitmap);
    if (bm.bmWidth > 0 && bm.bmHeight > 0) {
        for (int y = rect->top; y < rect->bottom; y += bm.bmHeight) {
            const int h = std::min<int>(bm.bmHeight, rect->bottom - y);
            for (int x = rect->left; x < rect->right; x += bm.bmWidth)
                BitBlt(dc, x, y, std::min<int>(bm.bmWidth, rect->right - x), h, mem, 0, 0, SRCCOPY);
        }
    }
    SelectObject(mem, old);
    DeleteDC(mem);
}
