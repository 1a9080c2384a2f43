// Bitmaps, icons and cursors from resources. Every length is checked against the resource's
// size before a byte is read. An icon or cursor is a premultiplied 32-bit DIB section (drawn with
// AlphaBlend) and a 1-bit mask, with a hot spot for cursors.
#include "platform/user/ResourceImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef ERROR_INVALID_CURSOR_HANDLE
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#endif

namespace {

// A group resource lists the sizes available and names each image by number; the image itself is a
// separate resource of the plain type.
#define TALVO_RT_CURSOR MAKEINTRESOURCEW(1)
#define TALVO_RT_ICON MAKEINTRESOURCEW(3)
#define TALVO_RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define TALVO_RT_GROUP_ICON MAKEINTRESOURCEW(14)

// Reads little-endian bytes one at a time, so p needs no alignment. The top byte is widened first
// because shifting it as an int could reach the sign bit. The bytes 01 02 00 00 give 513.
DWORD u32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
WORD u16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// A view that owns nothing: the module or the file buffer behind it must outlive it.
struct Bytes {
    const BYTE* p = nullptr;
    size_t size = 0;
};

// The bytes of a resource, or nothing with the lookup's error.
bool find(HINSTANCE module, LPCWSTR name, LPCWSTR type, Bytes* out) {
    HRSRC res = FindResourceW(module, name, type);
    if (!res) return false;
    out->size = SizeofResource(module, res);
    out->p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    // An empty resource counts as damaged, so callers get at least one byte on success.
    if (!out->p || out->size == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// A packed DIB (header, colour table, pixels) checked against its length; `heightDivisor` is 2
// for icon images, whose header counts the mask's rows too.
struct Dib {
    std::vector<BYTE> info;  // header and colour table, aligned for BITMAPINFO
    // Points into the bytes given to parseDib, not into 'info', so a Dib is usable only while
    // those bytes live.
    const BYTE* bits = nullptr;
    int width = 0, height = 0;  // height of the colour image, negative when top-down
    int bpp = 0;
    size_t stride = 0;
};

bool parseDib(const Bytes& b, int heightDivisor, Dib* d) {
    if (b.size < sizeof(BITMAPINFOHEADER)) return false;
    DWORD headerSize = u32(b.p);
    // Longer headers are accepted; only their first 40 bytes are kept, and the colour table is
    // looked for after the full length.
    if (headerSize < 40 || headerSize > b.size) return false;
    int32_t w = static_cast<int32_t>(u32(b.p + 4)), h = static_cast<int32_t>(u32(b.p + 8));
    WORD planes = u16(b.p + 12), bpp = u16(b.p + 14);
    DWORD compression = u32(b.p + 16), used = u32(b.p + 32);
    // These limits also keep the later arithmetic in range: at most 16384 x 4 bytes a row times
    // 16384 rows is 1 GiB, and negating h cannot overflow.
    if (planes != 1 || w <= 0 || w > 16384 || h == 0 || h < -16384 || h > 16384) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
    // A count of 0, or one that is not below the maximum, means a full table. At 8 bits a pixel,
    // 16 used colours take 64 bytes, while 0 means 256 colours and 1024 bytes.
    size_t colours = bpp <= 8 ? (used && used < (1u << bpp) ? used : (1u << bpp)) : 0;
    size_t table = compression == BI_BITFIELDS ? 12 : colours * 4;
    // An icon header that says 64 gives 32 colour rows with a divisor of 2. A height of 1 would
    // give none and is refused.
    size_t rows = static_cast<size_t>(h < 0 ? -h : h) / static_cast<size_t>(heightDivisor);
    if (rows == 0) return false;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to 32 bytes.
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    size_t start = headerSize + table;
    // 'start' is compared first, so the subtraction cannot wrap below zero.
    if (start > b.size || stride * rows > b.size - start) return false;
    // At least one table entry is reserved, so the buffer holds a whole BITMAPINFO even for images
    // without a table.
    d->info.assign(sizeof(BITMAPINFOHEADER) + std::max<size_t>(table, 4), 0);
    std::memcpy(d->info.data(), b.p, sizeof(BITMAPINFOHEADER));
    std::memcpy(d->info.data() + sizeof(BITMAPINFOHEADER), b.p + headerSize, table);
    auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(d->info.data());
    // The table now follows a 40-byte header directly, so the size must say 40 even if the source
    // header was longer.
    hd->biSize = sizeof(BITMAPINFOHEADER);
    hd->biHeight = h < 0 ? -static_cast<LONG>(rows) : static_cast<LONG>(rows);
    hd->biSizeImage = 0;
    d->bits = b.p + start;
    d->width = w;
    d->height = hd->biHeight;
    d->bpp = bpp;
    d->stride = stride;
    return true;
}

// A 32-bit DIB section of the same size and row order; `pixels` receives its bits.
HBITMAP dibSection(int width, int height, uint32_t** pixels) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<uint32_t*>(bits);
    return b;
}

// Both kinds of result have 32 bits a pixel. SetDIBits does the conversion from the source depth
// and its colour table. The caller owns the bitmap.
HBITMAP bitmapFromDib(const Dib& d, UINT flags) {
    int rows = d.height < 0 ? -d.height : d.height;
    HBITMAP out;
    uint32_t* px = nullptr;
    if (flags & LR_CREATEDIBSECTION) {
        out = dibSection(d.width, d.height, &px);
    } else {
        out = CreateBitmap(d.width, rows, 1, 32, nullptr);
    }
    if (!out) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    int set = SetDIBits(dc, out, 0, static_cast<UINT>(rows), d.bits, reinterpret_cast<const BITMAPINFO*>(d.info.data()),
                        DIB_RGB_COLORS);
    // SetDIBits returns the number of rows it set; anything short of all of them is treated as
    // damaged data.
    if (set != rows) {
        DeleteDC(dc);
        DeleteObject(out);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (flags & (LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT)) {
        // Selected only now, because SetDIBits requires that the bitmap is not selected into a
        // device context.
        HGDIOBJ old = SelectObject(dc, out);
        // The first pixel of the picture (its top-left) names the transparent colour.
        COLORREF first = GetPixel(dc, 0, 0);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < d.width; ++x) {
                COLORREF c = GetPixel(dc, x, y), to = c;
                // The transparent colour wins over the 3D greys: with both flags and a first pixel
                // of RGB(192, 192, 192), that grey becomes COLOR_WINDOW rather than COLOR_3DFACE.
                if (flags & LR_LOADTRANSPARENT && c == first) to = GetSysColor(COLOR_WINDOW);
                else if (flags & LR_LOADMAP3DCOLORS) {
                    if (c == RGB(128, 128, 128)) to = GetSysColor(COLOR_3DSHADOW);
                    else if (c == RGB(192, 192, 192)) to = GetSysColor(COLOR_3DFACE);
                    else if (c == RGB(223, 223, 223)) to = GetSysColor(COLOR_3DLIGHT);
                }
                if (to != c) SetPixel(dc, x, y, to);
            }
        }
        // Deselected before it is returned, so that the caller can select it into a context of its
        // own.
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    return out;
}

HBITMAP loadBitmap(HINSTANCE module, LPCWSTR name, UINT flags) {
    // Declared at function level because b, and later d.bits, point into it until bitmapFromDib
    // has copied the pixels.
    std::vector<BYTE> file;
    Bytes b;
    if (flags & LR_LOADFROMFILE) {
        if (!name || IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::string text;
        // Files over 256 MiB are not read; like any other read failure this is reported as file
        // not found.
        if (TalvoReadRegularFile(TalvoNativePath(name), text, size_t(256) << 20) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        file.assign(text.begin(), text.end());
        // BITMAPFILEHEADER: "BM", size, two reserved words, offset of the pixels.
        if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // Past the 14-byte file header the data has the layout of a bitmap resource, so both go
        // through the same parser.
        b = {file.data() + 14, file.size() - 14};
    } else if (!find(module, name, RT_BITMAP, &b)) {
        return nullptr;
    }
    Dib d;
    if (!parseDib(b, 1, &d)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return bitmapFromDib(d, flags);
}

// Copying a record copies the bitmap handles, not the bitmaps, and it has no destructor: destroy()
// deletes them explicitly.
struct IconRecord {
    HBITMAP color = nullptr;  // premultiplied B, G, R, A
    HBITMAP mask = nullptr;
    int width = 0, height = 0;
    POINT hot = {};
    bool icon = true;
    bool shared = false;
};

// 'all' owns the records. 'shared' only maps a module, name, kind and width to a handle in 'all';
// those handles stay valid because destroy() leaves shared records alone. 'lock' guards both maps.
struct IconStore {
    std::mutex lock;
    std::map<HICON, std::unique_ptr<IconRecord>> all;
    std::map<std::tuple<HINSTANCE, std::u16string, UINT, int>, HICON> shared;
};

IconStore& icons() {
    // Allocated once and never deleted, so handles can still be looked up while static objects are
    // being destroyed at exit.
    static IconStore* s = new IconStore;
    return *s;
}

HICON keep(std::unique_ptr<IconRecord> r) {
    // The handle is the record's own address, taken before the move. Moving the unique_ptr does
    // not move the record, so the address stays right and is unique while the record is in the
    // map.
    HICON h = reinterpret_cast<HICON>(r.get());
    std::lock_guard<std::mutex> guard(icons().lock);
    icons().all[h] = std::move(r);
    return h;
}

// An icon or cursor image: the header (of twice the height), the colour rows, then the AND mask.
std::unique_ptr<IconRecord> iconFromImage(const Bytes& b, bool icon) {
    Bytes image = b;
    POINT hot = {};
    // A cursor image starts with its hot spot as two 16-bit words, and the DIB header comes after
    // them.
    if (!icon) {
        if (b.size < 4) return nullptr;
        hot = {u16(b.p), u16(b.p + 2)};
        image = {b.p + 4, b.size - 4};
    }
    Dib d;
    // Top-down images are refused, as the code below takes both the colour rows and the mask rows
    // to be bottom-up.
    if (!parseDib(image, 2, &d) || d.height <= 0) return nullptr;
    if (d.bpp != 32 || u32(image.p + 16) != BI_RGB) return nullptr;  // only our own 32-bit images
    int w = d.width, h = d.height;
    size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const BYTE* mask = d.bits + d.stride * static_cast<size_t>(h);
    // parseDib checked only the colour rows, so the mask behind them needs its own length check
    // before it is read.
    if (static_cast<size_t>(image.p + image.size - mask) < maskStride * static_cast<size_t>(h)) return nullptr;
    auto r = std::make_unique<IconRecord>();
    uint32_t* px = nullptr;
    r->color = dibSection(w, h, &px);
    if (!r->color) return nullptr;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const BYTE* s = d.bits + d.stride * static_cast<size_t>(y) + 4 * static_cast<size_t>(x);
            // The leftmost pixel is the highest bit of its byte: x = 10 is bit 0x20 of byte 1. A
            // set bit means the screen shows through, so it forces alpha to 0 whatever the image
            // says.
            bool clear = mask[maskStride * static_cast<size_t>(y) + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8));
            uint32_t a = clear ? 0 : s[3];
            // AlphaBlend wants colours already multiplied by alpha: 200 at alpha 128 becomes 200 *
            // 128 / 255 = 100.
            uint32_t bl = s[0] * a / 255, g = s[1] * a / 255, rd = s[2] * a / 255;
            // Source and section are both bottom-up and 4 bytes a pixel, so row y goes to row y
            // without a flip.
            px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = a << 24 | rd << 16 | g << 8 | bl;
        }
    }
    r->mask = CreateBitmap(w, h, 1, 1, nullptr);
    if (r->mask) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, r->mask);
        // SetPixel counts rows from the top while the mask data starts at the bottom, hence h - 1
        // - y.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (mask[maskStride * static_cast<size_t>(y) + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8)))
                    SetPixel(dc, x, h - 1 - y, RGB(255, 255, 255));
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    r->width = w;
    r->height = h;
    r->hot = hot;
    r->icon = icon;
    return r;
}

// Picks the group's image nearest the wanted size and builds it.
HICON loadGroup(HINSTANCE module, LPCWSTR name, bool icon, int cx, int cy, bool shared) {
    if (!module && icon && IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // system icons are not drawn here
        return nullptr;
    }
    std::u16string key = IS_INTRESOURCE(name) ? u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<uintptr_t>(name)))
                                              : std::u16string(name);
    int wanted = cx > 0 ? cx : GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
    if (wanted <= 0) wanted = 32;
    // The wanted width is part of the key, so the same icon asked for at 16 and at 32 gives two
    // handles. The kind is in it too, since an icon group and a cursor group may have the same
    // name.
    auto sharedKey = std::make_tuple(module, key, icon ? 1u : 2u, wanted);
    // The lock is held only for the lookup: keep() takes it again below, and std::mutex cannot be
    // locked twice by one thread.
    if (shared) {
        std::lock_guard<std::mutex> guard(icons().lock);
        auto found = icons().shared.find(sharedKey);
        if (found != icons().shared.end()) return found->second;
    }
    Bytes group;
    if (!find(module, name, icon ? TALVO_RT_GROUP_ICON : TALVO_RT_GROUP_CURSOR, &group)) return nullptr;
    // The second word of a group header gives its kind, 1 for icons and 2 for cursors, and must
    // agree with what was asked for.
    if (group.size < 6 || u16(group.p + 2) != (icon ? 1 : 2)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    size_t count = u16(group.p + 4);
    // Six bytes of header and 14 for each entry: three images need 48 bytes.
    if (count == 0 || group.size < 6 + 14 * count) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    WORD best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = group.p + 6 + 14 * i;
        // Icon entries store the width in one byte, where 0 stands for 256; cursor entries use a
        // 16-bit word.
        int width = icon ? (e[0] ? e[0] : 256) : u16(e);
        int distance = std::abs(width - wanted);
        // The strict comparison lets the first entry win a tie: for a wanted 32, widths of 16 and
        // 48 are equally far and the one listed first is taken.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = u16(e + 12);
        }
    }
    (void)cy;  // the images are square
    Bytes image;
    if (!find(module, MAKEINTRESOURCEW(best), icon ? TALVO_RT_ICON : TALVO_RT_CURSOR, &image)) return nullptr;
    std::unique_ptr<IconRecord> r = iconFromImage(image, icon);
    if (!r) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Set before keep() puts the record in the store, so destroy() never finds it there unmarked.
    r->shared = shared;
    HICON h = keep(std::move(r));
    if (shared) {
        std::lock_guard<std::mutex> guard(icons().lock);
        icons().shared[sharedKey] = h;
    }
    return h;
}

