#include "platform/user/MappedBitmap.h"

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

HBITMAP CreateMappedBitmap(HINSTANCE instance, INT_PTR idBitmap, UINT wFlags, LPCOLORMAP lpColorMap, int iNumMaps) {
    if (wFlags & CMB_MASKED) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    if (iNumMaps < 0 || (iNumMaps > 0 && !lpColorMap)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(static_cast<WORD>(idBitmap)));
    if (!bitmap) return nullptr;

    COLORMAP standard[4] = {{RGB(0, 0, 0), GetSysColor(COLOR_BTNTEXT)},
                            {RGB(128, 128, 128), GetSysColor(COLOR_BTNSHADOW)},
                            {RGB(192, 192, 192), GetSysColor(COLOR_BTNFACE)},
                            {RGB(255, 255, 255), GetSysColor(COLOR_BTNHIGHLIGHT)}};
    if (!lpColorMap) {
        lpColorMap = standard;
        iNumMaps = 4;
    }

    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return bitmap;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<BYTE> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight) * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    const UINT rows = static_cast<UINT>(info.bmHeight);
    if (GetDIBits(dc, bitmap, 0, rows, pixels.data(), &bi, DIB_RGB_COLORS) != static_cast<int>(rows)) {
        DeleteDC(dc);
        DeleteObject(bitmap);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Every pixel is mapped once, against the colour it had when loaded.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const COLORREF c = RGB(pixels[i + 2], pixels[i + 1], pixels[i]);
        for (int m = 0; m < iNumMaps; ++m) {
            if ((lpColorMap[m].from & 0xFFFFFF) != c) continue;
            const COLORREF to = lpColorMap[m].to;
            pixels[i] = GetBValue(to);
            pixels[i + 1] = GetGValue(to);
            pixels[i + 2] = GetRValue(to);
            break;
        }
    }
    SetDIBits(dc, bitmap, 0, rows, pixels.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return bitmap;
}
