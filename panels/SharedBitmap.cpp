/*
 * Keeps panel pictures as counted images that several handles can point to, reads and writes them
 * in BMP form, and paints them through GDI. Load checks the header, stores the packed bytes, has
 * Decode turn them into 32-bit pixels and then looks for an equal image to share. Painting and
 * PixelAt use the decoded pixels, while Save and the comparison use the packed bytes. The counts
 * and the set of live images are changed without a lock, so handles are meant for one thread.
 */
#include "panels/SharedBitmap.h"

#include <climits>
#include <cstring>
#include <new>
#include <set>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/File.h"

// Shared by refCount handles and deleted by the last Release. Load fills dib and rgb together;
// height is positive even where the header kept in dib holds a negative one for top-down rows.
struct CSharedBitmap::CImp {
    int refCount = 1;
    std::vector<BYTE> dib;  // packed: 40-byte header, colour table, bits; empty when the image is
    int width = 0, height = 0;
    DWORD identity = 0;
    int colours = 0;   // colour-table entries
    int bitsAt = 0;    // offset of the bits in dib
    std::vector<DWORD> rgb;  // decoded, top row first
};

namespace {

std::set<CSharedBitmap::CImp*> g_images;
DWORD g_nextIdentity = 1;

CSharedBitmap::CImp* NewImage() {
    auto* imp = new CSharedBitmap::CImp;
    imp->identity = g_nextIdentity++;
    if (g_nextIdentity == 0) g_nextIdentity = 1;
    g_images.insert(imp);
    return imp;
}

void Release(CSharedBitmap::CImp* imp) {
    if (--imp->refCount > 0) return;
    g_images.erase(imp);
    delete imp;
}

// Read byte by byte in little-endian order, so p needs no alignment. The top byte is widened to
// DWORD first because an int of 128 or more shifted by 24 would run into its sign bit.
DWORD U32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
int32_t I32(const BYTE* p) { return static_cast<int32_t>(U32(p)); }
WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
void Put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// BMP rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes instead of 15.
size_t RowBytes(int bits, int width) { return ((static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32) * 4; }

}  // namespace

CSharedBitmap::CSharedBitmap() : m_imp(NewImage()) {}
CSharedBitmap::CSharedBitmap(const CSharedBitmap& other) : m_imp(other.m_imp) { ++m_imp->refCount; }
CSharedBitmap& CSharedBitmap::operator=(const CSharedBitmap& other) {
    if (other.m_imp != m_imp) {
        // The new image is counted before the old one is let go; a handle already on the same
        // image needs no change in its count.
        ++other.m_imp->refCount;
        Release(m_imp);
        m_imp = other.m_imp;
    }
    return *this;
}
CSharedBitmap::~CSharedBitmap() { Release(m_imp); }

void CSharedBitmap::Reset() {
    Release(m_imp);
    m_imp = NewImage();
}

BOOL CSharedBitmap::IsEmpty() const { return m_imp->dib.empty(); }
int CSharedBitmap::GetWidth() const { return m_imp->width; }
int CSharedBitmap::GetHeight() const { return m_imp->height; }
DWORD CSharedBitmap::GetIdentity() const { return m_imp->identity; }
int CSharedBitmap::GetShareCount() const { return m_imp->refCount; }

// end is an absolute file position, not a length, and reading begins at the current position. On
// success the file stands just after the bits, or after the two zero bytes of an empty picture.
BOOL CSharedBitmap::Load(CFile* file, ULONGLONG end) {
    // A new image comes first because the code below writes into m_imp directly, and handles that
    // shared the old picture must not see that.
    Reset();
    const ULONGLONG start = file->GetPosition();
    if (!end) end = file->GetLength();
    if (start > end) return FALSE;
    const ULONGLONG avail = end - start;
    BYTE head[14 + 40];
    if (avail < 2 || file->Read(head, 2) != 2) return FALSE;
    if (head[0] == 0 && head[1] == 0) {
        ShareIdentical();
        return TRUE;
    }
    if (avail < sizeof head || file->Read(head + 2, sizeof head - 2) != sizeof head - 2) return FALSE;
    if (U16(head) != 0x4D42) return FALSE;
    const BYTE* info = head + 14;
    // Only the 40-byte header is read; a core header or a later, longer one would be read wrong,
    // so both are refused.
    if (U32(info) != 40) return FALSE;
    const int32_t width = I32(info + 4), height = I32(info + 8);
    const WORD planes = U16(info + 12), bits = U16(info + 14);
    const DWORD compression = U32(info + 16);
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide || planes != 1) return FALSE;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
    // Plain pixels, or run-length 8 and 4 bits as palette pictures are often written.
    const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    if (compression != 0 && !rle) return FALSE;
    DWORD colours = U32(info + 32);
    // A palette picture may leave its count at 0, meaning the full table: 16 entries for 4 bits,
    // 256 for 8. Deeper pictures have none unless the header names some.
    const DWORD fullTable = bits <= 8 ? 1u << bits : 0;
    if (colours == 0) colours = fullTable;
    if (colours > 256 || (bits <= 8 && colours > fullTable)) return FALSE;
    const int rows = height < 0 ? -height : height;
    if (static_cast<int64_t>(width) * rows > kMaxPixels || (rle && height < 0)) return FALSE;
    // The size of runs does not follow from width and height, so the header's is taken; for plain
    // rows it is computed and the header's is ignored.
    const size_t imageBytes = rle ? U32(info + 20) : RowBytes(bits, width) * static_cast<size_t>(rows);
    const size_t tableBytes = static_cast<size_t>(colours) * 4;
    // The sum is tested before the subtraction because avail is unsigned: with less left than the
    // headers and table need, the difference would wrap to a huge number.
    if (imageBytes == 0 || 14 + 40 + tableBytes > avail || imageBytes > avail - 14 - 40 - tableBytes) return FALSE;