// The pictures of the two system cursors that programs draw themselves (a drag's pointer): the
// arrow, hot at its tip, and the no-entry sign, hot at its centre. Others have no picture.
std::unique_ptr<IconRecord> systemCursor(uintptr_t id) {
    if (id != 32512 && id != 32648) return nullptr;
    const int n = 32;
    auto r = std::make_unique<IconRecord>();
    uint32_t* px = nullptr;
    r->color = dibSection(n, n, &px);
    r->mask = CreateBitmap(n, n, 1, 1, nullptr);
    // Both bitmaps are needed, so whichever one was made is deleted when the other fails.
    if (!r->color || !r->mask) {
        if (r->color) DeleteObject(r->color);
        if (r->mask) DeleteObject(r->mask);
        return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, r->mask);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t c = 0;  // clear
            if (id == 32512) {
                // A 12 x 19 arrow: black outline, white inside, a tail below its head.
                bool head = y <= 12 && x <= y;
                // The tail is four pixels wide and moves right by one every three rows: x runs
                // from 4 to 7 at y = 13 and from 5 to 8 at y = 16.
                bool tail = y > 12 && y <= 18 && x >= 4 + (y - 13) / 3 && x <= 7 + (y - 13) / 3 && x <= 11;
                if (head) c = (x == 0 || x == y || y == 12) ? 0xFF000000u : 0xFFFFFFFFu;
                if (tail) c = (x == 4 + (y - 13) / 3 || x == 7 + (y - 13) / 3 || y == 18) ? 0xFF000000u : 0xFFFFFFFFu;
            } else {
                // A red ring with a bar from top left to bottom right, on white.
                int dx = x - 15, dy = y - 15, d2 = dx * dx + dy * dy;
                // Squared distances avoid a root: 121 is a radius of 11 and 64 one of 8, so the
                // ring lies between them and the bar is drawn only inside it.
                if (d2 <= 121) c = 0xFFFFFFFFu;
                if ((d2 <= 121 && d2 >= 64) || (d2 < 64 && std::abs(dx - dy) <= 2)) c = 0xFFC00000u;
            }
            px[static_cast<size_t>(n - 1 - y) * n + static_cast<size_t>(x)] = c;  // rows bottom up
            // The mask is white where the picture is clear, as in iconFromImage. SetPixel counts
            // from the top, so y is not flipped here.
            if (!c) SetPixel(dc, x, y, RGB(255, 255, 255));
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    r->width = r->height = n;
    r->hot = id == 32512 ? POINT{0, 0} : POINT{15, 15};
    r->icon = false;
    // Keeps destroy() from deleting a picture that every user of this cursor handle shares.
    r->shared = true;
    return r;
}

