// Bitmaps, DIB sections and the DIB transfer functions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace {
constexpr int kMaxSide = 32767;
constexpr int64_t kMaxPixels = int64_t(1) << 27;  // 512 MB of pixels

bool sizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }
}  // namespace

Bitmap* createBitmap(int w, int h, bool mono) {
    if (!sizeOk(w, h)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* storage = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!storage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = new Bitmap;
    b->width = w;
    b->height = h;
    b->mono = mono;
    b->bitsPixel = mono ? 1 : 32;
    b->storage = storage;
    b->top = storage;
    b->stride = w * 4;
    if (!registerObject(b)) return nullptr;
    return b;
}

// A DIB as 0x00RRGGBB pixels, top row first. Rows outside [firstScan, firstScan + lines) (counted
// in the DIB's own order) are left as they are in `out`.
struct DibImage {
    int w = 0, h = 0;
    bool bottomUp = true;
    std::vector<uint32_t> px;
};

bool decodeDib(const BITMAPINFO* info, const void* bits, UINT usage, const DC* dc, UINT firstScan, UINT lines,
               DibImage& img) {
    if (!info || !bits) return false;
    const BITMAPINFOHEADER& hd = info->bmiHeader;
    if (hd.biSize < sizeof(BITMAPINFOHEADER) || hd.biPlanes != 1) return false;
    int w = hd.biWidth, h = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    if (!sizeOk(w, h)) return false;
    int bpp = hd.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    bool fields = hd.biCompression == BI_BITFIELDS;
    if (hd.biCompression != BI_RGB && !(fields && (bpp == 16 || bpp == 32))) return false;
    const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + hd.biSize;
    uint32_t masks[3] = {bpp == 16 ? 0x7C00u : 0xFF0000u, bpp == 16 ? 0x03E0u : 0xFF00u, bpp == 16 ? 0x001Fu : 0xFFu};
    if (fields) std::memcpy(masks, after, sizeof masks);
    std::vector<uint32_t> table;
    if (bpp <= 8) {
        size_t n = hd.biClrUsed ? std::min<size_t>(hd.biClrUsed, size_t(1) << bpp) : size_t(1) << bpp;
        for (size_t i = 0; i < n; ++i) {
            if (usage == DIB_PAL_COLORS) {
                WORD idx;
                std::memcpy(&idx, after + 2 * i, 2);
                table.push_back(resolvePixel(dc, PALETTEINDEX(idx), false));
            } else {
                const uint8_t* q = after + 4 * i;
                table.push_back((uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0]);
            }
        }
    }
    img.w = w;
    img.h = h;
    img.bottomUp = hd.biHeight > 0;
    if (img.px.size() != static_cast<size_t>(w) * h) img.px.assign(static_cast<size_t>(w) * h, 0);
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    auto field = [](uint32_t v, uint32_t m) -> uint32_t {
        if (!m) return 0;
        int shift = __builtin_ctz(m);
        uint32_t max = m >> shift;
        return ((v & m) >> shift) * 255 / max;
    };
    for (UINT i = 0; i < lines; ++i) {
        UINT scan = firstScan + i;
        if (scan >= static_cast<UINT>(h)) break;
        const uint8_t* src = static_cast<const uint8_t*>(bits) + stride * i;
        int y = img.bottomUp ? h - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        uint32_t* dst = &img.px[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0;
            switch (bpp) {
                case 1: v = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: v = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
                case 8: v = src[x]; break;
                case 16: {
                    uint32_t p = src[2 * x] | (uint32_t(src[2 * x + 1]) << 8);
                    v = (field(p, masks[0]) << 16) | (field(p, masks[1]) << 8) | field(p, masks[2]);
                    break;
                }
                case 24: v = (uint32_t(src[3 * x + 2]) << 16) | (uint32_t(src[3 * x + 1]) << 8) | src[3 * x]; break;
                case 32: {
                    uint32_t p;
                    std::memcpy(&p, src + 4 * x, 4);
                    v = fields ? (field(p, masks[0]) << 16) | (field(p, masks[1]) << 8) | field(p, masks[2]) : p;
                    break;
                }
            }
            if (bpp <= 8) v = v < table.size() ? table[v] : 0;
            dst[x] = v;
        }
    }
    return true;
}

}  // namespace gdi