    auto* imp = m_imp;
    imp->dib.assign(40 + tableBytes + imageBytes, 0);
    std::memcpy(imp->dib.data(), info, 40);
    // The filled-in count and size replace the file's, so a plain picture that left them 0
    // compares equal to one that spelled them out.
    Put32(imp->dib.data() + 32, colours);
    Put32(imp->dib.data() + 20, static_cast<DWORD>(imageBytes));  // kept for runs, recomputed otherwise
    if (tableBytes && file->Read(imp->dib.data() + 40, static_cast<UINT>(tableBytes)) != tableBytes) {
        Reset();
        return FALSE;
    }
    const DWORD offset = U32(head + 10);
    // The header's offset counts from the start of this BMP, not of the file. With 0 the bits are
    // read straight after the colour table.
    if (offset != 0) {
        if (offset > avail - imageBytes) {
            Reset();
            return FALSE;
        }
        if (file->Seek(static_cast<LONGLONG>(start + offset), CFile::begin) != start + offset) {
            Reset();
            return FALSE;
        }
    }
    if (file->Read(imp->dib.data() + 40 + tableBytes, static_cast<UINT>(imageBytes)) != imageBytes) {
        Reset();
        return FALSE;
    }
    imp->width = width;
    imp->height = rows;
    imp->colours = static_cast<int>(colours);
    imp->bitsAt = static_cast<int>(40 + tableBytes);
    if (!Decode(imp, rle)) {
        Reset();
        return FALSE;
    }
    ShareIdentical();
    return TRUE;
}

BOOL CSharedBitmap::LoadFile(const WCHAR* path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        Reset();
        return FALSE;
    }
    return Load(&file);
}

BOOL CSharedBitmap::Save(CFile* file) const {
    const auto& dib = m_imp->dib;
    if (dib.empty()) {
        const BYTE zero[2] = {0, 0};
        return file->Write(zero, 2);
    }
    BYTE header[14] = {'B', 'M'};
    Put32(header + 2, static_cast<DWORD>(dib.size() + 14));
    // The bits start after the file header, the info header and the table: 14 + 40 + 1024 = 1078
    // for a 256-colour picture. The four reserved bytes before this field stay 0.
    Put32(header + 10, static_cast<DWORD>(14 + m_imp->bitsAt));
    return file->Write(header, 14) && file->Write(dib.data(), static_cast<UINT>(dib.size()));
}