// Looks in the store first, then draws a system cursor on first use and keeps it under its fixed
// handle. The low 16 bits are the cursor's id: 0x7F007F00 is 32512, the arrow. It may insert into
// the map, which is why the lock is needed even for a lookup. The pointer belongs to the store.
IconRecord* record(HICON h) {  // icons().lock held
    auto found = icons().all.find(h);
    if (found != icons().all.end()) return found->second.get();
    auto v = reinterpret_cast<uintptr_t>(h);
    if (v < 0x7F000000u || v >= 0x7F010000u) return nullptr;
    std::unique_ptr<IconRecord> drawn = systemCursor(v - 0x7F000000u);
    if (!drawn) return nullptr;
    IconRecord* kept = drawn.get();
    icons().all[h] = std::move(drawn);
    return kept;
}

BOOL destroy(HICON h) {
    std::unique_ptr<IconRecord> gone;
    {
        std::lock_guard<std::mutex> guard(icons().lock);
        auto found = icons().all.find(h);
        if (found == icons().all.end()) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        // Destroying a shared handle succeeds without doing anything, because others may have been
        // given the same one.
        if (found->second->shared) return TRUE;
        // The record leaves the map under the lock and its bitmaps are deleted after it is
        // released. A second call with the same handle finds nothing and fails.
        gone = std::move(found->second);
        icons().all.erase(found);
    }
    DeleteObject(gone->color);
    if (gone->mask) DeleteObject(gone->mask);
    return TRUE;
}