using namespace gdi;

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    GDI_LOCK;
    if (planes != 1 || (bpp != 1 && bpp != 24 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (w == 0 || h == 0) return handleAs<HBITMAP>(createBitmap(1, 1, true));
    Bitmap* b = createBitmap(w, h, bpp == 1);
    if (!b) return nullptr;
    if (bits) SetBitmapBits(handleAs<HBITMAP>(b), 0x7FFFFFFF, bits);
    if (bits && bpp == 24) {
        // 24-bit rows (word aligned) are kept as 32-bit pixels.
        const auto* src = static_cast<const uint8_t*>(bits);
        size_t stride = ((static_cast<size_t>(w) * 24 + 15) / 16) * 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* q = src + stride * y + 3 * x;
                b->row(y)[x] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            }
    }
    return handleAs<HBITMAP>(b);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC h, int w, int hgt) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (w == 0 || hgt == 0) return handleAs<HBITMAP>(createBitmap(1, 1, true));
    // A memory DC still holding its first bitmap makes monochrome bitmaps, as on Windows.
    bool mono = dc->st.bitmap && dc->st.bitmap->mono;
    return handleAs<HBITMAP>(createBitmap(w, hgt, mono));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE section, DWORD) {
    GDI_LOCK;
    if (bits) *bits = nullptr;
    if (!info || section) {
        SetLastError(ERROR_INVALID_PARAMETER);  // no file-mapping sections here
        return nullptr;
    }
    const BITMAPINFOHEADER& hd = info->bmiHeader;
    int w = hd.biWidth, h = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    bool standardFields = true;
    if (hd.biCompression == BI_BITFIELDS) {
        uint32_t m[3];
        std::memcpy(m, reinterpret_cast<const uint8_t*>(info) + hd.biSize, sizeof m);
        standardFields = m[0] == 0xFF0000u && m[1] == 0xFF00u && m[2] == 0xFFu;
    }
    // Only the surface layout itself (32-bit B, G, R, reserved) can be drawn on in place.
    if (hd.biSize < sizeof(BITMAPINFOHEADER) || hd.biPlanes != 1 || hd.biBitCount != 32 ||
        (hd.biCompression != BI_RGB && hd.biCompression != BI_BITFIELDS) || !standardFields) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Bitmap* b = createBitmap(w, h, false);
    if (!b) return nullptr;
    b->dib = true;
    b->dibHeader = hd;
    b->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    b->dibBits = b->storage;
    if (hd.biHeight > 0) {  // bottom-up: the first row in memory is the bottom one
        b->top = b->storage + static_cast<size_t>(h - 1) * w * 4;
        b->stride = -w * 4;
    }
    if (bits) *bits = b->dibBits;
    return handleAs<HBITMAP>(b);
}

