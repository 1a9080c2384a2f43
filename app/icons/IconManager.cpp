/*
 * Keeps a library of small 24-bit track icons, draws them, and stores them with the project.
 * Pictures are held once by pixel content in one table, and each track maps an icon kind to an id
 * in it, so tracks and kinds with equal pixels share a record. A new picture becomes a square
 * master, and the large, small and tiny variants are composed from that master over their
 * background colours. Tracks without an icon fall back on a pool of defaults that all managers in
 * the process share. Loading reads a chunk or an older bag, converts and purges, then rescales and
 * recolours as needed; whatever replaces or drops bitmaps in the table must also forget the pixel
 * index.
 */
#include "app/icons/IconManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "foundation/DibFile.h"
#include "foundation/persist/LittleEndian.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "app/FenwirthApp.h"
#include "app/views/strips/controls/TVControl.h"
#include "model/PlugInStateBlock.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

// ---- Bitmaps ---------------------------------------------------------------------------------

CIconBitmap::CIconBitmap(int width, int height)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_stride((size_t(m_width) * 3 + 3) & ~size_t(3)),
      m_bits(m_stride * size_t(m_height), 0) {}

// Rows are stored bottom-up and pixels as blue, green, red, so y = 0 is the last row in memory. In
// a bitmap 5 wide and 2 high the stride is 16, and pixel (1, 0) starts at byte 16 * 1 + 3 = 19.
// Outside the bitmap the answer is CLR_INVALID, a value no pixel can have.
COLORREF CIconBitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
    const BYTE* p = m_bits.data() + m_stride * size_t(m_height - 1 - y) + 3 * size_t(x);
    return RGB(p[2], p[1], p[0]);
}

// Points outside the bitmap are ignored, so callers need not clip.
void CIconBitmap::SetPixel(int x, int y, COLORREF c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    BYTE* p = m_bits.data() + m_stride * size_t(m_height - 1 - y) + 3 * size_t(x);
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
}

void CIconBitmap::Fill(COLORREF c) {
    if (m_width < 1 || m_height < 1) return;
    // One row painted, the others copied from it; the padding stays as it was.
    BYTE* first = m_bits.data();
    for (int x = 0; x < m_width; ++x) first[3 * x] = GetBValue(c), first[3 * x + 1] = GetGValue(c), first[3 * x + 2] = GetRValue(c);
    for (int y = 1; y < m_height; ++y) std::memcpy(first + m_stride * size_t(y), first, 3 * size_t(m_width));
}

// Bitmaps of equal size and equal bytes get equal hashes, which is what the pixel index relies on.
// The reverse does not hold, so a match must still be confirmed with SamePixels.
uint64_t CIconBitmap::PixelHash() const {
    // Eight bytes at a time; SamePixels compares the padding too, so it is hashed with the rest.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(m_width)) << 32 | uint32_t(m_height));
    const BYTE* p = m_bits.data();
    size_t n = m_bits.size();
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    // Four words at a time into four sums of their own, folded in at the end.
    uint64_t lanes[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    for (; n >= 32; n -= 32, p += 32)
        for (int i = 0; i < 4; ++i) {
            uint64_t v;
            std::memcpy(&v, p + 8 * i, 8);
            lanes[i] = (lanes[i] ^ v) * 0xFF51AFD7ED558CCDull;
            lanes[i] ^= lanes[i] >> 32;
        }
    // Folded in even when the picture is shorter than 32 bytes; the lanes then still hold their
    // start values, which depend on the size alone.
    for (uint64_t l : lanes) mix(l);
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        mix(v);
    }
    // Strides are multiples of 4, so 0 or 4 bytes are left here. They are widened with zeros, and
    // their number goes into the top byte, which they cannot reach.
    uint64_t tail = 0;
    if (n) std::memcpy(&tail, p, n);
    mix(tail ^ uint64_t(n) << 56);
    return h;
}

// A bitmap without pixels equals nothing, not even itself, so empty pictures are never merged into
// one record.
bool CIconBitmap::SamePixels(const CIconBitmap& o) const {
    return m_width == o.m_width && m_height == o.m_height && !m_bits.empty() &&
           std::memcmp(m_bits.data(), o.m_bits.data(), m_bits.size()) == 0;
}

void CIconBitmap::Draw(HDC dc, int x, int y) const {
    if (!dc || m_bits.empty()) return;
    // A positive height tells GDI that the rows run bottom-up, and GDI expects rows padded to 4
    // bytes. Both match m_bits, so the buffer is passed without conversion.
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = m_width;
    bi.bmiHeader.biHeight = m_height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, x, y, DWORD(m_width), DWORD(m_height), 0, 0, 0, UINT(m_height), m_bits.data(), &bi,
                      DIB_RGB_COLORS);
}

// Gives an empty vector for a bitmap without pixels; ExportMasterFiles takes that as nothing to
// write.
std::vector<BYTE> CIconBitmap::ToBmpFile() const {
    return m_bits.empty() ? std::vector<BYTE>() : BuildBmp24File(m_width, m_height, m_bits.data(), m_stride);
}

