// A 16-pixel icon of the resource library drawn on white, its pixels row by row; empty when the
// library has no such icon.
#pragma once

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"

inline std::vector<COLORREF> IconOnWhite(HMODULE module, UINT id) {
    HICON icon = reinterpret_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    if (!icon) return {};
    HBITMAP canvas = CreateBitmap(16, 16, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    std::vector<COLORREF> pixels;
    if (DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL))
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);
    DestroyIcon(icon);
    return pixels;
}
