/*
 * Recolours a bitmap resource through its colour table and paints it as the picture of an
 * owner-drawn button. LoadSysColorBitmap checks the resource header, builds a new header with an
 * edited table and lets GDI convert the untouched pixels into a screen-compatible bitmap.
 * DrawBitmapButton loads that bitmap afresh on each paint, so a changed system colour shows at the
 * next draw, and frees it before drawing the edge. Loads share g_sysColorMap, which each one
 * overwrites first, without a lock.
 */
#include "foundation/BitmapButton.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace {

struct SysColorPair {
    DWORD tableValue;  // as in a DIB colour table: blue in the low byte
    DWORD sysColor;
};

// The four fixed colours; their system colours are those of the latest load.
SysColorPair g_sysColorMap[4] = {{0x000000, 0}, {0x808080, 0}, {0xC0C0C0, 0}, {0xFFFFFF, 0}};

// Assembles the value byte by byte, so p needs no alignment; the caller must have checked that
// four bytes are there.
DWORD ReadU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// A COLORREF holds red in its low byte and a DIB table value holds blue there, so red and blue
// trade places: COLORREF 0x00112233 (red 0x33) becomes 0x00332211.
DWORD TableValueOf(DWORD sysColor) {
    const COLORREF c = GetSysColor(static_cast<int>(sysColor));
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

}  // namespace

HBITMAP LoadSysColorBitmap(HINSTANCE module, UINT bitmapId, BOOL mono, DWORD sys0, DWORD sys1, DWORD sys2,
                           DWORD sys3) {
    g_sysColorMap[0].sysColor = sys0;
    g_sysColorMap[1].sysColor = sys1;
    g_sysColorMap[2].sysColor = sys2;
    g_sysColorMap[3].sysColor = sys3;

    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(bitmapId), RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!data) return nullptr;
    const uint64_t size = SizeofResource(module, found);

    // The header, field by field, and a layout that fits inside the resource.
    if (size < 40) return nullptr;
    const DWORD headerSize = ReadU32(data);
    const LONG width = static_cast<LONG>(ReadU32(data + 4));
    const LONG height = static_cast<LONG>(ReadU32(data + 8));
    const WORD bits = ReadU16(data + 14);
    const DWORD compression = ReadU32(data + 16);
    const DWORD colorsUsed = ReadU32(data + 32);
    // INT32_MIN is refused because it has no positive counterpart for the negation below. Other
    // negative heights are valid and mean rows stored top down.
    if (headerSize < 40 || width <= 0 || height == 0 || height == INT32_MIN || compression != BI_RGB) return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    const LONG rows = height < 0 ? -height : height;
    uint64_t entries = 0;
    if (bits <= 8) {
        entries = 1u << bits;
        // A count of 0 means the full table, and a count beyond what the depth can index is
        // ignored: at 4 bits, 0 or 300 gives 16 entries and 10 gives 10.
        if (colorsUsed && colorsUsed < entries) entries = colorsUsed;
    }
    // DIB rows are padded to 32 bits: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 = 2 words,
    // so 8 bytes. The 64-bit arithmetic keeps a huge width from wrapping.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t pixelsAt = headerSize + entries * 4;
    // The order matters: once pixelsAt is known to be within size, the unsigned subtraction cannot
    // wrap.
    if (pixelsAt > size || stride * static_cast<uint64_t>(rows) > size - pixelsAt) return nullptr;

    std::vector<BYTE> infoBytes(sizeof(BITMAPINFOHEADER) + std::max<uint64_t>(entries, 1) * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    // Keeps the sign so that GDI reads the rows in their stored direction; the target bitmap is
    // sized with the positive rows.
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bits;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biClrUsed = static_cast<DWORD>(entries);
    RGBQUAD* table = info->bmiColors;
    for (uint64_t i = 0; i < entries; ++i) {
        // The reserved top byte is masked off, since any value left in it would defeat the
        // comparisons with the fixed colours.
        const DWORD value = ReadU32(data + headerSize + i * 4) & 0x00FFFFFF;
        DWORD edited = value;
        // Only the first 16 entries are recoloured; in an 8-bit bitmap, entries 16 and up keep the
        // resource's colours.
        if (i < 16) {
            if (mono) {
                edited = TableValueOf(value == g_sysColorMap[2].tableValue ? sys2 : sys1);
            } else {
                for (const SysColorPair& pair : g_sysColorMap)
                    if (value == pair.tableValue) {
                        edited = TableValueOf(pair.sysColor);
                        break;
                    }
            }
        }
        table[i].rgbBlue = static_cast<BYTE>(edited);
        table[i].rgbGreen = static_cast<BYTE>(edited >> 8);
        table[i].rgbRed = static_cast<BYTE>(edited >> 16);
        table[i].rgbReserved = 0;
    }

    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    // Made from the screen DC, because a new memory DC holds a 1x1 monochrome bitmap and would
    // yield a monochrome result.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, rows);
    HDC mem = bitmap ? CreateCompatibleDC(screen) : nullptr;
    if (mem) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        StretchDIBits(mem, 0, 0, width, rows, 0, 0, width, rows, data + pixelsAt, info, DIB_RGB_COLORS, SRCCOPY);
        // The bitmap must be out of the DC before it is returned, as the caller will select it
        // into another one.
        SelectObject(mem, old);
        DeleteDC(mem);
    } else if (bitmap) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    ReleaseDC(nullptr, screen);
    return bitmap;
}

void DrawBitmapButton(HINSTANCE module, UINT bitmapId, const tagDRAWITEMSTRUCT* item, DWORD align) {
    if (!item || !item->hDC || item->itemAction == ODA_FOCUS) return;
    HDC dc = item->hDC;
    RECT rc = item->rcItem;
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &rc, face);
    DeleteObject(face);

    HBITMAP bitmap =
        LoadSysColorBitmap(module, bitmapId, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT);
    // Without a bitmap the button stays a plain face, with no edge.
    if (!bitmap) return;
    BITMAP bm = {};
    GetObjectW(bitmap, sizeof bm, &bm);
    const int itemW = rc.right - rc.left, itemH = rc.bottom - rc.top;
    // The smaller extent wins, so a bitmap larger than the item is shrunk by StretchBlt and a
    // smaller one is never enlarged.
    const int w = std::min<int>(itemW, bm.bmWidth), h = std::min<int>(itemH, bm.bmHeight);
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    const int p = pressed ? 1 : 0;
    int x = rc.left;
    switch (align) {
        case 0: x = rc.left + 1 + p; break;
        // In an item 24 wide a 16-pixel bitmap starts 4 pixels from the left, or 5 when pressed.
        case 1: x = rc.left + (itemW - w) / 2 + p; break;
        case 2: x = rc.right - bm.bmWidth - 1; break;
        default: break;
    }
    const int y = rc.top + (itemH - h) / 2 + p;
    HDC mem = CreateCompatibleDC(dc);
    if (mem) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        StretchBlt(dc, x, y, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    DeleteObject(bitmap);

    if (pressed) {
        DrawEdge(dc, &rc, EDGE_SUNKEN, BF_SOFT | BF_TOPLEFT);
        DrawEdge(dc, &rc, BDR_RAISEDOUTER, BF_SOFT | BF_BOTTOMRIGHT);
    } else {
        DrawEdge(dc, &rc, EDGE_RAISED, BF_SOFT | BF_RECT);
    }
}