namespace icons {
namespace {

// Box-filter weights of each destination position over the source positions it covers, all in
// one array: position i takes `count[i]` weights from `weights[at[i]]` on, from source `first[i]`.
struct Spans {
    // Indexed by destination position; `first` counts source pixels from the start of the source
    // rectangle, not of the bitmap.
    std::vector<int> first, count;
    std::vector<size_t> at;
    std::vector<float> weights;
    bool nearest = true;  // every position one source pixel at weight 1
};
Spans MakeSpans(int dst, int src) {
    Spans s;
    const size_t n = size_t(std::max(dst, 0));
    s.first.resize(n), s.count.resize(n), s.at.resize(n);
    const double scale = double(src) / dst;
    for (int i = 0; i < dst; ++i) {
        double a = i * scale, b = (i + 1) * scale;
        if (scale < 1.0) a = b = (i + 0.5) * scale;  // growing: the source pixel under the centre
        // The cap keeps a product rounded up to `src` from naming a pixel past the end.
        const int first = std::min(int(a), src - 1);
        s.first[size_t(i)] = first;
        s.at[size_t(i)] = s.weights.size();
        if (a == b) {
            s.weights.push_back(1.0f);
        } else {
            for (int k = first; k < src && k < b; ++k) {
                // The part of source pixel k that lies inside [a, b). Dividing by b - a makes the
                // weights of one position add up to 1, apart from rounding, so a flat colour keeps
                // its value.
                const double w = std::min<double>(k + 1, b) - std::max<double>(k, a);
                s.weights.push_back(w > 0 ? float(w / (b - a)) : 0.0f);
            }
        }
        s.count[size_t(i)] = int(s.weights.size() - s.at[size_t(i)]);
        // One real average anywhere rules out the plain copy in Stretch. At equal sizes each
        // position covers exactly one pixel at weight 1, so the flag stays true.
        if (s.count[size_t(i)] != 1 || s.weights[s.at[size_t(i)]] != 1.0f) s.nearest = false;
    }
    return s;
}

using Lanes = float __attribute__((vector_size(16)));

// Turns a row counted from the top into its place in the bottom-up buffer. The row is not checked;
// callers clip first.
const BYTE* RowAt(const CIconBitmap& b, int y) { return b.Bits() + b.Stride() * size_t(b.Height() - 1 - y); }
BYTE* RowAt(CIconBitmap& b, int y) { return b.Bits() + b.Stride() * size_t(b.Height() - 1 - y); }

}  // namespace

// Scales a source rectangle onto a destination rectangle, each pixel at full strength. The source
// rectangle must lie wholly inside its bitmap, or nothing is drawn; the destination may hang over
// the edges and is clipped. Equal sizes are copied, pure enlargements pick the nearest pixel, and
// the rest is averaged in two passes, columns and then rows. Source and destination must be
// different bitmaps, since rows are written while others are still to be read.
void Stretch(CIconBitmap& dst, int dx, int dy, int dw, int dh, const CIconBitmap& src, int sx, int sy, int sw, int sh) {
    if (dw < 1 || dh < 1 || sw < 1 || sh < 1 || sx < 0 || sy < 0 || sx + sw > src.Width() || sy + sh > src.Height())
        return;
    // The destination columns and rows inside the bitmap; the others are left out.
    const int x0 = std::max(0, -dx), x1 = std::min(dw, dst.Width() - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(dh, dst.Height() - dy);
    // Nothing of the rectangle is inside the destination.
    if (x0 >= x1 || y0 >= y1) return;
    if (dw == sw && dh == sh) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(RowAt(dst, dy + y) + 3 * size_t(dx + x0), RowAt(src, sy + y) + 3 * size_t(sx + x0),
                        3 * size_t(x1 - x0));
        return;
    }
    // Weights are made for the full dw and dh, not the clipped range, so a picture cut by an edge
    // shows the same pixels as it would uncut.
    const Spans xs = MakeSpans(dw, sw);
    // A square scaled to a square weighs its rows as its columns.
    const Spans ysOwn = dw == dh && sw == sh ? Spans() : MakeSpans(dh, sh);
    const Spans& ys = dw == dh && sw == sh ? xs : ysOwn;
    // Both axes must qualify. A rectangle that grows one way and shrinks the other takes the
    // averaging path below.
    if (xs.nearest && ys.nearest) {
        // Each weight 1 gives the source byte back exactly: a plain copy of the pixel under the centre.
        for (int y = y0; y < y1; ++y) {
            const BYTE* row = RowAt(src, sy + ys.first[size_t(y)]) + 3 * size_t(sx);
            BYTE* q = RowAt(dst, dy + y) + 3 * size_t(dx);
            // Enlarging repeats source rows, so the row just written can be copied. The test on y0
            // is needed because the row above the first visible one was not written by this call.
            if (y > y0 && ys.first[size_t(y)] == ys.first[size_t(y - 1)]) {
                std::memcpy(q + 3 * size_t(x0), RowAt(dst, dy + y - 1) + 3 * size_t(dx + x0), 3 * size_t(x1 - x0));
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                const BYTE* p = row + 3 * size_t(xs.first[size_t(x)]);
                q[3 * x] = p[0], q[3 * x + 1] = p[1], q[3 * x + 2] = p[2];
            }
        }
        return;
    }
    // Columns first, into a buffer of dw x sh (rows top-down), straight from the source's rows; the
    // sums run in the same order per channel as a pixel-by-pixel pass would. A pixel's three
    // channels go through the lanes together (the fourth lane's sum is thrown away, so each row of
    // the buffer has one float more), and the k-th weight of every pixel is added before the next:
    // a pixel with fewer weights adds 0 x a pixel value, which leaves its sum as it was.
    const int taps = *std::max_element(xs.count.begin(), xs.count.end());
    const size_t midStride = size_t(dw) * 3 + 1;
    // The working rows are kept from call to call (a track's icons are many small stretches): the
    // buffer between the passes is written whole before it is read, so it is not cleared.
    thread_local std::vector<float> padded, mid, line;
    thread_local std::vector<Lanes> sums;
    // Weights are laid out by round: first the 0th weight of every column, then the 1st, and so
    // on. Clearing matters because columns with fewer weights must find 0 in the later rounds, and
    // the buffer still holds the last call's values.
    padded.assign(size_t(taps) * size_t(dw), 0.0f);
    for (int x = 0; x < dw; ++x)
        for (int k = 0; k < xs.count[size_t(x)]; ++k)
            padded[size_t(k) * size_t(dw) + size_t(x)] = xs.weights[xs.at[size_t(x)] + size_t(k)];
    if (mid.size() < midStride * size_t(sh)) mid.resize(midStride * size_t(sh));
    // A column with fewer weights than `taps` still reads pixels beyond its own, possibly past the
    // row's end. The `taps` extra pixels take those reads and the last float takes the fourth
    // lane. Only the first 3 * sw floats are rewritten per row, so the tail stays zero.
    line.assign(size_t(sw + taps) * 3 + 1, 0.0f);
    sums.resize(static_cast<size_t>(dw));
    // Plain pointers into them: the loops vectorise as over locals.
    const float* const padP = padded.data();
    float* const midP = mid.data();
    float* const lineP = line.data();
    Lanes* const sumsP = sums.data();
    // Each source row's first row of the run of equal rows it is in.
    thread_local std::vector<int> runOf;
    runOf.resize(size_t(sh));
    for (int y = 0; y < sh; ++y) {
        const BYTE* row = RowAt(src, sy + y) + 3 * size_t(sx);
        // A row like the one above it (a flat picture, a master grown from a smaller one) sums the
        // same: its columns are copied.
        runOf[size_t(y)] = y;
        // Compares only the columns in use. The row above already has its sums in the buffer,
        // whether worked out or copied itself.
        if (y > 0 && std::memcmp(row, RowAt(src, sy + y - 1) + 3 * size_t(sx), 3 * size_t(sw)) == 0) {
            // Carrying the start of the run, not y - 1, gives all rows of a run one number: for
            // rows A A A B it is 0, 0, 0, 3. sameAsAbove can then compare rows by number.
            runOf[size_t(y)] = runOf[size_t(y - 1)];
            std::memcpy(midP + size_t(y) * midStride, midP + size_t(y - 1) * midStride, midStride * sizeof(float));
            continue;
        }
        for (size_t i = 0; i < 3 * size_t(sw); ++i) lineP[i] = float(row[i]);
        std::fill(sumsP, sumsP + dw, Lanes{});
        for (int k = 0; k < taps; ++k) {
            const float* w = padP + size_t(k) * size_t(dw);
            const float* p = lineP + 3 * size_t(k);
            for (int x = 0; x < dw; ++x) {
                Lanes v;
                // Loads four floats from a pixel of three channels; the fourth belongs to the next
                // pixel and its sum is never used.
                std::memcpy(&v, p + 3 * size_t(xs.first[size_t(x)]), sizeof v);
                sumsP[x] += Lanes{w[x], w[x], w[x], w[x]} * v;
            }
        }
        float* out = midP + size_t(y) * midStride;
        for (int x = 0; x < dw; ++x) std::memcpy(out + 3 * size_t(x), sumsP + x, sizeof(Lanes));  // the next pixel writes over the fourth lane
    }
    thread_local std::vector<float> sumRow;
    sumRow.resize(midStride);
    float* const sum = sumRow.data();
    // A destination row weighing the same rows by the same weights as the one above it is that row.
    const auto sameAsAbove = [&](int y) {
        const size_t a = size_t(y), b = size_t(y - 1);
        // Rows count as equal when they lie in the same run, even if their indices differ, because
        // their column sums are then identical.
        if (ys.count[a] != ys.count[b]) return false;
        for (int k = 0; k < ys.count[a]; ++k)
            if (runOf[size_t(ys.first[a] + k)] != runOf[size_t(ys.first[b] + k)] ||
                ys.weights[ys.at[a] + size_t(k)] != ys.weights[ys.at[b] + size_t(k)])
                return false;
        return true;
    };
    for (int y = y0; y < y1; ++y) {
        // As in the nearest path, the first visible row has no finished row above it to copy.
        if (y > y0 && sameAsAbove(y)) {
            std::memcpy(RowAt(dst, dy + y) + 3 * size_t(dx + x0), RowAt(dst, dy + y - 1) + 3 * size_t(dx + x0),
                        3 * size_t(x1 - x0));
            continue;
        }
        std::fill(sum, sum + midStride, 0.0f);
        const float* w = ys.weights.data() + ys.at[size_t(y)];
        for (int k = 0; k < ys.count[size_t(y)]; ++k) {
            const float* m = midP + size_t(ys.first[size_t(y)] + k) * midStride;
            for (size_t i = 0; i < midStride; ++i) sum[i] += w[k] * m[i];
        }
        BYTE* q = RowAt(dst, dy + y) + 3 * size_t(dx);
        // Adding 0.5 before the cast rounds to nearest, and the clamp catches sums that float
        // error pushes out of range. Values 10 and 20 weighted 2/3 and 1/3 give 13.33, so 13 is
        // stored.
        for (size_t i = 3 * size_t(x0); i < 3 * size_t(x1); ++i) q[i] = BYTE(std::clamp(int(sum[i] + 0.5f), 0, 255));
    }
}

// Copies the overlap of the two bitmaps from their top left corners, without scaling. Pixels that
// show the key leave the destination as it was, so its background must be painted beforehand.
void CopyKeyed(CIconBitmap& dst, const CIconBitmap& src, COLORREF key) {
    const int h = std::min(src.Height(), dst.Height()), w = std::min(src.Width(), dst.Width());
    if (w < 1) return;
    // The rows of both counted from the top, as GetPixel and SetPixel count them.
    for (int y = 0; y < h; ++y) {
        const BYTE* p = RowAt(src, y);
        BYTE* q = RowAt(dst, y);
        // Colours made by RGB have a zero top byte. CLR_INVALID has not, and so serves as "no
        // key": rows are then copied whole.
        if (key >> 24) {  // no pixel has that colour
            std::memcpy(q, p, 3 * size_t(w));
            continue;
        }
        const BYTE b = GetBValue(key), g = GetGValue(key), r = GetRValue(key);
        for (int x = 0; x < w; ++x, p += 3, q += 3)
            if (p[0] != b || p[1] != g || p[2] != r) q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
}

namespace {
// The destination rectangle of a fit: the longer side fills, the other keeps the aspect.
RECT FitRect(int sw, int sh, int dw, int dh) {
    // Meant for square boxes: only the picture's own proportions decide which side fills. A 200 x
    // 100 picture in a 48 x 48 box gets height 24 and the rectangle (0, 12, 48, 36), centred with
    // equal bands above and below.
    if (sw > sh) {
        const int h = int(double(sh) / sw * dw);
        return RECT{0, (dh - h) / 2, dw, (dh - h) / 2 + h};
    }
    if (sh > sw) {
        const int w = int(double(sw) / sh * dh);
        return RECT{(dw - w) / 2, 0, (dw - w) / 2 + w, dh};
    }
    return RECT{0, 0, dw, dh};
}
}  // namespace

// A picture that already fits is centred at its own size unless `force` asks for enlarging: 32 x
// 32 in 48 x 48 lands at 8 to 40. Only the picture's rectangle is written, so the bands around it
// keep what the destination held.
void Fit(CIconBitmap& dst, const CIconBitmap& src, bool force) {
    const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    RECT r;
    if (sw <= dw && sh <= dh && !force) r = RECT{(dw - sw) / 2, (dh - sh) / 2, (dw - sw) / 2 + sw, (dh - sh) / 2 + sh};
    else r = FitRect(sw, sh, dw, dh);
    Stretch(dst, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, sw, sh);
}

// Drops about a tenth on every side so that the middle of a picture stays readable when tiny. For
// a width of 48, MulDiv rounds 38.4 to 38, so 10 columns go and the cut starts at column 5. A
// picture no larger than the box is stretched over all of it, where Fit would centre it.
void CropFit(CIconBitmap& dst, const CIconBitmap& src) {
    const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    const int mx = sw - MulDiv(sw, 8, 10), my = sh - MulDiv(sh, 8, 10);
    const int cw = sw - mx, ch = sh - my;
    const RECT r = (sw > dw || sh > dh) ? FitRect(cw, ch, dw, dh) : RECT{0, 0, dw, dh};
    Stretch(dst, r.left, r.top, r.right - r.left, r.bottom - r.top, src, mx / 2, my / 2, cw, ch);
}

// Returns null for an empty path, a file that cannot be read within the size limit, or data that
// does not parse as a picture with at least one pixel.
IconBitmapPtr LoadBmpFile(const CString& path) {
    const std::string native = TalvoNativePath(path.GetString());
    if (native.empty()) return nullptr;
    std::string text;
    if (TalvoReadRegularFile(native, text, kMaxPictureFileBytes) != 0) return nullptr;
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    DibImage image;
    if (!ParseDibFile(bytes.data(), bytes.size(), &image) || image.width < 1 || image.height < 1) return nullptr;
    auto out = std::make_shared<CIconBitmap>(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // The parsed pixels run top row first with red above green above blue. SetPixel turns
            // them into bottom-up blue, green, red, and the top byte is dropped.
            const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            out->SetPixel(x, y, RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)));
        }
    return out;
}

}  // namespace icons

