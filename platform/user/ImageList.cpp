// Image lists: images of one size kept as 32-bit pixels with a mask each, drawn opaque on the
// list's background colour, transparent through the mask, blended with a colour, or greyed for a
// disabled look. 32-bit lists whose images carry alpha draw them blended.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"

// An image index addresses the same position in pixels and masks, so the two vectors must grow,
// shrink and shift together. An entry holds exactly cx*cy values, which is why a change of size
// has to discard the images.
struct _IMAGELIST {
    int cx = 0, cy = 0;
    UINT flags = 0;
    COLORREF back = CLR_NONE;
    // Per image: cx*cy pixels 0x00RRGGBB (with alpha in the top byte for 32-bit lists) and a mask
    // byte per pixel, non-zero where the background shows.
    std::vector<std::vector<uint32_t>> pixels;
    // Present for an image even when the list has no ILC_MASK; it is then all zeros, because
    // drawing takes a reference to the entry without checking the flag first.
    std::vector<std::vector<uint8_t>> masks;
    // A cache owned by the list: null until someone asks, then kept until dropInfo. The same
    // handles are given out to callers, so they die with the next change to the images.
    HBITMAP infoImage = nullptr, infoMask = nullptr;  // made for ImageList_GetImageInfo
};

namespace {

// Bounds that keep a bad size from asking for gigabytes: one image, and a whole list.
constexpr long long kMaxImagePixels = 16LL << 20;
// 268,435,456 pixels, which is 1 GiB of colour at four bytes a pixel plus 256 MiB of mask. A list
// of 16 by 16 images reaches it at 1,048,576 images.
constexpr long long kMaxListPixels = 256LL << 20;

// Guards the set of live handles, not the contents of a list. It is a local static so that it
// exists by the first call, whatever the order of static initialisation.
std::mutex& registryLock() {
    static std::mutex m;
    return m;
}
// ImageList_Create inserts a handle and ImageList_Destroy erases it; in between, valid() accepts
// it. Read or change the set with registryLock() held.
std::set<HIMAGELIST>& registry() {
    static std::set<HIMAGELIST> s;
    return s;
}

// Compares the pointer value without following it, so a null or already destroyed handle ends in
// ERROR_INVALID_HANDLE instead of a read of freed memory. The lock is gone on return, so the
// answer holds only while nobody destroys the list.
HIMAGELIST valid(HIMAGELIST himl) {
    std::lock_guard<std::mutex> lock(registryLock());
    if (!registry().count(himl)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return himl;
}

bool hasMask(const _IMAGELIST* l) { return (l->flags & ILC_MASK) != 0; }
// 0xFE drops the ILC_MASK bit and keeps the colour depth: ILC_COLOR32 | ILC_MASK is 0x21, and 0x21
// & 0xFE gives 0x20, which is ILC_COLOR32.
bool colour32(const _IMAGELIST* l) { return (l->flags & 0xFE) == ILC_COLOR32; }

// Has to run after a change to the pixels, masks or size, since ImageList_GetImageInfo rebuilds
// the strip only when infoImage is null. Clearing the handles makes a second call do nothing.
void dropInfo(_IMAGELIST* l) {
    if (l->infoImage) DeleteObject(l->infoImage);
    if (l->infoMask) DeleteObject(l->infoMask);
    l->infoImage = l->infoMask = nullptr;
}

// A 32-bit DIB header with the top row first.
BITMAPINFO topDown32(int w, int h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // The negative height is what asks GDI for top-down rows, so that pixel (x, y) sits at y*w + x
    // in the vectors.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The bitmap's pixels, top row first, as 0xAARRGGBB.
bool readBitmap(HBITMAP bitmap, int* w, int* h, std::vector<uint32_t>* out) {
    BITMAP bm = {};
    // A failure here leaves w and h unwritten, so callers must not use them after false.
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    BITMAPINFO info = topDown32(*w, *h);
    out->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBits converts from the bitmap's own depth to the 32-bit layout asked for in info. Fewer
    // rows than requested count as failure below.
    int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(*h), out->data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == *h;
}

// COLORREF keeps red in the low byte, the pixels keep it in the third: RGB(255, 128, 0) is
// 0x000080FF and becomes 0x00FF8000. Comparing or storing a COLORREF without this would swap red
// and blue.
uint32_t fromColorRef(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Cuts a strip into images; `maskOf` tells the background pixels. Returns the first index or -1.
template <class MaskOf>
int addStrip(_IMAGELIST* l, const std::vector<uint32_t>& strip, int w, int h, MaskOf maskOf) {
    // Columns left over at the right are ignored: a strip 70 wide in a list of 16-wide images
    // gives 4 images and drops 6 columns.
    int count = w / l->cx;
    long long pixels = static_cast<long long>(l->cx) * l->cy;
    // Counts the images already held plus the new ones, before anything is appended, so a refusal
    // leaves the list untouched.
    if (count <= 0 || (static_cast<long long>(l->pixels.size()) + count) * pixels > kMaxListPixels) return -1;
    int first = static_cast<int>(l->pixels.size());
    for (int k = 0; k < count; ++k) {
        std::vector<uint32_t> px(static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy), 0);
        std::vector<uint8_t> mask(px.size(), 0);
        // A taller strip is cut at the list's height. A shorter one leaves the lower rows at pixel
        // 0 and mask 0.
        for (int y = 0; y < std::min(h, l->cy); ++y)
            for (int x = 0; x < l->cx; ++x) {
                // `from` steps through the whole strip, `to` through one image. With w = 64, cx =
                // 16, k = 2, x = 3, y = 1, pixel 64 + 35 = 99 of the strip goes to 16 + 3 = 19.
                size_t from = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(k * l->cx + x);
                size_t to = static_cast<size_t>(y) * static_cast<size_t>(l->cx) + static_cast<size_t>(x);
                uint32_t p = strip[from];
                // Other depths lose the top byte here, so a non-zero top byte can be read as alpha
                // when the image is drawn.
                if (!colour32(l)) p &= 0xFFFFFFu;
                // Without ILC_MASK the callback isn't asked at all and the whole image is opaque.
                bool clear = hasMask(l) && maskOf(from, p);
                mask[to] = clear ? 1 : 0;
                px[to] = clear ? 0 : p;
            }
        l->pixels.push_back(std::move(px));
        l->masks.push_back(std::move(mask));
    }
    // A cached strip would lack the images just added.
    dropInfo(l);
    return first;
}

// Adds a colour strip with an optional mask strip. A colour bitmap that can't be read fails the
// call with -1; a mask that can't be read is treated as no mask, and the images come out opaque.
int addImages(_IMAGELIST* l, HBITMAP image, HBITMAP maskBitmap) {
    int w, h;
    std::vector<uint32_t> strip;
    if (!readBitmap(image, &w, &h, &strip)) return -1;
    std::vector<uint32_t> maskPx;
    int mw = 0, mh = 0;
    bool withMask = maskBitmap && readBitmap(maskBitmap, &mw, &mh, &maskPx);
    return addStrip(l, strip, w, h, [&](size_t at, uint32_t) {
        if (!withMask) return false;
        // The mask bitmap may have another width than the colour strip, so the index is turned
        // back into coordinates first: 99 in a strip 64 wide is x = 35, y = 1. Pixels beyond the
        // mask's edges count as image.
        int y = static_cast<int>(at / static_cast<size_t>(w)), x = static_cast<int>(at % static_cast<size_t>(w));
        if (x >= mw || y >= mh) return false;
        return (maskPx[static_cast<size_t>(y) * static_cast<size_t>(mw) + static_cast<size_t>(x)] & 0xFFFFFFu) != 0;
    });
}

uint8_t channel(uint32_t px, int shift) { return static_cast<uint8_t>((px >> shift) & 0xFF); }

// The two weights add up to 256, so the shift by 8 brings the sum back to a byte. Channels 200 and
// 100 with weightB 64 give (200*192 + 100*64) >> 8 = 175. The top byte of the result is 0.
uint32_t mix(uint32_t a, uint32_t b, int weightB) {  // weightB of 256
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        int v = (channel(a, shift) * (256 - weightB) + channel(b, shift) * weightB) >> 8;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// Expects p.himl to have passed valid(), as ImageList_DrawIndirect sees to. A plain opaque image
// goes out with one BitBlt; masks, blending, grey and alpha are worked out pixel by pixel.
bool draw(const IMAGELISTDRAWPARAMS& p) {
    _IMAGELIST* l = p.himl;
    if (p.i < 0 || p.i >= static_cast<int>(l->pixels.size()) || !p.hdcDst) return false;
    int x0 = std::max(0, p.xBitmap), y0 = std::max(0, p.yBitmap);
    int w = p.cx > 0 ? p.cx : l->cx, h = p.cy > 0 ? p.cy : l->cy;
    // The part asked for is cut to what the image has left after the offset: cx = 32, xBitmap = 8
    // and a wanted width of 40 give 24. Nothing left to draw counts as success.
    w = std::min(w, l->cx - x0);
    h = std::min(h, l->cy - y0);
    if (w <= 0 || h <= 0) return true;

    UINT style = p.fStyle;
    // The weight of the foreground colour out of 256; ILD_BLEND50 wins when both flags are set.
    int blend = (style & ILD_BLEND50) ? 128 : (style & ILD_BLEND25) ? 64 : 0;
    bool grey = (p.fState & ILS_SATURATE) != 0;
    const auto& px = l->pixels[static_cast<size_t>(p.i)];
    // One pixel with a non-zero top byte is enough. An image whose top bytes are all zero has no
    // alpha, and taking it as alpha would make it invisible.
    bool alpha = colour32(l) && std::any_of(px.begin(), px.end(), [](uint32_t v) { return (v >> 24) != 0; });
    // An opaque image drawn as it is: one copy from the list's strip of every image, which is
    // kept until the list changes (toolbar and button faces are drawn so at every paint).
    IMAGEINFO strip = {};
    // ImageList_GetImageInfo stands last so that the strip is built only when the other conditions
    // allow the copy. If it can't be built, the pixel path below draws the image.
    if (!hasMask(l) && !(style & ILD_MASK) && !blend && !grey && !alpha && ImageList_GetImageInfo(l, p.i, &strip)) {
        HDC source = CreateCompatibleDC(p.hdcDst);
        if (source) {
            HGDIOBJ before = SelectObject(source, strip.hbmImage);
            BitBlt(p.hdcDst, p.x, p.y, w, h, source, strip.rcImage.left + x0, y0, SRCCOPY);
            // The strip stays with the list, and GDI allows a bitmap in one DC at a time, so it is
            // taken out again for the next use.
            SelectObject(source, before);
            DeleteDC(source);
            return true;
        }
    }

    // The destination's pixels come into a scratch DIB, get the image over them, and go back.
    BITMAPINFO info = topDown32(w, h);
    void* bitsPtr = nullptr;
    HDC mem = CreateCompatibleDC(p.hdcDst);
    HBITMAP scratch = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bitsPtr, nullptr, 0);
    if (!mem || !scratch || !bitsPtr) {
        if (scratch) DeleteObject(scratch);
        if (mem) DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, scratch);
    // Masked pixels in a transparent draw are simply skipped, so the scratch must start as a copy
    // of what is on the destination.
    BitBlt(mem, 0, 0, w, h, p.hdcDst, p.x, p.y, SRCCOPY);
    // GDI may batch its drawing. The copy has to be finished before the bits are read through the
    // pointer.
    GdiFlush();
    auto* bits = static_cast<uint32_t*>(bitsPtr);

    COLORREF bk = p.rgbBk == CLR_DEFAULT ? l->back : p.rgbBk;
    // Transparency needs a mask to go by; either the style or a background of CLR_NONE asks for
    // it.
    bool transparent = hasMask(l) && ((style & ILD_TRANSPARENT) || bk == CLR_NONE);
    COLORREF fg = p.rgbFg == CLR_DEFAULT || p.rgbFg == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : p.rgbFg;
    const auto& mask = l->masks[static_cast<size_t>(p.i)];

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // `at` indexes the stored image and includes the offset; dst indexes the scratch,
            // which holds just the visible part.
            size_t at = static_cast<size_t>(y + y0) * static_cast<size_t>(l->cx) + static_cast<size_t>(x + x0);
            uint32_t& dst = bits[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            bool clear = hasMask(l) && mask[at];
            if (style & ILD_MASK) {
                dst = clear ? 0xFFFFFFu : 0;
                continue;
            }
            if (clear) {
                if (!transparent) dst = fromColorRef(bk);
                continue;
            }
            uint32_t src = px[at] & 0xFFFFFFu;
            if (grey) {
                // The weights 77, 151 and 28 sum to 256, so white stays 255 and black 0. After the
                // lift, black becomes 128 and white 128 + 127 = 255.
                int lum = (channel(src, 16) * 77 + channel(src, 8) * 151 + channel(src, 0) * 28) >> 8;
                // Lifted towards white, as disabled pictures are.
                lum = 128 + lum / 2;
                // The multiplication copies the grey value into the three channels: 0x80 becomes
                // 0x808080.
                src = static_cast<uint32_t>(lum) * 0x010101u;
            }
            if (blend) src = mix(src, fromColorRef(fg), blend);
            int a = alpha ? static_cast<int>(px[at] >> 24) : 255;
            if (alpha && !(p.fState & ILS_ALPHA) && a < 255) {
                // Straight alpha over what is there (the background colour when not transparent).
                uint32_t under = (!transparent && bk != CLR_NONE) ? fromColorRef(bk) : (dst & 0xFFFFFFu);
                // a >> 7 adds 1 from 128 upwards, which stretches 0..255 to the 0..256 that mix()
                // expects: 127 stays 127, 128 becomes 129, 255 becomes 256.
                dst = mix(under, src, a + (a >> 7));
            } else {
                dst = src;
            }
        }
    BitBlt(p.hdcDst, p.x, p.y, w, h, mem, 0, 0, SRCCOPY);
    // A bitmap still selected into a DC can't be deleted, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(scratch);
    DeleteDC(mem);
    return true;
}

// px must hold w*h values. Rows of 32-bit pixels need no padding, so one memcpy fills the bitmap.
// The caller owns the result, which is null on failure.
HBITMAP makeDib(int w, int h, const std::vector<uint32_t>& px) {
    BITMAPINFO info = topDown32(w, h);
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (b && bits) std::memcpy(bits, px.data(), px.size() * sizeof(uint32_t));
    return b;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
    // The product is taken in 64 bits, since two large ints could overflow before the comparison.
    if (cx <= 0 || cy <= 0 || cInitial < 0 || cGrow < 0 || static_cast<long long>(cx) * cy > kMaxImagePixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* l = new _IMAGELIST();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    // cInitial only reserves room, at most for 4096 images; the list still starts with a count of
    // 0.
    l->pixels.reserve(static_cast<size_t>(std::min(cInitial, 4096)));
    std::lock_guard<std::mutex> lock(registryLock());
    registry().insert(l);
    return l;
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
    {
        std::lock_guard<std::mutex> lock(registryLock());
        // Erasing under the lock decides who deletes: of two calls with the same handle one gets 1
        // from erase() and goes on, the other returns FALSE.
        if (!himl || !registry().erase(himl)) return FALSE;
    }
    dropInfo(himl);
    delete himl;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
    return valid(himl) ? static_cast<int>(himl->pixels.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT count) {
    if (!valid(himl)) return FALSE;
    size_t n = static_cast<size_t>(himl->cx) * static_cast<size_t>(himl->cy);
    if (static_cast<long long>(count) * static_cast<long long>(n) > kMaxListPixels) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Growing appends images of zero pixels with a zero mask, to be filled by ImageList_Replace;
    // shrinking drops images from the end. Existing ones keep their index.
    himl->pixels.resize(count, std::vector<uint32_t>(n, 0));
    himl->masks.resize(count, std::vector<uint8_t>(n, 0));
    dropInfo(himl);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
    if (!valid(himl) || !cx || !cy) return FALSE;
    *cx = himl->cx;
    *cy = himl->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy) {
    if (!valid(himl) || cx <= 0 || cy <= 0 || static_cast<long long>(cx) * cy > kMaxImagePixels) return FALSE;
    himl->cx = cx;
    himl->cy = cy;
    // The stored buffers are laid out for the old cx and cy, so the list is emptied even when the
    // size is the same as before.
    himl->pixels.clear();
    himl->masks.clear();
    dropInfo(himl);
    return TRUE;
}

int ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask) {
    if (!valid(himl)) return -1;
    return addImages(himl, image, mask);
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP image, COLORREF maskColor) {
    if (!valid(himl)) return -1;
    int w, h;
    std::vector<uint32_t> strip;
    if (!readBitmap(image, &w, &h, &strip)) return -1;
    uint32_t key = fromColorRef(maskColor);
    // The alpha byte is left out of the comparison, because 32-bit bitmaps may carry one and the
    // key doesn't. In a list without ILC_MASK the key has no effect.
    return addStrip(himl, strip, w, h, [&](size_t, uint32_t p) { return (p & 0xFFFFFFu) == key; });
}

BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask) {
    if (!valid(himl) || i < 0 || i >= static_cast<int>(himl->pixels.size())) return FALSE;
    // Added at the end first, so a bad bitmap leaves the list as it was.
    size_t before = himl->pixels.size();
    if (addImages(himl, image, mask) < 0) return FALSE;
    // `before` is the index of the first image just added; it moves into slot i.
    himl->pixels[static_cast<size_t>(i)] = std::move(himl->pixels[before]);
    himl->masks[static_cast<size_t>(i)] = std::move(himl->masks[before]);
    // A bitmap several images wide appended them all; only the first is used and the rest go here.
    // addStrip has already dropped the cached strip.
    himl->pixels.resize(before);
    himl->masks.resize(before);
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST himl, int i) {
    if (!valid(himl)) return FALSE;
    if (i == -1) {
        himl->pixels.clear();
        himl->masks.clear();
    } else {
        if (i < 0 || i >= static_cast<int>(himl->pixels.size())) return FALSE;
        // Images after i move down by one, so indices kept by the caller change.
        himl->pixels.erase(himl->pixels.begin() + i);
        himl->masks.erase(himl->masks.begin() + i);
    }
    dropInfo(himl);
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF color) {
    if (!valid(himl)) return CLR_NONE;
    COLORREF old = himl->back;
    // The cached strip holds no background colour, so it stays usable.
    himl->back = color;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST himl) { return valid(himl) ? himl->back : CLR_NONE; }

BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* params) {
    // Accepts a structure that ends before fState, as long as the fields up to there are present.
    // The size is tested first, so himl isn't read from a shorter one.
    if (!params || params->cbSize < offsetof(IMAGELISTDRAWPARAMS, fState) || !valid(params->himl)) return FALSE;
    IMAGELISTDRAWPARAMS p = {};
    // Fields the caller's structure doesn't have stay zero, so a short one draws with no state
    // flags; a longer one is cut to the size known here.
    std::memcpy(&p, params, std::min<size_t>(params->cbSize, sizeof p));
    return draw(p);
}

BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
    IMAGELISTDRAWPARAMS p = {};
    p.cbSize = sizeof p;
    p.himl = himl;
    p.i = i;
    p.hdcDst = dc;
    p.x = x;
    p.y = y;
    p.cx = dx;
    p.cy = dy;
    p.rgbBk = bk;
    p.rgbFg = fg;
    p.fStyle = style;
    return ImageList_DrawIndirect(&p);
}

BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC dc, int x, int y, UINT style) {
    // Zero width and height mean the whole image, and CLR_DEFAULT takes the list's background
    // colour and the system highlight colour.
    return ImageList_DrawEx(himl, i, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* info) {
    if (!valid(himl) || !info || i < 0 || i >= static_cast<int>(himl->pixels.size())) return FALSE;
    // Later calls reuse the strip; only the rectangle differs per image. With cx = 16, image 2
    // lies at 32 to 48.
    if (!himl->infoImage) {
        // One strip of every image, and its mask in black (image) and white (background).
        int n = static_cast<int>(himl->pixels.size());
        int w = himl->cx * n;
        std::vector<uint32_t> image(static_cast<size_t>(w) * static_cast<size_t>(himl->cy)), mask(image.size());
        for (int k = 0; k < n; ++k)
            for (int y = 0; y < himl->cy; ++y)
                for (int x = 0; x < himl->cx; ++x) {
                    size_t from = static_cast<size_t>(y) * static_cast<size_t>(himl->cx) + static_cast<size_t>(x);
                    size_t to = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(k * himl->cx + x);
                    image[to] = himl->pixels[static_cast<size_t>(k)][from];
                    mask[to] = himl->masks[static_cast<size_t>(k)][from] ? 0xFFFFFFu : 0;
                }
        himl->infoImage = makeDib(w, himl->cy, image);
        // A list without ILC_MASK reports a null hbmMask.
        if (hasMask(himl)) himl->infoMask = makeDib(w, himl->cy, mask);
    }
    info->hbmImage = himl->infoImage;
    info->hbmMask = himl->infoMask;
    info->rcImage = {i * himl->cx, 0, (i + 1) * himl->cx, himl->cy};
    return info->hbmImage != nullptr;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST himl) {
    if (!valid(himl)) return nullptr;
    // The size has already been held to the same limit in the source list. The cached bitmaps
    // aren't copied, since a list deletes its own.
    HIMAGELIST copy = ImageList_Create(himl->cx, himl->cy, himl->flags, 0, 0);
    copy->back = himl->back;
    copy->pixels = himl->pixels;
    copy->masks = himl->masks;
    return copy;
}

// Turns the icon into a colour and a mask bitmap, then goes the same way as a bitmap: -1 appends,
// an existing index is replaced. Returns the index used, or -1.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON icon) {
    if (!valid(himl) || !icon || i < -1 || i >= static_cast<int>(himl->pixels.size())) return -1;
    // Drawn at the list's size onto a colour picture and a mask picture.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    HBITMAP image = CreateCompatibleBitmap(screen, himl->cx, himl->cy);
    HBITMAP mask = CreateCompatibleBitmap(screen, himl->cx, himl->cy);
    ReleaseDC(nullptr, screen);
    RECT all = {0, 0, himl->cx, himl->cy};
    HGDIOBJ old = SelectObject(mem, image);
    FillRect(mem, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const BOOL drawn = DrawIconEx(mem, 0, 0, icon, himl->cx, himl->cy, 0, nullptr, DI_IMAGE);
    // The icon's own mask, scaled: where it is set the background shows.
    SelectObject(mem, mask);
    RECT clear = all;
    // Black means image, so an icon without a readable mask comes out fully opaque.
    FillRect(mem, &clear, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ICONINFO info = {};
    if (GetIconInfo(icon, &info)) {
        BITMAP bm = {};
        if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm)) {
            HDC from = CreateCompatibleDC(mem);
            HGDIOBJ was = SelectObject(from, info.hbmMask);
            StretchBlt(mem, 0, 0, himl->cx, himl->cy, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
            SelectObject(from, was);
            DeleteDC(from);
        }
        // GetIconInfo hands out copies that belong to the caller.
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    // GetDIBits needs bitmaps that aren't selected into a DC, so this comes before the images are
    // added.
    SelectObject(mem, old);
    DeleteDC(mem);
    int at = -1;
    if (!drawn) {
        // Not an icon (the drawing said why): nothing is added.
    } else if (i == -1) at = addImages(himl, image, mask);
    else if (ImageList_Replace(himl, i, image, mask)) at = i;
    DeleteObject(image);
    DeleteObject(mask);
    return at;
}

namespace {

// The single drag of the process. `under` has the size of `image`, so the picture must be hidden
// before `image` is swapped or destroyed. `plain` is null until a cursor picture is merged in.
struct DragState {
    HIMAGELIST image = nullptr;  // a one-picture copy, with the cursor picture when one is set
    POINT hot = {};
    HIMAGELIST plain = nullptr;  // the picture without the cursor, once a cursor is set
    POINT plainHot = {};
    HWND lock = nullptr;
    POINT at = {};
    bool shown = false;
    HBITMAP under = nullptr;  // what the picture covers while shown
    POINT underAt = {};
};
DragState& dragState() {
    static DragState d;
    return d;
}

void dragHide() {
    DragState& d = dragState();
    if (!d.shown) return;
    d.shown = false;
    if (!d.under) return;
    // The window may be gone by now; then there is nothing to restore, but the saved bitmap is
    // still freed.
    if (IsWindow(d.lock)) {
        HDC dc = GetWindowDC(d.lock);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, d.under);
        BitBlt(dc, d.underAt.x, d.underAt.y, d.image->cx, d.image->cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        ReleaseDC(d.lock, dc);
    }
    DeleteObject(d.under);
    d.under = nullptr;
}

void dragShow() {
    DragState& d = dragState();
    // Showing twice would save the drag picture itself as the background. A null lock window also
    // ends here, so nothing appears before ImageList_DragEnter.
    if (d.shown || !d.image || !IsWindow(d.lock)) return;
    d.shown = true;
    // The hot spot lies at the pointer: at (100, 80) with hot spot (5, 7) the corner is (95, 73),
    // measured in the window DC from the window's outer corner.
    d.underAt = {d.at.x - d.hot.x, d.at.y - d.hot.y};
    HDC dc = GetWindowDC(d.lock);
    HDC mem = CreateCompatibleDC(dc);
    d.under = CreateCompatibleBitmap(dc, d.image->cx, d.image->cy);
    HGDIOBJ old = SelectObject(mem, d.under);
    BitBlt(mem, 0, 0, d.image->cx, d.image->cy, dc, d.underAt.x, d.underAt.y, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    ImageList_Draw(d.image, 0, dc, d.underAt.x, d.underAt.y, ILD_TRANSPARENT);
    ReleaseDC(d.lock, dc);
}

}  // namespace

BOOL ImageList_BeginDrag(HIMAGELIST himl, int i, int dxHotspot, int dyHotspot) {
    if (!valid(himl) || i < 0 || i >= static_cast<int>(himl->pixels.size())) return FALSE;
    // Done after the checks, so a bad index leaves a running drag alone.
    ImageList_EndDrag();
    DragState& d = dragState();
    d.image = ImageList_Create(himl->cx, himl->cy, himl->flags, 1, 0);
    if (!d.image) return FALSE;
    // The picture is copied, so the source list may change or go away during the drag.
    d.image->pixels.push_back(himl->pixels[static_cast<size_t>(i)]);
    d.image->masks.push_back(himl->masks[static_cast<size_t>(i)]);
    d.image->back = himl->back;
    d.hot = {dxHotspot, dyHotspot};
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    DragState& d = dragState();
    if (!d.image) return FALSE;
    // The old window gets its pixels back while d.lock still names it.
    dragHide();
    d.lock = lock ? lock : GetDesktopWindow();
    d.at = {x, y};
    dragShow();
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    DragState& d = dragState();
    if (!d.image) return FALSE;
    bool shown = d.shown;
    dragHide();
    d.at = {x, y};
    // A drag hidden through ImageList_DragShowNolock stays hidden; only its position moves.
    if (shown) dragShow();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    DragState& d = dragState();
    if (!d.image) return FALSE;
    if (show) dragShow();
    else dragHide();
    return TRUE;
}

BOOL ImageList_DragLeave(HWND lock) {
    DragState& d = dragState();
    if (!d.image) return FALSE;
    (void)lock;
    dragHide();
    // Picture and position survive, so a later ImageList_DragEnter can go on with the same drag.
    d.lock = nullptr;
    return TRUE;
}

void ImageList_EndDrag() {
    DragState& d = dragState();
    // Must come before the lists are destroyed, since hiding reads the size of d.image.
    dragHide();
    if (d.image) ImageList_Destroy(d.image);
    if (d.plain) ImageList_Destroy(d.plain);
    d = DragState{};
}

BOOL ImageList_SetDragCursorImage(HIMAGELIST himlDrag, int iDrag, int dxHotspot, int dyHotspot) {
    DragState& d = dragState();
    if (!d.image || !valid(himlDrag) || iDrag < 0 || iDrag >= static_cast<int>(himlDrag->pixels.size())) return FALSE;
    // Starts from the picture without a cursor, so a second cursor replaces the first instead of
    // piling up.
    const _IMAGELIST* base = d.plain ? d.plain : d.image;
    POINT baseHot = d.plain ? d.plainHot : d.hot;
    // The cursor's hot spot goes onto the picture's; the new picture holds both.
    int ox = baseHot.x - dxHotspot, oy = baseHot.y - dyHotspot;
    // Picture 32 by 32 with hot spot (4, 4), cursor 32 by 32 with (10, 2): ox = -6, oy = 2, left =
    // -6, top = 0, so the result is 38 by 34, the cursor lies at (0, 2) and the new hot spot is
    // (10, 4).
    int left = std::min(0, ox), top = std::min(0, oy);
    int w = std::max(base->cx, ox + himlDrag->cx) - left, h = std::max(base->cy, oy + himlDrag->cy) - top;
    if (static_cast<long long>(w) * h > kMaxImagePixels) return FALSE;
    HIMAGELIST merged = ImageList_Create(w, h, ILC_COLOR24 | ILC_MASK, 1, 0);
    if (!merged) return FALSE;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint32_t> px(n, 0);
    // Starts fully transparent; lay() clears the mask where a source has a visible pixel.
    std::vector<uint8_t> mask(n, 1);
    auto lay = [&](const _IMAGELIST* from, size_t index, int atX, int atY) {
        const auto& p = from->pixels[index];
        const auto& m = from->masks[index];
        for (int y = 0; y < from->cy; ++y)
            for (int x = 0; x < from->cx; ++x) {
                size_t src = static_cast<size_t>(y) * static_cast<size_t>(from->cx) + static_cast<size_t>(x);
                if (hasMask(from) && m[src]) continue;
                size_t dst = static_cast<size_t>(y + atY) * static_cast<size_t>(w) + static_cast<size_t>(x + atX);
                px[dst] = p[src] & 0xFFFFFFu;
                mask[dst] = 0;
            }
    };
    // The picture goes first and the cursor over it, since the later layer overwrites.
    lay(base, 0, -left, -top);
    lay(himlDrag, static_cast<size_t>(iDrag), ox - left, oy - top);
    merged->pixels.push_back(std::move(px));
    merged->masks.push_back(std::move(mask));
    bool shown = d.shown;
    dragHide();
    // With `plain` set, d.image is an earlier merge and can go. Otherwise d.image is the bare
    // picture and is kept for the next cursor.
    if (d.plain) {
        ImageList_Destroy(d.image);
    } else {
        d.plain = d.image;
        d.plainHot = d.hot;
    }
    d.image = merged;
    d.hot = {baseHot.x - left, baseHot.y - top};
    if (shown) dragShow();
    return TRUE;
}

HIMAGELIST ImageList_GetDragImage(POINT* pt, POINT* hotspot) {
    DragState& d = dragState();
    if (pt) *pt = d.at;
    if (hotspot) *hotspot = d.hot;
    // The list stays owned by the drag and is destroyed by ImageList_EndDrag; null when no drag
    // runs.
    return d.image;
}