void CSharedBitmap::ShareIdentical() {
    for (CImp* other : g_images) {
        // The whole packed form is compared, header included, so equal pixels stored at another
        // depth or resolution stay apart. Empty images have equal, empty dibs and so end up shared
        // as well.
        if (other == m_imp || other->dib != m_imp->dib) continue;
        ++other->refCount;
        Release(m_imp);
        m_imp = other;
        return;
    }
}

DWORD CSharedBitmap::PixelAt(int x, int y) const {
    const CImp* imp = m_imp;
    if (imp->rgb.empty() || x < 0 || y < 0 || x >= imp->width || y >= imp->height) return 0;
    return imp->rgb[static_cast<size_t>(y) * imp->width + x];
}

BOOL CSharedBitmap::Decode(CImp* imp, bool rle) {
    const BYTE* d = imp->dib.data();
    const int bits = U16(d + 14);
    // A positive height in the header means the first stored row is the bottom one; put and the
    // plain loop turn the rows over so that rgb starts at the top.
    const bool bottomUp = I32(d + 8) > 0;
    const int w = imp->width, h = imp->height;
    // All pixels start at 0, which is black, and keep that wherever no run reaches them.
    imp->rgb.assign(static_cast<size_t>(w) * h, 0);
    auto colour = [&](int index) -> DWORD {
        // A picture may carry fewer entries than its depth allows, so an index past the table
        // gives black instead of a value read from the bits.
        if (index >= imp->colours) return 0;
        const BYTE* e = d + 40 + 4 * index;
        return static_cast<DWORD>(e[2]) << 16 | e[1] << 8 | e[0];
    };
    auto put = [&](int x, int row, DWORD c) {
        if (x < 0 || x >= w || row < 0 || row >= h) return;
        imp->rgb[static_cast<size_t>(bottomUp ? h - 1 - row : row) * w + x] = c;
    };
    const BYTE* bitsStart = d + imp->bitsAt;
    const size_t size = imp->dib.size() - static_cast<size_t>(imp->bitsAt);
    if (rle) {
        // Runs and escapes; whatever the runs leave out stays the first colour.
        int x = 0, row = 0;
        size_t i = 0;
        const bool four = bits == 4;
        while (i + 1 < size && row < h) {
            const int count = bitsStart[i], value = bitsStart[i + 1];
            i += 2;
            if (count > 0) {
                // A run repeats one byte. With 4 bits its two halves alternate, the high one
                // first: count 5 and value 0x3A give 3, 10, 3, 10, 3.
                for (int k = 0; k < count; ++k, ++x) put(x, row, colour(four ? (k % 2 ? value & 15 : value >> 4) : value));
                continue;
            }
            // A zero count is an escape: 0 ends the row, 1 ends the picture, 2 moves along and on
            // by the next two bytes, and 3 or more is that many pixels given one by one.
            if (value == 0) {
                x = 0, ++row;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (i + 1 >= size) break;
                x += bitsStart[i], row += bitsStart[i + 1];
                i += 2;
            } else {
                const size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
                if (i + bytes > size) break;
                for (int k = 0; k < value; ++k, ++x) {
                    const BYTE b = bitsStart[four ? i + k / 2 : i + k];
                    put(x, row, colour(four ? (k % 2 ? b & 15 : b >> 4) : b));
                }
                // Literal pixels are padded to an even number of bytes: 5 pixels of 4 bits take 3
                // bytes, so i moves on by 4.
                i += (bytes + 1) & ~static_cast<size_t>(1);
            }
        }
        return TRUE;
    }
    const size_t rowBytes = RowBytes(bits, w);
    for (int r = 0; r < h; ++r) {
        const BYTE* line = bitsStart + rowBytes * static_cast<size_t>(r);
        for (int x = 0; x < w; ++x) {
            DWORD c = 0;
            switch (bits) {
            case 1: c = colour((line[x / 8] >> (7 - x % 8)) & 1); break;
            case 4: c = colour((line[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
            case 8: c = colour(line[x]); break;
            case 16: {
                const WORD v = U16(line + 2 * x);
                // Widens 5 bits to 8 by repeating the top ones, so 31 becomes 248 | 7 = 255 and 0
                // stays 0; a plain shift would leave white at 248.
                auto five = [](int k) { return static_cast<DWORD>((k << 3) | (k >> 2)); };
                c = five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
                break;
            }
            case 24: c = static_cast<DWORD>(line[3 * x + 2]) << 16 | line[3 * x + 1] << 8 | line[3 * x]; break;
            case 32: c = static_cast<DWORD>(line[4 * x + 2]) << 16 | line[4 * x + 1] << 8 | line[4 * x]; break;
            }
            imp->rgb[static_cast<size_t>(bottomUp ? h - 1 - r : r) * w + x] = c;
        }
    }
    return TRUE;
}

int CSharedBitmap::TileStart(int start, int origin, int size) {
    if (size <= 0) return start;
    // Floor division: C's truncation would start right of the area when it lies left of origin.
    const int64_t d = int64_t(start) - origin;
    int64_t q = d / size;
    // Start -5 with origin 0 and size 16: d / size is 0 with remainder -5, so q drops to -1 and
    // the tile starts at -16.
    if (d % size != 0 && d < 0) --q;
    return static_cast<int>(q * size + origin);
}

namespace {

// A top-down 32-bit header over an image's decoded pixels, for the DIB transfers.
BITMAPINFO TopDownInfo(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

}  // namespace

void CSharedBitmap::Draw(HDC dc, int x, int y, int width, int height) const {
    const CImp* imp = m_imp;
    if (imp->rgb.empty() || imp->width <= 0 || imp->height <= 0) return;
    if (width == INT_MIN) width = imp->width;
    if (height == INT_MIN) height = imp->height;
    if (width <= 0 || height <= 0) return;
    const BITMAPINFO bi = TopDownInfo(imp->width, imp->height);
    if (width == imp->width && height == imp->height) {
        SetDIBitsToDevice(dc, x, y, width, height, 0, 0, 0, imp->height, imp->rgb.data(), &bi, DIB_RGB_COLORS);
        return;
    }
    const int old = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, x, y, width, height, 0, 0, imp->width, imp->height, imp->rgb.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    if (old) SetStretchBltMode(dc, old);
}

void CSharedBitmap::DrawStretched(HDC dc, const RECT* dest, const RECT* clip) const {
    const CImp* imp = m_imp;
    if (imp->rgb.empty() || !dest || dest->left >= dest->right || dest->top >= dest->bottom) return;
    const int saved = SaveDC(dc);
    if (clip) IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
    const BITMAPINFO bi = TopDownInfo(imp->width, imp->height);
    SetStretchBltMode(dc, COLORONCOLOR);
    // A dest from 10 to 19 is 10 pixels wide, hence the + 1; clip keeps GDI's rule of leaving out
    // its right and bottom edges.
    StretchDIBits(dc, dest->left, dest->top, dest->right - dest->left + 1, dest->bottom - dest->top + 1, 0, 0, imp->width,
                  imp->height, imp->rgb.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    RestoreDC(dc, saved);
}

void CSharedBitmap::DrawTransparent(HDC dc, int x, int y, int width, int height, COLORREF tint) const {
    const CImp* imp = m_imp;
    if (imp->rgb.empty() || imp->width <= 0 || imp->height <= 0) return;
    if (width == INT_MIN) width = imp->width;
    if (height == INT_MIN) height = imp->height;
    if (width <= 0 || height <= 0) return;
    const int w = imp->width, h = imp->height;
    const DWORD top = imp->rgb[0];
    const COLORREF nearest = GetNearestColor(dc, RGB((top >> 16) & 0xFF, (top >> 8) & 0xFF, top & 0xFF));
    const DWORD key = static_cast<DWORD>(GetRValue(nearest)) << 16 | GetGValue(nearest) << 8 | GetBValue(nearest);
    const DWORD tintPx = static_cast<DWORD>(GetRValue(tint)) << 16 | GetGValue(tint) << 8 | GetBValue(tint);
    // The picture with its transparent pixels black (so OR leaves the destination) and its mask:
    // 1 where the destination shows through.
    std::vector<DWORD> picture(imp->rgb.size());
    // CreateBitmap wants rows of whole 16-bit words: 20 pixels give (20 + 15) / 16 = 2 words, so 4
    // bytes.
    const size_t maskRow = ((static_cast<size_t>(w) + 15) / 16) * 2;
    std::vector<BYTE> mask(maskRow * h, 0);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const size_t i = static_cast<size_t>(row) * w + col;
            const DWORD p = imp->rgb[i] & 0xFFFFFF;
            if (p == key) {
                picture[i] = 0;
                mask[row * maskRow + col / 8] |= static_cast<BYTE>(0x80 >> (col % 8));
            } else {
                picture[i] = key != 0 ? (p & tintPx) : p;
            }
        }
    HDC pictureDc = CreateCompatibleDC(dc), maskDc = CreateCompatibleDC(dc), workDc = CreateCompatibleDC(dc);
    HBITMAP pictureBmp = CreateBitmap(w, h, 1, 32, picture.data());
    HBITMAP maskBmp = CreateBitmap(w, h, 1, 1, mask.data());
    HBITMAP workBmp = CreateBitmap(width, height, 1, 32, nullptr);
    if (pictureDc && maskDc && workDc && pictureBmp && maskBmp && workBmp) {
        HGDIOBJ oldPicture = SelectObject(pictureDc, pictureBmp);
        HGDIOBJ oldMask = SelectObject(maskDc, maskBmp);
        HGDIOBJ oldWork = SelectObject(workDc, workBmp);
        // The destination is copied in, masked and painted off screen, then copied back once, so
        // dc does not show the steps in between.
        BitBlt(workDc, 0, 0, width, height, dc, x, y, SRCCOPY);
        // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
        SetTextColor(workDc, RGB(0, 0, 0));
        SetBkColor(workDc, RGB(255, 255, 255));
        SetStretchBltMode(workDc, COLORONCOLOR);
        // With those colours AND keeps the destination under 1 bits and blackens it under 0 bits;
        // OR then puts the picture into the black places.
        StretchBlt(workDc, 0, 0, width, height, maskDc, 0, 0, w, h, SRCAND);
        StretchBlt(workDc, 0, 0, width, height, pictureDc, 0, 0, w, h, SRCPAINT);
        BitBlt(dc, x, y, width, height, workDc, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while a DC has it selected, so the old ones go back first.
        SelectObject(workDc, oldWork);
        SelectObject(maskDc, oldMask);
        SelectObject(pictureDc, oldPicture);
    }
    if (workBmp) DeleteObject(workBmp);
    if (maskBmp) DeleteObject(maskBmp);
    if (pictureBmp) DeleteObject(pictureBmp);
    if (workDc) DeleteDC(workDc);
    if (maskDc) DeleteDC(maskDc);
    if (pictureDc) DeleteDC(pictureDc);
}

void CSharedBitmap::DrawTiled(HDC dc, const RECT* area, int originX, int originY, COLORREF fill) const {
    if (!area || area->right <= area->left || area->bottom <= area->top) return;
    const CImp* imp = m_imp;
    if (imp->rgb.empty() || imp->width <= 0 || imp->height <= 0) {
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, area, brush);
        DeleteObject(brush);
        return;
    }
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area->left, area->top, area->right, area->bottom);
    const BITMAPINFO bi = TopDownInfo(imp->width, imp->height);
    for (int ty = TileStart(area->top, originY, imp->height); ty < area->bottom; ty += imp->height)
        for (int tx = TileStart(area->left, originX, imp->width); tx < area->right; tx += imp->width)
            SetDIBitsToDevice(dc, tx, ty, imp->width, imp->height, 0, 0, 0, imp->height, imp->rgb.data(), &bi,
                              DIB_RGB_COLORS);
    RestoreDC(dc, saved);
}