// ---- The shared defaults -----------------------------------------------------------------------

namespace {

struct DefaultRow {
    int type;
    const WCHAR* file;
};
constexpr DefaultRow kDefaults[] = {
    {CIconManager::kAudio, u"track_icon_audio_large.bmp"},   {CIconManager::kMidi, u"track_icon_midi_large.bmp"},
    {CIconManager::kSynth, u"track_icon_dxi_large.bmp"},     {CIconManager::kBus, u"track_icon_bus_large.bmp"},
    {CIconManager::kSurroundBus, u"track_icon_surbus_large.bmp"}, {CIconManager::kMains, u"track_icon_mains_large.bmp"},
    {CIconManager::kFolder, u"track_icon_folder_large.bmp"},
};
// The master is not in this list: it is made first, and these are drawn from it.
constexpr int kVariantKinds[] = {CIconManager::kLarge, CIconManager::kLargeSelected, CIconManager::kSmall,
                                 CIconManager::kSmallSelected, CIconManager::kTiny, CIconManager::kTinyAlt};

struct Defaults {
    // Number of live managers. The first one fills the pool and the last one empties it.
    int live = 0;
    std::map<int, IconBitmapPtr> pool;             // no two with equal pixels
    std::map<int, std::map<int, int>> index;        // kind -> type -> pool id
};
// Created on first use, so it is ready whenever the first manager is constructed.
Defaults& Shared() {
    static Defaults d;
    return d;
}

// Returns 1 if equal pixels were already pooled and 0 if the bitmap was added. A kind and type
// that already have an entry keep it, since emplace does not overwrite.
int RegisterDefault(IconBitmapPtr bitmap, int kind, int type) {
    Defaults& d = Shared();
    int id = -1;
    for (const auto& [i, b] : d.pool)
        if (b->SamePixels(*bitmap)) {
            id = i;
            break;
        }
    const int found = id >= 0;
    if (id < 0) {
        // One above the highest id in use, so no id in the pool is handed out twice.
        id = d.pool.empty() ? 0 : d.pool.rbegin()->first + 1;
        d.pool[id] = std::move(bitmap);
    }
    d.index[kind].emplace(type, id);
    return found;
}

// A name that stays inside a folder: no drive, no root, no "..", no separator in a file name.
bool SafeRelative(const CString& text, bool allowFolders) {
    // Checks the text alone and does not look at the disk. A part is refused only if it is exactly
    // "..", so "a\..\b" fails while "a..b" passes. Empty text passes too, which ExportMasterFiles
    // needs for icons without a subfolder.
    const std::u16string s = text.GetString();
    if (s.find(u':') != std::u16string::npos) return false;
    if (!s.empty() && (s[0] == u'\\' || s[0] == u'/')) return false;
    if (!allowFolders && (s.find(u'\\') != std::u16string::npos || s.find(u'/') != std::u16string::npos)) return false;
    size_t start = 0;
    while (start <= s.size()) {
        // At the last part `end` becomes the length and `start` one more than it, which ends the
        // loop. A trailing separator just yields an empty last part.
        size_t end = s.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = s.size();
        const std::u16string part = s.substr(start, end - start);
        if (part == u"..") return false;
        start = end + 1;
    }
    return true;
}

// Folds only A to Z; other letters stay as they are.
CString ToLower(const CString& s) {
    std::u16string t = s.GetString();
    for (char16_t& c : t)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return CString(t.c_str());
}

// Stands in when the settings bring no colour function. It answers the indices that
// GetKindBackgroundIndex hands out, and grey for the rest.
COLORREF DefaultScreenColour(int index) {
    switch (index) {
    case 221: return RGB(0x3A, 0x40, 0x4A);
    case 223: return RGB(0x4C, 0x6E, 0x9A);
    case 78: return RGB(0x2E, 0x33, 0x3B);
    case 60: return RGB(0x24, 0x28, 0x2E);
    }
    return RGB(0x80, 0x80, 0x80);
}

}  // namespace

size_t CIconManager::DefaultPoolSize() { return Shared().pool.size(); }

// ---- The library -------------------------------------------------------------------------------

CIconManager::CIconManager(Settings s)
    : m_large(s.large > 0 ? s.large : 48),
      m_small(s.small > 0 ? s.small : 32),
      m_transparent(s.transparent),
      m_folder(s.folder),
      m_screenColour(s.screenColour ? s.screenColour : std::function<COLORREF(int)>(DefaultScreenColour)) {
    // Other methods append file names directly and compare the folder as a prefix, so it must end
    // in a separator unless it is empty.
    if (!m_folder.IsEmpty() && m_folder[m_folder.GetLength() - 1] != u'\\' && m_folder[m_folder.GetLength() - 1] != u'/')
        m_folder += u"\\";
    m_colours = CurrentColours();
    // Has to come last: LoadDefaults uses the folder, the sizes and the colour function set above.
    // Later managers reuse what the first one loaded, even if their own settings differ.
    if (++Shared().live == 1) LoadDefaults();
}

CIconManager::~CIconManager() {
    Clear();
    // Shared defaults go with the last manager, so pointers from FindDefaultBitmap must not
    // outlive it.
    if (--Shared().live == 0) {
        Shared().pool.clear();
        Shared().index.clear();
    }
}

// Walks the kinds by number, so a kind with a background of its own must lie between kLarge and
// kTinyAlt.
std::map<int, COLORREF> CIconManager::CurrentColours() const {
    std::map<int, COLORREF> c;
    for (int kind = kLarge; kind <= kTinyAlt; ++kind) c[kind] = GetKindBackgroundColour(kind);
    return c;
}

// The kSize values name a size only, while the others name a drawn variant of that size. The
// master is not covered here and would get 1 x 1; its users take kMasterSide instead.
SIZE CIconManager::GetIconSize(int kind) const {
    switch (kind) {
    case kSizeLarge: case kLarge: case kLargeSelected: return SIZE{m_large, m_large};
    case kSizeSmall: case kSmall: case kSmallSelected: return SIZE{m_small, m_small};
    case kSizeTiny: case kTiny: case kTinyAlt: return SIZE{kTinySide, kTinySide};
    }
    return SIZE{1, 1};
}

