// Block transfers: PatBlt, BitBlt and StretchBlt with any ROP3, TransparentBlt and AlphaBlend,
// all worked out on the pixels. Monochrome sources take the destination's text colour for 0 and
// its background colour for 1; colour sources going to monochrome give 1 where they match the
// source DC's background colour.
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {
namespace {

// Source pixels, already copied when the source and destination share a surface.
struct Source {
    // Points into the bitmap or into copy below. A moved Source keeps its buffer, but a duplicated
    // one would still read the first one's.
    const uint8_t* top = nullptr;
    ptrdiff_t stride = 0;
    int w = 0, h = 0;
    bool mono = false;
    uint32_t bk = 0xFFFFFF;  // the source DC's background colour (colour -> monochrome)
    std::vector<uint32_t> copy;
    // Checks no bounds: callers test the coordinates first, or turn down a rectangle that leaves
    // the source, as AlphaBlend does.
    uint32_t at(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(top + static_cast<ptrdiff_t>(y) * stride)[x];
    }
};

// The whole bitmap is copied, not just the rectangle, so source coordinates mean the same either
// way. Without the copy, a blit within one surface could read pixels it had already written.
Source sourceOf(const Bitmap* b, const DC* dc, bool copy) {
    Source s;
    s.w = b->width;
    s.h = b->height;
    s.mono = b->mono;
    s.bk = dc ? resolvePixel(dc, dc->st.bk, false) : 0xFFFFFF;
    if (copy) {
        s.copy.resize(static_cast<size_t>(s.w) * s.h);
        // Copied row by row because the bitmap's stride need not be width * 4, while the copy is
        // packed.
        for (int y = 0; y < s.h; ++y) std::memcpy(&s.copy[static_cast<size_t>(y) * s.w], b->row(y), static_cast<size_t>(s.w) * 4);
        s.top = reinterpret_cast<const uint8_t*>(s.copy.data());
        s.stride = s.w * 4;
    } else {
        s.top = b->top;
        s.stride = b->stride;
    }
    return s;
}

// Maps destination pixels onto the source rectangle (nearest pixel; negative extents mirror).
struct Mapping {
    RECT dst{};  // surface coordinates
    int sx = 0, sy = 0, sw = 0, sh = 0;
    bool flipX = false, flipY = false;
    // Stays false when an extent is zero. srcX and srcY divide by the destination size, so they
    // need a valid mapping.
    bool valid = false;
    // Samples at the centre of the destination pixel. Two source pixels over four destination ones
    // give 1*2/8, 3*2/8, 5*2/8, 7*2/8, so offsets 0, 0, 1, 1, or 1, 1, 0, 0 when flipped. The
    // products are 64-bit so that large extents do not overflow.
    int srcX(int x) const {
        int64_t u = (static_cast<int64_t>(x - dst.left) * 2 + 1) * sw / (2 * static_cast<int64_t>(dst.right - dst.left));
        return flipX ? sx + sw - 1 - static_cast<int>(u) : sx + static_cast<int>(u);
    }
    int srcY(int y) const {
        int64_t v = (static_cast<int64_t>(y - dst.top) * 2 + 1) * sh / (2 * static_cast<int64_t>(dst.bottom - dst.top));
        return flipY ? sy + sh - 1 - static_cast<int>(v) : sy + static_cast<int>(v);
    }
};

// Takes x and y in logical units and adds the target's offset here; sx and sy must already be
// source surface pixels. A negative extent becomes positive from its other end: x 10, w -4 turns
// into x 6, w 4. Negative on both sides flips twice, which is no mirroring.
Mapping mapping(const Target& t, int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
    Mapping m;
    if (w < 0) x += w, w = -w, m.flipX = !m.flipX;
    if (h < 0) y += h, h = -h, m.flipY = !m.flipY;
    if (sw < 0) sx += sw, sw = -sw, m.flipX = !m.flipX;
    if (sh < 0) sy += sh, sh = -sh, m.flipY = !m.flipY;
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return m;
    m.dst = RECT{x + t.ox, y + t.oy, x + t.ox + w, y + t.oy + h};
    m.sx = sx, m.sy = sy, m.sw = sw, m.sh = sh;
    m.valid = true;
    return m;
}

// A source pixel as the destination sees it.
uint32_t convert(const Source& s, uint32_t p, const Target& t) {
    if (s.mono && !t.bmp->mono) {
        return (p & 0xFFFFFF) ? resolvePixel(t.dc, t.dc->st.bk, false) : resolvePixel(t.dc, t.dc->st.text, false);
    }
    if (!s.mono && t.bmp->mono) return (p & 0xFFFFFF) == s.bk ? 0xFFFFFF : 0;
    return p;
}

// A plain copy between colour surfaces at one size: row by row, what the pixel loop below gives
// (each destination pixel takes its source pixel whole; those with none keep theirs). Every paint
// of a window reaches the screen through one, so it is worth a path of its own. The rows never
// overlap: a source on the destination's own surface was copied first (sourceOf).
bool copyRows(const Target& t, const Mapping& m, const Source& src) {
    if (src.mono || t.bmp->mono || m.flipX || m.flipY) return false;
    if (m.sw != m.dst.right - m.dst.left || m.sh != m.dst.bottom - m.dst.top) return false;
    // Only destination pixels whose source pixel lies inside the source.
    const int left = m.dst.left - m.sx, top = m.dst.top - m.sy;  // where source pixel (0, 0) lands
    // With dst.left 100 and sx 5, source column 0 lands at 95, and a source 50 wide ends at 145.
    // Columns outside 95..145 have no source pixel and are left alone.
    const RECT inside{std::max<LONG>(m.dst.left, left), std::max<LONG>(m.dst.top, top),
                      std::min<LONG>(m.dst.right, left + src.w), std::min<LONG>(m.dst.bottom, top + src.h)};
    const int n = t.clip.count();
    for (int i = 0; i < n; ++i) {
        const RECT c = t.clip.rect(i);
        RECT x;
        if (!IntersectRect(&x, &c, &inside)) continue;
        const size_t bytes = static_cast<size_t>(x.right - x.left) * 4;
        for (int y = x.top; y < x.bottom; ++y) {
            const uint8_t* from = src.top + static_cast<ptrdiff_t>(m.sy + y - m.dst.top) * src.stride +
                                  static_cast<ptrdiff_t>(m.sx + x.left - m.dst.left) * 4;
            std::memcpy(t.bmp->row(y) + x.left, from, bytes);
        }
    }
    return true;
}

// The operation is the third byte of the ROP code, and src may be null only if that operation does
// not read the source.
BOOL ropBlit(const Target& t, const Mapping& m, const Source* src, DWORD rop) {
    BYTE op = static_cast<BYTE>((rop >> 16) & 0xFF);
    bool useS = ropUsesSource(op), useP = ropUsesPattern(op);
    if (useS && !src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The source copy reads the source, so src is not null here. When copyRows declines it has
    // written nothing, and the general loop below does the whole job.
    if (op == 0xCC && copyRows(t, m, *src)) return TRUE;
    BrushPaint bp;
    if (useP) {
        bp = brushPaint(t, t.dc->st.brush);
        if (bp.none) bp.none = false, bp.solid = true, bp.color = 0;  // a null brush acts as black
    }
    // Gaps in the brush pattern take this colour, so the ROP has a pattern value for them too.
    uint32_t bkPx = resolvePixel(t.dc, t.dc->st.bk, t.bmp->mono);
    bool mono = t.bmp->mono;
    // Averaging is kept to plain colour copies that shrink along at least one axis. Other cases
    // take the nearest pixel.
    bool halftone = useS && op == 0xCC && t.dc->st.stretchMode == HALFTONE && !src->mono && !mono &&
                    (m.sw > m.dst.right - m.dst.left || m.sh > m.dst.bottom - m.dst.top);
    forEachPixel(t, m.dst, [&](uint32_t& d, int x, int y) {
        uint32_t s = 0, p = 0;
        if (useS) {
            int sx = m.srcX(x), sy = m.srcY(y);
            if (sx < 0 || sy < 0 || sx >= src->w || sy >= src->h) return;
            if (halftone) {
                // Average of the source pixels this destination pixel covers.
                int dw = m.dst.right - m.dst.left, dh = m.dst.bottom - m.dst.top;
                // Each range ends where the next begins. Ten source columns over four pixels split
                // at 0, 2, 5, 7 and 10, so none is counted twice or missed.
                int x0 = m.sx + static_cast<int>(static_cast<int64_t>(x - m.dst.left) * m.sw / dw);
                int x1 = m.sx + static_cast<int>(static_cast<int64_t>(x - m.dst.left + 1) * m.sw / dw);
                int y0 = m.sy + static_cast<int>(static_cast<int64_t>(y - m.dst.top) * m.sh / dh);
                int y1 = m.sy + static_cast<int>(static_cast<int64_t>(y - m.dst.top + 1) * m.sh / dh);
                // Mirrors the range inside the source rectangle; the swap keeps its start before
                // its end. With sx 0 and sw 10, columns 0 to 2 become 8 to 10.
                if (m.flipX) std::swap(x0, x1), x0 = 2 * m.sx + m.sw - x0, x1 = 2 * m.sx + m.sw - x1;
                if (m.flipY) std::swap(y0, y1), y0 = 2 * m.sy + m.sh - y0, y1 = 2 * m.sy + m.sh - y1;
                // An axis that is enlarged can give an empty range, so at least one pixel is
                // taken.
                x1 = std::max(x1, x0 + 1), y1 = std::max(y1, y0 + 1);
                uint64_t sum[3] = {0, 0, 0};
                int n = 0;
                for (int yy = std::max(0, y0); yy < std::min(src->h, y1); ++yy)
                    for (int xx = std::max(0, x0); xx < std::min(src->w, x1); ++xx, ++n) {
                        uint32_t q = src->at(xx, yy);
                        sum[0] += (q >> 16) & 0xFF, sum[1] += (q >> 8) & 0xFF, sum[2] += q & 0xFF;
                    }
                if (n == 0) return;
                // Half of n is added to round to nearest: a sum of 10 over 4 pixels gives 12 / 4 =
                // 3. The top byte comes out as 0.
                s = static_cast<uint32_t>(((sum[0] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 | ((sum[2] + n / 2) / n));
            } else {
                s = convert(*src, src->at(sx, sy), t);
            }
        }
        if (useP) {
            p = bp.at(x, y);
            if (p == BrushPaint::kTransparent) p = bkPx;
        }
        uint32_t r = applyRop3(op, p, s, d);
        d = mono ? monoOf(r & 0xFFFFFF) : r;
    });
    return TRUE;
}

// Callers use the bitmap, DC and offsets of the result; the source DC's clip does not limit what
// is read.
bool sourceFor(HDC h, Target& st) {
    if (!makeTarget(h, st)) return false;
    return true;
}

}  // namespace

// Takes no lock itself, unlike the entry points below. px holds ph packed rows of pw pixels, top
// row first, and is read in place, so it must stay valid during the call. On a monochrome target
// white gives 1 and other colours 0, from Source's default bk.
bool blitImage(HDC h, int x, int y, int w, int hh, const uint32_t* px, int pw, int ph, int sx, int sy, int sw, int sh,
               DWORD rop) {
    Target t;
    if (!makeTarget(h, t)) return false;
    Source s;
    s.top = reinterpret_cast<const uint8_t*>(px);
    s.stride = pw * 4;
    s.w = pw;
    s.h = ph;
    Mapping m = mapping(t, x, y, w, hh, sx, sy, sw, sh);
    if (!m.valid) return true;
    // A DIB's pixels are colours of their own: none of the DC's text or background colours apply.
    return ropBlit(t, m, &s, rop) != FALSE;
}

}  // namespace gdi

using namespace gdi;

BOOL PatBlt(HDC h, int x, int y, int w, int hh, DWORD rop) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    BYTE op = static_cast<BYTE>((rop >> 16) & 0xFF);
    if (ropUsesSource(op)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The 1 by 1 source rectangle only makes the mapping valid; no source pixel is read.
    Mapping m = mapping(t, x, y, w, hh, 0, 0, 1, 1);
    if (!m.valid) return TRUE;
    return ropBlit(t, m, nullptr, rop);
}

BOOL StretchBlt(HDC hd, int x, int y, int w, int hh, HDC hs, int sx, int sy, int sw, int sh, DWORD rop) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(hd, t)) return FALSE;
    BYTE op = static_cast<BYTE>((rop >> 16) & 0xFF);
    // Without a source in the ROP, hs is not looked at, so it may be null, as in a fill through
    // BitBlt.
    if (!ropUsesSource(op)) {
        Mapping m = mapping(t, x, y, w, hh, 0, 0, 1, 1);
        return m.valid ? ropBlit(t, m, nullptr, rop) : TRUE;
    }
    Target st;
    if (!hs || !sourceFor(hs, st)) {
        SetLastError(hs ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Bitmaps are compared, not DCs, because two DCs can draw on one surface.
    Source s = sourceOf(st.bmp, st.dc, st.bmp == t.bmp);
    Mapping m = mapping(t, x, y, w, hh, sx + st.ox, sy + st.oy, sw, sh);
    if (!m.valid) return TRUE;
    return ropBlit(t, m, &s, rop);
}

// Both sides get the same extents, so a negative one flips twice and cancels out, and the row copy
// stays possible.
BOOL BitBlt(HDC hd, int x, int y, int w, int hh, HDC hs, int sx, int sy, DWORD rop) {
    return StretchBlt(hd, x, y, w, hh, hs, sx, sy, w, hh, rop);
}

BOOL TransparentBlt(HDC hd, int x, int y, int w, int hh, HDC hs, int sx, int sy, int sw, int sh, UINT key) {
    GDI_LOCK;
    Target t, st;
    if (!makeTarget(hd, t) || !hs || !sourceFor(hs, st)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (w < 0 || hh < 0 || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Source s = sourceOf(st.bmp, st.dc, st.bmp == t.bmp);
    Mapping m = mapping(t, x, y, w, hh, sx + st.ox, sy + st.oy, sw, sh);
    if (!m.valid) return TRUE;
    // The key is resolved in the source DC and compared with the pixel before convert, so it names
    // a source colour, not the text or background colour that a monochrome pixel turns into.
    uint32_t keyPx = resolvePixel(st.dc, key, s.mono);
    forEachPixel(t, m.dst, [&](uint32_t& d, int px, int py) {
        int ax = m.srcX(px), ay = m.srcY(py);
        if (ax < 0 || ay < 0 || ax >= s.w || ay >= s.h) return;
        uint32_t p = s.at(ax, ay);
        if ((p & 0xFFFFFF) == keyPx) return;
        d = convert(s, p, t);
    });
    return TRUE;
}

BOOL AlphaBlend(HDC hd, int x, int y, int w, int hh, HDC hs, int sx, int sy, int sw, int sh, BLENDFUNCTION bf) {
    GDI_LOCK;
    Target t, st;
    if (!makeTarget(hd, t) || !hs || !sourceFor(hs, st)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int ssx = sx + st.ox, ssy = sy + st.oy;
    // Since the whole source rectangle must lie in the bitmap, the pixel loop below needs no
    // bounds test.
    bool outside = ssx < 0 || ssy < 0 || ssx + sw > st.bmp->width || ssy + sh > st.bmp->height;
    bool overlap = false;
    if (st.bmp == t.bmp) {
        RECT a{x + t.ox, y + t.oy, x + t.ox + w, y + t.oy + hh}, b{ssx, ssy, ssx + sw, ssy + sh}, c;
        overlap = IntersectRect(&c, &a, &b);
    }
    if (bf.BlendOp != AC_SRC_OVER || bf.BlendFlags != 0 || (bf.AlphaFormat & ~AC_SRC_ALPHA) || w < 0 || hh < 0 ||
        sw < 0 || sh < 0 || outside || overlap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No copy is needed: overlapping rectangles on one surface were turned down above.
    Source s = sourceOf(st.bmp, st.dc, false);
    Mapping m = mapping(t, x, y, w, hh, ssx, ssy, sw, sh);
    if (!m.valid) return TRUE;
    const uint32_t ca = bf.SourceConstantAlpha;
    const bool perPixel = bf.AlphaFormat & AC_SRC_ALPHA;
    // Divides with rounding, so 255 * 255 gives 255 again and full alpha keeps a channel exact.
    auto div255 = [](uint32_t v) { return (v + 127) / 255; };
    forEachPixel(t, m.dst, [&](uint32_t& d, int px, int py) {
        uint32_t p = convert(s, s.at(m.srcX(px), m.srcY(py)), t);
        uint32_t out = 0;
        if (perPixel) {
            // Premultiplied source: Dst = Src * ca + Dst * (1 - SrcAlpha * ca), channel by channel.
            uint32_t a = div255(((p >> 24) & 0xFF) * ca);
            // With ca 128 and source alpha 255, a is 128. A source channel of 200 gives 100, a
            // destination of 50 keeps 25, and the result is 125. The top byte is blended like the
            // others.
            for (int sh2 = 0; sh2 <= 24; sh2 += 8) {
                uint32_t sc = div255(((p >> sh2) & 0xFF) * ca);
                uint32_t dc = (d >> sh2) & 0xFF;
                // The cap matters for a source whose colours exceed its alpha: a sum over 255
                // would spill into the next channel.
                out |= std::min<uint32_t>(255, sc + div255(dc * (255 - a))) << sh2;
            }
        } else {
            for (int sh2 = 0; sh2 <= 24; sh2 += 8) {
                uint32_t sc = (p >> sh2) & 0xFF, dc = (d >> sh2) & 0xFF;
                // The two weights add up to 255, so no cap is needed. With ca 64, 200 over 100
                // gives (12800 + 19100) / 255, rounded to 125.
                out |= div255(sc * ca + dc * (255 - ca)) << sh2;
            }
        }
        d = t.bmp->mono ? monoOf(out & 0xFFFFFF) : out;
    });
    return TRUE;
}