HBITMAP copyBitmap(HBITMAP from, int w, int h, bool mono) {
    HBITMAP to;
    if (mono) {
        to = CreateBitmap(w, h, 1, 1, nullptr);
    } else {
        uint32_t* px;
        to = dibSection(w, h, &px);
    }
    // Without a source, the new bitmap is returned with nothing copied into it.
    if (!to || !from) return to;
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, from), ob = SelectObject(b, to);
    // SRCCOPY between two 32-bit bitmaps carries the alpha byte over too, so a colour copy stays
    // premultiplied.
    BitBlt(b, 0, 0, w, h, a, 0, 0, SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    return to;
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) { return loadBitmap(instance, name, 0); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    switch (type) {
    case IMAGE_BITMAP: return reinterpret_cast<HANDLE>(loadBitmap(instance, name, flags));
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        if (flags & LR_LOADFROMFILE) {
            SetLastError(ERROR_NOT_SUPPORTED);  // icon and cursor files are not read, only resources
            return nullptr;
        }
        // System cursors do not come from a module's resources, so they go to LoadCursorW, and the
        // size and flags are not used.
        if (!instance && type == IMAGE_CURSOR) return reinterpret_cast<HANDLE>(LoadCursorW(nullptr, name));
        return reinterpret_cast<HANDLE>(loadGroup(instance, name, type == IMAGE_ICON, cx, cy, (flags & LR_SHARED) != 0));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

// A size of 0 makes loadGroup take the system's icon width. The result is shared, so repeated
// calls return the same handle.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) { return loadGroup(instance, name, true, 0, 0, true); }

HCURSOR ResourceLoadCursor(HINSTANCE instance, LPCWSTR name) {
    return reinterpret_cast<HCURSOR>(loadGroup(instance, name, false, 0, 0, true));
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    IconRecord copy;
    {
        std::lock_guard<std::mutex> guard(icons().lock);
        IconRecord* r = record(icon);
        if (!r) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        copy = *r;
    }
    info->fIcon = copy.icon;
    // An icon's hot spot is its centre, (16, 16) for a 32 x 32 one; only a cursor has a stored
    // one.
    info->xHotspot = copy.icon ? static_cast<DWORD>(copy.width / 2) : static_cast<DWORD>(copy.hot.x);
    info->yHotspot = copy.icon ? static_cast<DWORD>(copy.height / 2) : static_cast<DWORD>(copy.hot.y);
    // Both bitmaps are new copies that the caller must delete; the ones in the store are not
    // handed out.
    info->hbmColor = copyBitmap(copy.color, copy.width, copy.height, false);
    info->hbmMask = copyBitmap(copy.mask, copy.width, copy.height, true);
    return TRUE;
}

BOOL DestroyIcon(HICON icon) { return destroy(icon); }
BOOL DestroyCursor(HCURSOR cursor) {
    // Checked before destroy() because a system cursor not yet drawn has no record, and destroying
    // it would fail there.
    if (reinterpret_cast<uintptr_t>(cursor) >= 0x7F000000u && reinterpret_cast<uintptr_t>(cursor) < 0x7F010000u)
        return TRUE;  // system cursors are shared
    return destroy(reinterpret_cast<HICON>(cursor));
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flickerFree, UINT flags) {
    HBITMAP color;
    int w, h;
    {
        std::lock_guard<std::mutex> guard(icons().lock);
        IconRecord* r = record(icon);
        if (!r) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        color = r->color;
        w = r->width;
        h = r->height;
    }
    // A size of 0 or less means the picture's own size, not the system's icon size.
    if (cx <= 0) cx = w;
    if (cy <= 0) cy = h;
    if (flickerFree) {
        RECT rc = {x, y, x + cx, y + cy};
        FillRect(dc, &rc, flickerFree);
    }
    // Without DI_IMAGE no picture is drawn, though the background has already been filled if a
    // brush was given.
    if (!(flags & DI_IMAGE)) return TRUE;
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, color);
    // AC_SRC_ALPHA uses each pixel's alpha and expects premultiplied colours, as iconFromImage
    // stores them. The 255 adds no further fading.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok = AlphaBlend(dc, x, y, cx, cy, src, 0, 0, w, h, blend);
    SelectObject(src, old);
    DeleteDC(src);
    return ok;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