// Large and small share one index for the plain look and one for the selected look. That is why
// RenderVariants gets by with fewer canvases than kinds.
int CIconManager::GetKindBackgroundIndex(int kind) {
    switch (kind) {
    case kLarge: case kSmall: return 221;
    case kLargeSelected: case kSmallSelected: return 223;
    case kTiny: return 78;
    case kTinyAlt: return 60;
    }
    return -1;
}

COLORREF CIconManager::GetKindBackgroundColour(int kind) const {
    const int index = GetKindBackgroundIndex(kind);
    return index < 0 ? CLR_INVALID : m_screenColour(index);
}

// The canvas of the source's size painted on the kind's background, the source keyed over it, then
// scaled to the kind's size.
IconBitmapPtr CIconManager::Compose(const CIconBitmap& source, int kind, COLORREF key, COLORREF background) const {
    // The master is always scaled to fill, small pictures included, and ignores both key and
    // background. Colours enter only when variants are drawn from it.
    if (kind == kMaster) {
        // Its canvas would be a plain copy of the source.
        auto out = std::make_shared<CIconBitmap>(kMasterSide, kMasterSide);
        icons::Fit(*out, source, true);
        return out;
    }
    return FitToKind(Canvas(source, key, background), kind);
}

// Keying is done at the source's own size, before scaling, so the averaging blends edges with the
// background and not with the key colour. With transparency switched off the key becomes
// CLR_INVALID and the source covers the whole canvas.
CIconBitmap CIconManager::Canvas(const CIconBitmap& source, COLORREF key, COLORREF background) const {
    CIconBitmap canvas(source.Width(), source.Height());
    canvas.Fill(background);
    icons::CopyKeyed(canvas, source, m_transparent ? key : CLR_INVALID);
    return canvas;
}

// Tiny icons lose their margin through CropFit; the others show the whole canvas and are not
// enlarged.
IconBitmapPtr CIconManager::FitToKind(const CIconBitmap& canvas, int kind) const {
    const SIZE size = GetIconSize(kind);
    auto out = std::make_shared<CIconBitmap>(size.cx, size.cy);
    if (kind == kTiny || kind == kTinyAlt) icons::CropFit(*out, canvas);
    else icons::Fit(*out, canvas, false);
    return out;
}

void CIconManager::LoadDefaults() {
    for (const DefaultRow& row : kDefaults) {
        // A default picture that is missing or unreadable leaves that default empty.
        IconBitmapPtr picture = m_folder.IsEmpty() ? nullptr : icons::LoadBmpFile(m_folder + row.file);
        if (!picture) continue;
        // Taken from the picture and not from the master: a picture that is not square leaves
        // unpainted bands in the master, whose first pixel would then be black.
        const COLORREF key = picture->FirstPixelColour();
        IconBitmapPtr master = Compose(*picture, kMaster, CLR_INVALID, CLR_INVALID);
        RegisterDefault(master, kMaster, row.type);
        for (int kind : kVariantKinds) RegisterDefault(Compose(*master, kind, key, GetKindBackgroundColour(kind)), kind, row.type);
    }
}

// Looks for the track's own icon and then for the default of the type. Track id -1 means no track
// and gets null without trying the default. The pointer is borrowed from the library and holds
// only until that bitmap is replaced or purged.
const CIconBitmap* CIconManager::FindTrackBitmap(LONG trackId, int kind, int defaultType) const {
    if (trackId == -1) return nullptr;
    const CIconBitmap* found = nullptr;
    if (m_hasAssignments) {
        auto t = m_tracks.find(trackId);
        if (t != m_tracks.end()) {
            auto k = t->second.find(kind);
            if (k != t->second.end()) {
                auto icon = m_icons.find(k->second);
                // A bitmap under 2 pixels in either direction counts as no icon, so the default is
                // shown.
                if (icon != m_icons.end() && icon->second.bitmap && icon->second.bitmap->Width() >= 2 &&
                    icon->second.bitmap->Height() >= 2)
                    found = icon->second.bitmap.get();
            }
        }
    }
    return found ? found : FindDefaultBitmap(kind, defaultType);
}

// A negative type asks for no default. The result belongs to the shared pool, and a colour refresh
// in any manager may replace it.
const CIconBitmap* CIconManager::FindDefaultBitmap(int kind, int defaultType) const {
    if (defaultType < 0) return nullptr;
    const Defaults& d = Shared();
    auto k = d.index.find(kind);
    if (k == d.index.end()) return nullptr;
    auto t = k->second.find(defaultType);
    if (t == k->second.end()) return nullptr;
    auto b = d.pool.find(t->second);
    return b != d.pool.end() ? b->second.get() : nullptr;
}

void CIconManager::DrawDefaultIcon(HDC dc, POINT at, int kind, int defaultType) const {
    if (!dc) return;
    if (const CIconBitmap* b = FindDefaultBitmap(kind, defaultType)) b->Draw(dc, at.x, at.y);
}

void CIconManager::DrawTrackIcon(LONG trackId, HDC dc, POINT at, int kind, int defaultType) const {
    if (!dc) return;
    if (const CIconBitmap* b = FindTrackBitmap(trackId, kind, defaultType)) b->Draw(dc, at.x, at.y);
}

// Answers from the track's master record, and with an empty string when any link from track to
// record is absent.
CString CIconManager::GetIconSubfolder(LONG trackId) const {
    auto t = m_tracks.find(trackId);
    if (trackId == -1 || t == m_tracks.end()) return CString();
    auto k = t->second.find(kMaster);
    if (k == t->second.end()) return CString();
    auto icon = m_icons.find(k->second);
    return icon == m_icons.end() ? CString() : icon->second.subFolder;
}

// With the base "C:\Icons\" the path "c:/icons/Drums/kick.bmp" gives "drums\": lower case,
// backslashes, trailing separator kept. A file directly in the icons folder and a file outside it
// both give an empty string.
CString CIconManager::RelativeFolder(const CString& path) const {
    const std::u16string p = path.GetString();
    const size_t slash = p.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return CString();
    std::u16string folder = ToLower(CString(p.substr(0, slash + 1).c_str())).GetString();
    std::u16string base = ToLower(m_folder).GetString();
    for (char16_t& c : folder)
        if (c == u'/') c = u'\\';
    for (char16_t& c : base)
        if (c == u'/') c = u'\\';
    if (base.empty() || folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return CString();
    return CString(folder.substr(base.size()).c_str());
}

// The lowest id with equal pixels, as a walk through the table in id order finds it; -1 for none.
int CIconManager::FindIconByBitmap(const CIconBitmap& bitmap, uint64_t hash) const {
    // The index from hash to id is built on the first search after it was forgotten. `hash` must
    // be the PixelHash of `bitmap`, or equal pictures are not found.
    if (!m_byPixelsBuilt) {
        m_byPixels.clear();
        for (const auto& [id, record] : m_icons)
            if (record.bitmap) m_byPixels.emplace(record.bitmap->PixelHash(), id);
        m_byPixelsBuilt = true;
    }
    bool any = false;
    int found = -1;
    const auto [first, last] = m_byPixels.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // The index does not return equal hashes in id order, so each candidate is weighed against
        // the best so far. SamePixels then rules out mere hash collisions.
        if (any && it->second >= found) continue;
        auto icon = m_icons.find(it->second);
        if (icon != m_icons.end() && icon->second.bitmap && icon->second.bitmap->SamePixels(bitmap))
            any = true, found = it->second;
    }
    return any ? found : -1;
}

// Returns 1 if an equal picture was already in the library and 0 if the record was added. In the
// first case the stored record is used, and the names and key colour passed in are dropped.
int CIconManager::AssignIcon(LONG trackId, ICON_RECORD record, int kind, int* idOut) {
    const uint64_t hash = record.bitmap ? record.bitmap->PixelHash() : 0;
    int id = record.bitmap ? FindIconByBitmap(*record.bitmap, hash) : -1;
    const int found = id >= 0;
    if (id < 0) {
        id = NextIconId();
        // Noted before the move, which leaves record.bitmap null.
        const bool indexed = record.bitmap != nullptr;
        m_icons[id] = std::move(record);
        if (indexed && m_byPixelsBuilt) m_byPixels.emplace(hash, id);
    }
    // A kind the track already has keeps its old id, so callers that replace icons must empty the
    // track's map first.
    m_tracks[trackId].emplace(kind, id);
    UpdateAssignments();
    if (idOut) *idOut = id;
    return found;
}