HBITMAP CreateDIBitmap(HDC h, const BITMAPINFOHEADER* hd, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    GDI_LOCK;
    if (!hd || hd->biWidth <= 0 || hd->biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int height = hd->biHeight < 0 ? -hd->biHeight : hd->biHeight;
    Bitmap* b = createBitmap(hd->biWidth, height, hd->biBitCount == 1 && hd->biPlanes == 1 && !lookupDC(h));
    if (!b) return nullptr;
    if ((init & CBM_INIT) && bits && info) {
        if (!SetDIBits(h, handleAs<HBITMAP>(b), 0, static_cast<UINT>(height), bits, info, usage)) {
            DeleteObject(handleAs<HBITMAP>(b));
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    return handleAs<HBITMAP>(b);
}

LONG GetBitmapBits(HBITMAP hbm, LONG size, LPVOID out) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    size_t stride = b->mono ? ((static_cast<size_t>(b->width) + 15) / 16) * 2 : static_cast<size_t>(b->width) * 4;
    size_t total = stride * b->height;
    if (!out) return static_cast<LONG>(total);
    size_t n = std::min(total, static_cast<size_t>(std::max<LONG>(size, 0)));
    auto* dst = static_cast<uint8_t*>(out);
    std::memset(dst, 0, n);
    for (int y = 0; y < b->height; ++y) {
        uint8_t* row = dst + stride * y;
        for (int x = 0; x < b->width; ++x) {
            if (b->mono) {
                size_t at = stride * y + x / 8;
                if (at < n && (b->row(y)[x] & 0xFFFFFF)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                size_t at = stride * y + 4 * x;
                if (at + 4 <= n) std::memcpy(row + 4 * x, &b->row(y)[x], 4);
            }
        }
    }
    return static_cast<LONG>(n);
}

LONG SetBitmapBits(HBITMAP hbm, DWORD size, const void* in) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!b || !in) {
        SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    if (b->bitsPixel == 32 || b->mono) {
        size_t stride = b->mono ? ((static_cast<size_t>(b->width) + 15) / 16) * 2 : static_cast<size_t>(b->width) * 4;
        size_t n = std::min(static_cast<size_t>(size), stride * b->height);
        const auto* src = static_cast<const uint8_t*>(in);
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x) {
                if (b->mono) {
                    size_t at = stride * y + x / 8;
                    if (at < n) b->row(y)[x] = ((src[at] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
                } else {
                    size_t at = stride * y + 4 * x;
                    if (at + 4 <= n) std::memcpy(&b->row(y)[x], src + at, 4);
                }
            }
        return static_cast<LONG>(n);
    }
    return 0;
}

int GetDIBits(HDC h, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!b || !lookupDC(h) || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    BITMAPINFOHEADER& hd = info->bmiHeader;
    if (!bits && hd.biBitCount == 0) {
        hd.biWidth = b->width;
        hd.biHeight = b->height;
        hd.biPlanes = 1;
        hd.biBitCount = static_cast<WORD>(b->bitsPixel);
        hd.biCompression = BI_RGB;
        hd.biSizeImage = static_cast<DWORD>(((b->width * b->bitsPixel + 31) / 32) * 4 * b->height);
        hd.biClrUsed = 0;
        return 1;
    }
    int bpp = hd.biBitCount;
    if ((bpp != 1 && bpp != 24 && bpp != 32) || (hd.biCompression != BI_RGB && hd.biCompression != BI_BITFIELDS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (hd.biWidth <= 0) hd.biWidth = b->width;
    size_t stride = ((static_cast<size_t>(hd.biWidth) * bpp + 31) / 32) * 4;
    if (bpp == 1) {
        RGBQUAD* table = info->bmiColors;
        table[0] = RGBQUAD{0, 0, 0, 0};
        table[1] = RGBQUAD{255, 255, 255, 0};
    }
    if (hd.biCompression == BI_BITFIELDS) {
        uint32_t m[3] = {0xFF0000u, 0xFF00u, 0xFFu};
        std::memcpy(info->bmiColors, m, sizeof m);
    }
    int absH = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    if (hd.biHeight == 0) absH = b->height, hd.biHeight = b->height;
    hd.biSizeImage = static_cast<DWORD>(stride * absH);
    if (!bits) return static_cast<int>(absH);
    bool bottomUp = hd.biHeight > 0;
    int done = 0;
    auto* out = static_cast<uint8_t*>(bits);
    for (UINT i = 0; i < lines; ++i) {
        UINT scan = start + i;
        if (scan >= static_cast<UINT>(std::min(absH, b->height))) break;
        int y = bottomUp ? b->height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        if (y < 0) break;
        uint8_t* row = out + stride * i;
        std::memset(row, 0, stride);
        const uint32_t* src = b->row(y);
        int w = std::min(hd.biWidth, b->width);
        for (int x = 0; x < w; ++x) {
            uint32_t p = src[x];
            if (bpp == 32) {
                uint32_t v = b->mono ? (p & 0xFFFFFF) : p;
                std::memcpy(row + 4 * x, &v, 4);
            } else if (bpp == 24) {
                row[3 * x] = p & 0xFF, row[3 * x + 1] = (p >> 8) & 0xFF, row[3 * x + 2] = (p >> 16) & 0xFF;
            } else if (monoOf(p & 0xFFFFFF)) {
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        ++done;
    }
    (void)usage;
    return done;
}

int SetDIBits(HDC h, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    GDI_LOCK;
    Bitmap* b = lookupAs<Bitmap>(reinterpret_cast<HGDIOBJ>(hbm), Kind::Bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DibImage img;
    if (!decodeDib(info, bits, usage, lookupDC(h), start, lines, img)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        UINT scan = start + i;
        if (scan >= static_cast<UINT>(img.h)) break;
        int y = img.bottomUp ? img.h - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        // Rows are matched from the top when the bitmap is taller or shorter than the DIB.
        int by = img.bottomUp ? b->height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
        if (by < 0 || by >= b->height) continue;
        const uint32_t* src = &img.px[static_cast<size_t>(y) * img.w];
        uint32_t* dst = b->row(by);
        for (int x = 0; x < std::min(img.w, b->width); ++x) dst[x] = b->mono ? monoOf(src[x]) : src[x];
        ++done;
    }
    return done;
}

int SetDIBitsToDevice(HDC h, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DibImage img;
    if (!decodeDib(info, bits, usage, dc, startScan, lines, img) || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // ySrc counts from the DIB's first row in memory (the bottom of a bottom-up DIB).
    int srcTop = img.bottomUp ? img.h - (ySrc + static_cast<int>(height)) : ySrc;
    blitImage(h, xDest, yDest, static_cast<int>(width), static_cast<int>(height), img.px.data(), img.w, img.h, xSrc,
              srcTop, static_cast<int>(width), static_cast<int>(height), SRCCOPY);
    return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(img.h) - std::min<UINT>(startScan, img.h)));
}

int StretchDIBits(HDC h, int xDest, int yDest, int destW, int destH, int xSrc, int ySrc, int srcW, int srcH,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DibImage img;
    UINT all = info ? static_cast<UINT>(info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight) : 0;
    if (!decodeDib(info, bits, usage, dc, 0, all, img)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int srcTop = img.bottomUp ? img.h - (ySrc + srcH) : ySrc;
    if (!blitImage(h, xDest, yDest, destW, destH, img.px.data(), img.w, img.h, xSrc, srcTop, srcW, srcH, rop))
        return 0;
    return srcH < 0 ? -srcH : srcH;
}