namespace {

// The runs of pixels in a bitmap's rows that do not show the key colour, as byte offsets into its
// bits and pixel counts; every row whole when no pixel can have that colour.
std::vector<std::pair<size_t, int>> UnkeyedRuns(const CIconBitmap& b, COLORREF key) {
    // A row of five pixels K A A K B, with K the key, gives the runs (3, 2) and (12, 1). Runs end
    // with their row, so padding bytes are never part of one.
    std::vector<std::pair<size_t, int>> runs;
    const bool none = (key >> 24) != 0;
    const BYTE kb = GetBValue(key), kg = GetGValue(key), kr = GetRValue(key);
    for (int y = 0; y < b.Height(); ++y) {
        const size_t row = b.Stride() * size_t(y);
        const BYTE* p = b.Bits() + row;
        const auto keyed = [&](int x) { return !none && p[3 * x] == kb && p[3 * x + 1] == kg && p[3 * x + 2] == kr; };
        for (int x = 0; x < b.Width();) {
            if (keyed(x)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < b.Width() && !keyed(x)) ++x;
            runs.push_back({row + 3 * size_t(first), x - first});
        }
    }
    return runs;
}

// The canvas Canvas paints (the source keyed over the background) from the source's runs that
// show no key, found once for every background.
CIconBitmap CanvasOverRuns(const CIconBitmap& source, const std::vector<std::pair<size_t, int>>& runs, COLORREF background) {
    // The offsets are valid here because a bitmap of the same size has the same stride. The runs
    // must come from this very source.
    CIconBitmap canvas(source.Width(), source.Height());
    canvas.Fill(background);
    for (const auto& [at, count] : runs) std::memcpy(canvas.Bits() + at, source.Bits() + at, 3 * size_t(count));
    return canvas;
}

}  // namespace

// Draws all variants from the master and files each under its kind; `record` supplies the names
// they carry. The track must not have these kinds yet, as AssignIcon leaves existing entries
// alone.
HRESULT CIconManager::RenderVariants(LONG trackId, const CIconBitmap& master, const ICON_RECORD& record, COLORREF key) {
    // The variants on one background (large and small, each plain and selected) share its canvas;
    // where the key shows is found once for all the backgrounds.
    const std::vector<std::pair<size_t, int>> runs = UnkeyedRuns(master, m_transparent ? key : CLR_INVALID);
    std::vector<std::pair<COLORREF, CIconBitmap>> canvases;
    for (int kind : kVariantKinds) {
        ICON_RECORD variant = record;
        const COLORREF background = GetKindBackgroundColour(kind);
        auto canvas = std::find_if(canvases.begin(), canvases.end(), [&](const auto& c) { return c.first == background; });
        if (canvas == canvases.end())
            canvas = canvases.emplace(canvases.end(), background, CanvasOverRuns(master, runs, background));
        variant.bitmap = FitToKind(canvas->second, kind);
        // Kept with the variant so that RerenderVariants can key out the same colour on a new
        // background.
        variant.transparent = key;
        AssignIcon(trackId, std::move(variant), kind);
    }
    return S_OK;
}

// Checks in order: the file exists, the track is valid, the picture can be read. The track keeps
// its icons if any of these fails.
HRESULT CIconManager::SetTrackIconFromFile(const CString& path, LONG trackId) {
    const std::string native = TalvoNativePath(path.GetString());
    std::error_code ec;
    if (native.empty() || !std::filesystem::is_regular_file(native, ec)) return kFileMissing;
    if (trackId == -1) return E_INVALIDARG;
    IconBitmapPtr picture = icons::LoadBmpFile(path);
    if (!picture) return kFileUnreadable;
    return SetTrackIconFromBitmap(*picture, path, trackId);
}

HRESULT CIconManager::SetTrackIconFromBitmap(const CIconBitmap& picture, const CString& path, LONG trackId) {
    if (trackId == -1) return E_INVALIDARG;
    if (picture.Width() < 1 || picture.Height() < 1) return kFileUnreadable;
    // The old icons go only once the new picture is read and converted.
    RemoveTrackIcons(trackId);
    ICON_RECORD record;
    const std::u16string p = path.GetString();
    const size_t slash = p.find_last_of(u"\\/");
    const CString name(slash == std::u16string::npos ? p.c_str() : p.substr(slash + 1).c_str());
    // Names too long for the field are left empty rather than cut. The icon is still set, but
    // ExportMasterFiles skips one without a file name.
    if (name.GetLength() < kNameChars) record.fileName = name;
    const CString sub = RelativeFolder(path);
    if (sub.GetLength() < kNameChars) record.subFolder = sub;
    const COLORREF key = picture.FirstPixelColour();
    record.bitmap = Compose(picture, kMaster, CLR_INVALID, CLR_INVALID);
    const IconBitmapPtr master = record.bitmap;
    // Passed as a copy because the same record then serves the variants.
    AssignIcon(trackId, record, kMaster);
    return RenderVariants(trackId, *master, record, key);
}

// Only the track's links go. The records stay in the table for other tracks that use them, until
// PurgeUnusedIcons runs.
HRESULT CIconManager::RemoveTrackIcons(LONG trackId) {
    m_tracks.erase(trackId);
    UpdateAssignments();
    return S_OK;
}

// Copies ids, not bitmaps, so both tracks show the same records. Returns 1 when the source has no
// icons, and a target that already has some keeps them.
HRESULT CIconManager::CopyTrackIcons(LONG from, LONG to) {
    if (from == -1 || to == -1) return E_INVALIDARG;
    auto t = m_tracks.find(from);
    if (t == m_tracks.end()) return 1;
    m_tracks.emplace(to, KindMap(t->second));
    UpdateAssignments();
    return S_OK;
}

// Rebuilds the table from the ids the tracks still name. Ids do not change, so the tracks' maps
// stay valid.
void CIconManager::PurgeUnusedIcons() {
    IconTable kept;
    for (const auto& [track, kinds] : m_tracks)
        for (const auto& [kind, id] : kinds) {
            auto icon = m_icons.find(id);
            if (icon != m_icons.end()) kept.emplace(id, icon->second);
        }
    m_icons.swap(kept);
    ForgetPixelIndex();
}

// Empties only this manager's tables; the recorded colours and the shared defaults stay.
void CIconManager::Clear() {
    m_tracks.clear();
    m_icons.clear();
    ForgetPixelIndex();
    m_hasAssignments = FALSE;
}

// m_colours holds the backgrounds the variants were drawn on, and after a load it may hold those
// stored in the project. Any kind whose colour differs now is drawn again. Returns 1 when nothing
// changed.
HRESULT CIconManager::RefreshBackgroundColours() {
    std::map<int, COLORREF> changed;
    for (const auto& [kind, colour] : m_colours)
        if (colour != GetKindBackgroundColour(kind)) changed[kind] = GetKindBackgroundColour(kind);
    const HRESULT hr = changed.empty() ? 1 : RerenderVariants(changed);
    m_colours = CurrentColours();
    return hr;
}

HRESULT CIconManager::RerenderVariants(const std::map<int, COLORREF>& changed) {
    HRESULT hr = 1;
    ForgetPixelIndex();
    for (auto& [track, kinds] : m_tracks) {
        auto master = kinds.find(kMaster);
        // Variants can only be redrawn from a master, so a track without one keeps its pictures.
        if (master == kinds.end() || !m_icons.count(master->second)) continue;
        const IconBitmapPtr masterBitmap = m_icons[master->second].bitmap;
        if (!masterBitmap) continue;
        for (auto& [kind, id] : kinds) {
            auto colour = changed.find(kind);
            auto icon = m_icons.find(id);
            if (colour == changed.end() || icon == m_icons.end()) continue;
            // The colour keyed out when the variant was made (the picture's, not the letter-boxed
            // master's first pixel). A new bitmap: an undo state that shares the old one keeps it.
            const COLORREF key = icon->second.transparent != CLR_INVALID ? icon->second.transparent
                                                                          : masterBitmap->FirstPixelColour();
            icon->second.bitmap = Compose(*masterBitmap, kind, key, colour->second);
            hr = S_OK;
        }
    }
    // The defaults belong to all managers, so their variants are redrawn for every one of them.
    // Ids stay, and only the bitmaps behind them change.
    Defaults& d = Shared();
    for (const auto& [kind, colour] : changed) {
        auto k = d.index.find(kind);
        if (k == d.index.end()) continue;
        for (const auto& [type, id] : k->second) {
            auto m = d.index[kMaster].find(type);
            if (m == d.index[kMaster].end() || !d.pool.count(m->second) || !d.pool.count(id)) continue;
            const CIconBitmap& masterBitmap = *d.pool[m->second];
            d.pool[id] = Compose(masterBitmap, kind, masterBitmap.FirstPixelColour(), colour);
            hr = S_OK;
        }
    }
    return hr;
}

// ---- Undo snapshots ----------------------------------------------------------------------------

CIconManager::State CIconManager::Capture(const std::vector<LONG>& trackIds) const {
    State s;
    for (LONG id : trackIds) {
        auto t = m_tracks.find(id);
        if (t == m_tracks.end()) {
            // Inserts an empty map on purpose: RestoreState reads it as "this track had no icons"
            // and removes any it has by then.
            s.tracks[id];
            continue;
        }
        for (const auto& [kind, icon] : t->second) {
            auto r = m_icons.find(icon);
            // Copies the record but shares its bitmap, so a snapshot costs little and survives a
            // purge of the table.
            if (r != m_icons.end()) s.icons[icon] = r->second;
        }
        s.tracks[id] = t->second;
    }
    return s;
}

void CIconManager::RestoreState(const State& state) {
    if (state.tracks.empty()) return;
    // Records return under their old ids, since the kind maps restored below refer to those.
    for (const auto& [id, record] : state.icons) m_icons[id] = record;
    ForgetPixelIndex();
    for (const auto& [id, kinds] : state.tracks) {
        if (kinds.empty()) RemoveTrackIcons(id);
        else m_tracks[id] = kinds;
    }
    UpdateAssignments();
}

// ---- The chunk ---------------------------------------------------------------------------------

namespace {

// Comes to 548 bytes: the id at 0, the file name at 4, the subfolder at 264, the bitmap header at
// 524. The pixels follow, then 4 bytes for the key colour.
constexpr size_t kEntryFixed = 4 + 260 + 260 + 24;  // before the pixels
// Limits a stored picture to 4096 rows of 12288 bytes, about 50 MB, so the size products below
// stay within 32 bits.
constexpr int kMaxStoredSide = 4096;

// Reads byte by byte, low byte first, so the data may lie at any address.
uint32_t Get32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Get16(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// A 260-byte name field in the system code page, terminated, the rest zero.
void PutName(std::vector<BYTE>* out, const CString& name) {
    // Cut to 259 bytes, so the zero-filled field always ends in a terminator.
    std::string narrow = Utf16ToAnsi(name.GetString());
    if (narrow.size() > 259) narrow.resize(259);
    const size_t at = out->size();
    out->resize(at + 260, 0);
    std::memcpy(out->data() + at, narrow.data(), narrow.size());
}
CString GetName(const BYTE* p) {
    const size_t n = strnlen(reinterpret_cast<const char*>(p), 259);  // terminated at 260 whatever the file says
    return CString(AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(p), n)).c_str());
}
CString GetWideName(const BYTE* p) {
    // Reads at most 259 characters, or 518 bytes, of a 520-byte field, and stops at the first
    // zero.
    std::u16string s;
    for (size_t i = 0; i < 259; ++i) {
        const char16_t c = char16_t(Get16(p + 2 * i));
        if (!c) break;
        s.push_back(c);
    }
    return CString(s.c_str());
}

// The 24-byte BITMAP of a 24-bit picture (the pointer field is meaningless in a file).
void PutBitmapHeader(std::vector<BYTE>* out, const CIconBitmap& b) {
    // In order: type, width, height, bytes per row, planes, bits per pixel and the pointer, 24
    // bytes together. CheckBitmapHeader reads the same offsets.
    persistio::AppendU32(*out, 0);
    persistio::AppendU32(*out, uint32_t(b.Width()));
    persistio::AppendU32(*out, uint32_t(b.Height()));
    persistio::AppendU32(*out, uint32_t(b.Stride()));
    persistio::AppendU16(*out, 1);
    persistio::AppendU16(*out, 24);
    persistio::AppendU32(*out, 0);
}

// Width, height and row length of a stored BITMAP that a 24-bit picture of this library can take.
bool CheckBitmapHeader(const BYTE* p, int* w, int* h, size_t* stride) {
    // Read as signed, so sizes of 2^31 and more turn negative and fail the test below.
    const int32_t width = int32_t(Get32(p + 4)), height = int32_t(Get32(p + 8));
    const uint32_t widthBytes = Get32(p + 12), planes = Get16(p + 16), bits = Get16(p + 18);
    if (bits != 24 || planes != 1 || width < 1 || height < 1 || width > kMaxStoredSide || height > kMaxStoredSide) return false;
    // The row length must be exactly what CIconBitmap uses: a width of 5 needs 15 bytes, rounded
    // up to 16. Only then can the readers copy the pixels in one block.
    if (widthBytes != ((uint32_t(width) * 3 + 3) & ~3u)) return false;
    *w = width, *h = height, *stride = widthBytes;
    return true;
}

// Links the library to the persistence framework. The version in the tag selects the part: 0 for
// icons and track maps, 1 for background colours.
class CIconsPersist : public COVKPersistObject {
public:
    explicit CIconsPersist(CIconManager* manager)
        : COVKPersistObject(PERSIST_CIconManager_ICONS_PERSIST.Tag()), m_manager(manager) {}
    BOOL IsInlineOnly() override { return TRUE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override {
        const WORD version = PersistTagVersion(tag);
        if (version > 1) return S_OK;  // a later part this build does not know
        if (archive->IsStoring()) {
            std::vector<BYTE> bytes;
            if (version == 0) m_manager->WriteVersion0(&bytes);
            else m_manager->WriteVersion1(&bytes);
            return archive->SerializeBytes(DWORD(bytes.size()), bytes.data());
        }
        // The part is read whole, within what the chunk says it holds.
        std::vector<BYTE> bytes;
        // Finds the part's length by trial. It takes blocks of 1 MB while they fit, then halves
        // the step each time one does not, until the step is 0. A part of 1 MB + 5 bytes is read
        // as 1 MB, 4 and 1.
        for (DWORD step = 1u << 20; step;) {
            if (FAILED(archive->CheckRemaining(step, 1))) {
                step >>= 1;
                continue;
            }
            const size_t at = bytes.size();
            bytes.resize(at + step);
            const HRESULT hr = archive->SerializeBytes(step, bytes.data() + at);
            if (FAILED(hr)) return hr;
        }
        size_t used = 0;
        return version == 0 ? m_manager->ReadVersion0(bytes.data(), bytes.size(), &used)
                            : m_manager->ReadVersion1(bytes.data(), bytes.size(), &used);
    }

private:
    // Borrowed: the manager creates this object for the length of one save or load.
    CIconManager* m_manager;
};

}  // namespace

// The purge is why this writer is not const. Undo states hold copies of their records and are not
// affected.
void CIconManager::WriteVersion0(std::vector<BYTE>* out) {
    // Only the icons the kind maps name are written.
    PurgeUnusedIcons();
    persistio::AppendU32(*out, uint32_t(m_icons.size()));
    for (const auto& [id, record] : m_icons) {
        persistio::AppendU32(*out, uint32_t(id));
        PutName(out, record.fileName);
        PutName(out, record.subFolder);
        // A record without a bitmap is written as one black pixel, so each entry keeps the layout
        // the reader expects.
        const CIconBitmap empty(1, 1);
        const CIconBitmap& b = record.bitmap ? *record.bitmap : empty;
        PutBitmapHeader(out, b);
        // Written as held in memory, bottom row first and with padding.
        out->insert(out->end(), b.Bits(), b.Bits() + b.BitsSize());
        persistio::AppendU32(*out, record.transparent);
    }
    persistio::AppendU32(*out, uint32_t(m_tracks.size()));
    for (const auto& [track, kinds] : m_tracks) {
        persistio::AppendU32(*out, uint32_t(track));
        persistio::AppendU32(*out, uint32_t(kinds.size()));
        for (const auto& [kind, id] : kinds) {
            persistio::AppendU32(*out, uint32_t(kind));
            persistio::AppendU32(*out, uint32_t(id));
        }
    }
}

// Saved so that a later load can tell which backgrounds the stored variants were drawn on and
// refresh those that differ.
void CIconManager::WriteVersion1(std::vector<BYTE>* out) const {
    persistio::AppendU32(*out, uint32_t(m_colours.size()));
    for (const auto& [kind, colour] : m_colours) {
        persistio::AppendU32(*out, uint32_t(kind));
        persistio::AppendU32(*out, colour);
    }
}

// Parses everything into local tables and touches the library only once the whole part has proved
// sound. Any corrupt count, header, id or length therefore leaves the library as it was.
HRESULT CIconManager::ReadVersion0(const BYTE* p, size_t size, size_t* used) {
    size_t at = 0;
    // `at` never passes `size`, so the subtraction cannot wrap, whereas at + n might.
    auto need = [&](size_t n) { return n <= size - at; };
    if (!need(4)) return STG_E_DOCFILECORRUPT;
    const uint32_t count = Get32(p + at);
    at += 4;
    // An entry takes at least 556 bytes: 548 fixed, one row of 4 and the colour. With 1000 bytes
    // left a count of 2 is refused before anything is read.
    if (count > (size - at) / (kEntryFixed + 4 + 4)) return STG_E_DOCFILECORRUPT;
    const bool merging = m_remap && !m_remap->empty();
    IconTable icons;
    std::map<int, int> renumbered;
    for (uint32_t i = 0; i < count; ++i) {
        if (!need(kEntryFixed)) return STG_E_DOCFILECORRUPT;
        const int id = int32_t(Get32(p + at));
        ICON_RECORD record;
        record.fileName = GetName(p + at + 4);
        record.subFolder = GetName(p + at + 264);
        int w = 0, h = 0;
        size_t stride = 0;
        if (!CheckBitmapHeader(p + at + 524, &w, &h, &stride)) return STG_E_DOCFILECORRUPT;
        at += kEntryFixed;
        if (!need(stride * size_t(h)) || !need(stride * size_t(h) + 4)) return STG_E_DOCFILECORRUPT;
        record.bitmap = std::make_shared<CIconBitmap>(w, h);
        std::memcpy(record.bitmap->Bits(), p + at, stride * size_t(h));
        at += stride * size_t(h);
        record.transparent = Get32(p + at);
        at += 4;
        // Negative or repeated ids mean a corrupt part.
        if (id < 0 || icons.count(id)) return STG_E_DOCFILECORRUPT;
        icons[id] = std::move(record);
    }
    if (!need(4)) return STG_E_DOCFILECORRUPT;
    const uint32_t tracks = Get32(p + at);
    at += 4;
    // Each track needs at least its id and its count, 8 bytes; the kind pairs below are bounded
    // the same way.
    if (tracks > (size - at) / 8) return STG_E_DOCFILECORRUPT;
    TrackTable table;
    for (uint32_t i = 0; i < tracks; ++i) {
        if (!need(8)) return STG_E_DOCFILECORRUPT;
        const LONG track = LONG(int32_t(Get32(p + at)));
        const uint32_t kinds = Get32(p + at + 4);
        at += 8;
        if (kinds > (size - at) / 8) return STG_E_DOCFILECORRUPT;
        KindMap& map = table[track];
        for (uint32_t k = 0; k < kinds; ++k) {
            map[int32_t(Get32(p + at))] = int32_t(Get32(p + at + 4));
            at += 8;
        }
    }
    // Whole: now it goes into the library.
    ForgetPixelIndex();
    // Stored ids are kept here and overwrite equal ones, which suits a library that Load has just
    // cleared.
    if (!merging) {
        for (auto& [id, record] : icons) m_icons[id] = std::move(record);
        for (auto& [track, kinds] : table) m_tracks[track] = std::move(kinds);
    } else {
        for (auto& [id, record] : icons) {
            const int fresh = NextIconId();
            // When merging, stored ids may clash with those in the library, so every record gets a
            // new one, and the kind maps are translated to match.
            renumbered[id] = fresh;
            m_icons[fresh] = std::move(record);
        }
        for (auto& [track, kinds] : table) {
            KindMap moved;
            for (const auto& [kind, id] : kinds) {
                auto n = renumbered.find(id);
                moved[kind] = n == renumbered.end() ? id : n->second;
            }
            // A stored track may stand for several new tracks, each of which gets the icons.
            // Tracks the map does not name are left out, and a target that already has icons keeps
            // them.
            const auto [first, last] = m_remap->equal_range(track);
            for (auto to = first; to != last; ++to) m_tracks.emplace(to->second, moved);
        }
        // The map serves one load; clearing it makes the next one an ordinary load.
        m_remap->clear();
    }
    UpdateAssignments();
    *used = at;
    return S_OK;
}

HRESULT CIconManager::ReadVersion1(const BYTE* p, size_t size, size_t* used) {
    if (size < 4) return STG_E_DOCFILECORRUPT;
    const uint32_t count = Get32(p);
    // The size was checked to be at least 4, so the subtraction cannot wrap. Until this test has
    // passed, the old colours stand.
    if (count > (size - 4) / 8) return STG_E_DOCFILECORRUPT;
    m_colours.clear();
    for (uint32_t i = 0; i < count; ++i) m_colours[int32_t(Get32(p + 4 + 8 * i))] = Get32(p + 8 + 8 * i);
    *used = 4 + 8 * size_t(count);
    return S_OK;
}

// `out` is replaced only when everything succeeded. The stream owns its memory, so releasing it
// frees the buffer.
HRESULT CIconManager::SaveChunk(std::vector<BYTE>* out) {
    if (!out) return E_POINTER;
    CIconsPersist persist(this);
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    hr = persist.Save(stream, TRUE);
    std::vector<BYTE> bytes;
    // Exactly the chunk: the stream's position after the save, nothing of its spare room.
    if (SUCCEEDED(hr)) hr = ReadSavedState(stream, &bytes);
    stream->Release();
    if (SUCCEEDED(hr)) out->swap(bytes);
    return hr;
}

HRESULT CIconManager::LoadChunk(const BYTE* data, size_t size) {
    IStream* stream = nullptr;
    HRESULT hr = NewStateStream(data, size, &stream);
    if (FAILED(hr)) return hr;
    // A chunk read in part gives the library back as it was.
    TrackTable tracks = m_tracks;
    // Needed because the parts go in one by one: the icons may already be in the library when a
    // later part fails. The copies share their bitmaps and so are cheap.
    IconTable icons = m_icons;
    std::map<int, COLORREF> colours = m_colours;
    CIconsPersist persist(this);
    hr = persist.Load(stream);
    stream->Release();
    if (FAILED(hr)) {
        m_tracks.swap(tracks);
        m_icons.swap(icons);
        m_colours.swap(colours);
        ForgetPixelIndex();
        UpdateAssignments();
    }
    return hr;
}

// The bag decides the result. Writing the picture files afterwards is an extra, and its failures
// are not reported.
HRESULT CIconManager::Save(CSeq* project) {
    if (!project) return E_INVALIDARG;
    CSeqBagSet* bags = project->GetBagSet();
    if (!bags) return E_FAIL;
    std::vector<BYTE> chunk;
    HRESULT hr = SaveChunk(&chunk);
    if (FAILED(hr)) return hr;
    if (chunk.empty()) return E_FAIL;
    if (!bags->Replace(kBagName, chunk.data(), DWORD(chunk.size()))) return E_OUTOFMEMORY;
    ExportMasterFiles();
    return S_OK;
}

// Puts the masters back as picture files in the icons folder, for instance when a project comes
// from another computer. Files that exist are never overwritten, and a failure skips only that
// icon.
void CIconManager::ExportMasterFiles() const {
    if (m_folder.IsEmpty()) return;
    for (const auto& [track, kinds] : m_tracks) {
        auto k = kinds.find(kMaster);
        if (k == kinds.end()) continue;
        auto icon = m_icons.find(k->second);
        if (icon == m_icons.end() || !icon->second.bitmap || icon->second.fileName.IsEmpty()) continue;
        const ICON_RECORD& r = icon->second;
        // Names from a project file never reach outside the icons folder.
        if (!SafeRelative(r.subFolder, true) || !SafeRelative(r.fileName, false)) continue;
        std::u16string sub = r.subFolder.GetString();
        for (char16_t& c : sub)
            if (c == u'\\') c = u'/';
        const std::string base = TalvoNativePath(m_folder.GetString());
        if (base.empty()) continue;
        const std::filesystem::path folder = std::filesystem::path(base) / Utf16ToUtf8(sub);
        const std::filesystem::path file = folder / Utf16ToUtf8(r.fileName.GetString());
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) continue;
        std::filesystem::create_directories(folder, ec);
        const std::vector<BYTE> bytes = r.bitmap->ToBmpFile();
        if (bytes.empty()) continue;
        // Written beside and moved into place: never a half file under the name.
        const std::filesystem::path temp = file.string() + ".part";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) continue;
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out.flush()) {
                out.close();
                std::filesystem::remove(temp, ec);
                continue;
            }
        }
        // The stream was closed at the end of the block above, so the file is complete before it
        // gets its final name.
        std::filesystem::rename(temp, file, ec);
        if (ec) std::filesystem::remove(temp, ec);
    }
}

// An older bag takes precedence over the current one and is removed once read, so the next save
// leaves only the new form. Without `merge` the library is cleared first and stays empty when the
// project has no icon bag, which is reported as E_UNEXPECTED.
HRESULT CIconManager::Load(CSeq* project, BOOL merge) {
    if (!project || !project->GetBagSet()) return E_UNEXPECTED;
    CSeqBagSet* bags = project->GetBagSet();
    // A read that fails gives the library back as it was and leaves the bag where it is.
    TrackTable tracks = m_tracks;
    IconTable icons = m_icons;
    std::map<int, COLORREF> colours = m_colours;
    auto restore = [&] {
        m_tracks.swap(tracks);
        m_icons.swap(icons);
        m_colours.swap(colours);
        ForgetPixelIndex();
        UpdateAssignments();
    };
    if (!merge) Clear();
    CSeqBag* bag = nullptr;
    if (bags->Find(kLegacyBagName, &bag) && bag) {
        const HRESULT hr = LoadLegacyBag(bag->GetData(), bag->GetSize(), merge);
        if (FAILED(hr)) {
            restore();
            return hr;
        }
        bags->Remove(kLegacyBagName, TRUE);
        // The order matters: converting turns each old picture into a master with variants, which
        // leaves the old record unused, and only then can the purge drop it.
        ConvertLegacyKinds();
        PurgeUnusedIcons();
        RefreshBackgroundColours();
        UpdateAssignments();
        return hr;
    }
    if (bags->Find(kBagName, &bag) && bag) {
        if (bag->GetSize() < 1) return S_FALSE;
        const HRESULT hr = LoadChunk(bag->GetData(), bag->GetSize());
        if (FAILED(hr)) {
            restore();
            return E_FAIL;
        }
        ConvertLegacyKinds();
        PurgeUnusedIcons();
        // Runs after the purge, so no unused pictures are scaled. The colour refresh comes next
        // and redraws at the current sizes those variants whose background changed.
        RescaleAfterLoad();
        RefreshBackgroundColours();
        UpdateAssignments();
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Reads the older layout: a byte count, that many bytes of icon entries, then two lists of track
// and icon pairs. An entry has 1068 fixed bytes, with names in UTF-16, followed by its pixels.
// Entries are collected locally first, so a corrupt one adds nothing to the library.
HRESULT CIconManager::LoadLegacyBag(const BYTE* p, size_t size, BOOL merge) {
    if (!p) return E_UNEXPECTED;
    if (size < 1) return S_FALSE;
    constexpr size_t kWideName = 520;
    constexpr size_t kFixed = 4 + 2 * kWideName + 24;  // 1068
    if (size < 4) return E_FAIL;
    const uint32_t listBytes = Get32(p);
    if (listBytes > size - 4) return E_FAIL;
    size_t at = 4;
    const size_t listEnd = 4 + size_t(listBytes);
    IconTable icons;
    std::map<int, int> used;  // stored id -> id in the library
    int next = NextIconId();
    while (at < listEnd) {
        if (listEnd - at < kFixed) return E_FAIL;
        const int stored = int32_t(Get32(p + at));
        int w = 0, h = 0;
        size_t stride = 0;
        if (stored < 0 || !CheckBitmapHeader(p + at + 4 + 2 * kWideName, &w, &h, &stride)) return E_FAIL;
        const size_t pixels = stride * size_t(h);
        if (listEnd - at - kFixed < pixels) return E_FAIL;
        ICON_RECORD record;
        record.fileName = GetWideName(p + at + 4);
        record.subFolder = GetWideName(p + at + 4 + kWideName);
        record.transparent = 0;
        record.bitmap = std::make_shared<CIconBitmap>(w, h);
        // GetBitmapBits order: top row first.
        const BYTE* rows = p + at + kFixed;
        for (int y = 0; y < h; ++y)
            std::memcpy(record.bitmap->Bits() + stride * size_t(h - 1 - y), rows + stride * size_t(y), stride);
        int id = stored;
        // An id that is taken moves to the next free one. If `next` is 5 and stored id 2 is taken,
        // the record gets 5 and `next` becomes 6; `used` remembers 2 -> 5 for the track lists.
        if (merge && (m_icons.count(id) || icons.count(id))) id = std::max(next, icons.empty() ? 0 : icons.rbegin()->first + 1);
        next = std::max(next, id + 1);
        used[stored] = id;
        icons[id] = std::move(record);
        at += kFixed + pixels;
    }
    // Two pair lists read in step; the first names each track's large icon.
    std::vector<std::pair<LONG, int>> lists[2];
    for (auto& list : lists) {
        if (size - at < 4) break;
        const uint32_t bytes = Get32(p + at);
        at += 4;
        // A list that claims more than is left is read up to the end, and a remainder under 8
        // bytes is skipped: 20 bytes give two pairs.
        const size_t end = at + std::min<size_t>(bytes, size - at);
        for (; at + 8 <= end; at += 8) list.emplace_back(LONG(int32_t(Get32(p + at))), int32_t(Get32(p + at + 4)));
        at = end;
    }
    for (auto& [id, record] : icons) m_icons[id] = std::move(record);
    ForgetPixelIndex();
    const bool remapping = m_remap && !m_remap->empty();
    // Only pairs present in both lists count, so a missing second list assigns no icons.
    const size_t n = std::min(lists[0].size(), lists[1].size());
    for (size_t i = 0; i < n; ++i) {
        LONG track = lists[0][i].first;
        int icon = lists[0][i].second;
        if (merge) {
            auto u = used.find(icon);
            if (u != used.end()) icon = u->second;
            // Merging without a track map adds the icons but assigns them to no track.
            if (!remapping) break;
        }
        if (remapping) {
            const auto [first, last] = m_remap->equal_range(track);
            for (auto to = first; to != last; ++to) m_tracks.emplace(to->second, KindMap{{kSizeLarge, icon}});
            continue;
        }
        // kSizeLarge marks the picture as not yet converted; ConvertLegacyKinds looks for exactly
        // this kind.
        m_tracks.emplace(track, KindMap{{kSizeLarge, icon}});
    }
    if (remapping) m_remap->clear();
    UpdateAssignments();
    return S_OK;
}

void CIconManager::ConvertLegacyKinds() {
    // Tracks are collected first because the loop below changes their maps.
    std::vector<LONG> old;
    for (const auto& [track, kinds] : m_tracks)
        if (kinds.count(kSizeLarge)) old.push_back(track);
    for (LONG track : old) {
        const int id = m_tracks[track][kSizeLarge];
        // Emptied so that AssignIcon, which does not overwrite, can enter the new kinds. The id
        // was read beforehand for that reason.
        m_tracks[track].clear();
        auto icon = m_icons.find(id);
        if (icon == m_icons.end() || !icon->second.bitmap) continue;
        // A copy, so the old record keeps its picture for other tracks that still refer to it.
        ICON_RECORD record = icon->second;
        const IconBitmapPtr picture = record.bitmap;
        const COLORREF key = picture->FirstPixelColour();
        record.bitmap = Compose(*picture, kMaster, CLR_INVALID, CLR_INVALID);
        record.transparent = CLR_INVALID;
        const IconBitmapPtr master = record.bitmap;
        AssignIcon(track, record, kMaster);
        RenderVariants(track, *master, record, key);
    }
    // Tracks whose old icon was missing are left with an empty map; erasing them lets them show
    // the default.
    for (auto it = m_tracks.begin(); it != m_tracks.end();) it = it->second.empty() ? m_tracks.erase(it) : std::next(it);
    UpdateAssignments();
}

// The icon sizes are settings, so a project saved under other settings brings pictures of other
// sizes. These are fitted to the current ones.
void CIconManager::RescaleAfterLoad() {
    for (auto& [track, kinds] : m_tracks) {
        // The loop walks a copy because AssignIcon may add a tiny icon to the track's map
        // meanwhile.
        const KindMap before = kinds;
        for (const auto& [kind, id] : before) {
            auto icon = m_icons.find(id);
            if (icon == m_icons.end() || !icon->second.bitmap) continue;
            const CIconBitmap& b = *icon->second.bitmap;
            const SIZE want = kind == kMaster ? SIZE{kMasterSide, kMasterSide}
                              : (kind >= kLarge && kind <= kTinyAlt) ? GetIconSize(kind) : SIZE{0, 0};
            if ((kind == kSmall || kind == kSmallSelected) && !before.count(kTiny)) {
                ICON_RECORD tiny = icon->second;
                auto t = std::make_shared<CIconBitmap>(kTinySide, kTinySide);
                t->Fill(b.FirstPixelColour());
                icons::CropFit(*t, b);
                tiny.bitmap = t;
                // Plain and selected small icons can both get here; the first one reached supplies
                // the tiny icon.
                if (!kinds.count(kTiny)) AssignIcon(track, tiny, kTiny);
                continue;
            }
            // Kinds without a known size have 0 x 0 and are skipped, as are pictures that already
            // match.
            if (want.cx < 1 || (b.Width() == want.cx && b.Height() == want.cy)) continue;
            auto scaled = std::make_shared<CIconBitmap>(want.cx, want.cy);
            // Fit centres a smaller picture without enlarging it, so the bands around it take the
            // colour of its first pixel instead of black.
            scaled->Fill(b.FirstPixelColour());
            icons::Fit(*scaled, b, false);
            // The id stays the same, so other tracks that share the icon get the scaled picture
            // too.
            icon->second.bitmap = scaled;
            ForgetPixelIndex();
        }
    }
}

// The caller owns the result. Without an application object the settings keep their initial
// values, and the constructor replaces sizes of 0 or less by 48 and 32.
CIconManager* CIconManager::Create() {
    Settings s;
    if (CFenwirthApp* app = GetFenwirthApp()) {
        s.large = app->GetIniInt(u"LargeIconHeight", 48);
        s.small = app->GetIniInt(u"SmallIconHeight", 32);
        s.transparent = app->GetIniInt(u"IconTopLeftPixelTransparent", 1) != 0;
        s.folder = app->GetUserPathFolder(kTrackIconsFolder);
    }
    // Asked again at every call and not stored, which is how RefreshBackgroundColours notices a
    // changed colour scheme.
    s.screenColour = [](int index) { return StripScreenColor(index); };
    return new CIconManager(std::move(s));
}
