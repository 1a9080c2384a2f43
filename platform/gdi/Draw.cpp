// Lines, shapes, rectangle fills, 3-D edges and pixels. Shapes are aliased as on Windows: cairo
// makes the coverage masks of curved shapes and wide pens, polygons are filled by scanline, and
// the pen and brush colours go through the ROP2 on the pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

// Drawing calls lock the library, resolve the HDC into a Target, shift logical coordinates by its
// ox and oy, and reduce the pen and brush to PenPaint and BrushPaint, which the pixel loops use.
// One-pixel pens go through thinLine and plotPen, while wide pens and curved closed shapes become
// masks clipped to the target. Polygons go through forEachFillSpan, whose spans end in
// fillRectWith or directly in the bitmap rows. The DC keeps the current position in logical
// coordinates between MoveToEx, LineTo and PolylineTo. Where a shape has both, the brush is
// applied before the pen.
void renderMaskInto(Mask& m, const Target& t, RECT box, bool antialias, const std::function<void(cairo_t*)>& draw) {
    m.box = RECT{0, 0, 0, 0};
    RECT clipBox = t.clip.box();
    if (!IntersectRect(&m.box, &box, &clipBox)) {
        // Only the box marks the mask as empty here: m.a keeps whatever bytes a reused mask had,
        // so the box has to be checked before the bytes.
        m.box = RECT{0, 0, 0, 0};
        return;
    }
    rasteriseMask(m, antialias, draw);
}

// Runs `draw` on a temporary A8 surface and copies the coverage into m.a as tightly packed rows,
// one byte per pixel. The caller sets m.box first, in surface coordinates. An empty box or a
// surface that can't be created leaves an empty mask, and `draw` is then not called.
void rasteriseMask(Mask& m, bool antialias, const std::function<void(cairo_t*)>& draw) {
    int w = m.box.right - m.box.left, h = m.box.bottom - m.box.top;
    cairo_surface_t* s = w > 0 && h > 0 ? cairo_image_surface_create(CAIRO_FORMAT_A8, w, h) : nullptr;
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // On failure cairo returns an error surface and not null, so it still has to be destroyed.
        if (s) cairo_surface_destroy(s);
        m.box = RECT{0, 0, 0, 0};
        m.a.clear();
        return;
    }
    cairo_t* cr = cairo_create(s);
    // Without antialiasing a pixel is either fully covered or not covered, which gives shapes hard
    // edges.
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Lets `draw` work in surface coordinates: with m.box.left at 100, x = 100 lands in mask
    // column 0.
    cairo_translate(cr, -m.box.left, -m.box.top);
    draw(cr);
    cairo_destroy(cr);
    // cairo may hold back pending drawing, so the surface is flushed before its bytes are read
    // directly.
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    m.a.resize(static_cast<size_t>(w) * h);  // keeps the room a reused mask already has
    // cairo pads its rows and the mask does not: an A8 surface 5 pixels wide has a stride of 8, so
    // the rows must be copied one by one.
    for (int y = 0; y < h; ++y) std::memcpy(&m.a[static_cast<size_t>(y) * w], data + static_cast<ptrdiff_t>(y) * stride, w);
    cairo_surface_destroy(s);
}

// Same as renderMaskInto but with a fresh mask, for callers that have no buffer to reuse.
Mask renderMask(const Target& t, RECT box, bool antialias, const std::function<void(cairo_t*)>& draw) {
    Mask m;
    renderMaskInto(m, t, box, antialias, draw);
    return m;
}

// Resolves a brush against the DC's present colours, background mode and origins. The result is no
// paint, one solid colour, or a pattern cell of w by h pixels stored row by row. It is a snapshot,
// so it has to be made again after the DC's state changes.
BrushPaint brushPaint(const Target& t, Brush* b) {
    BrushPaint bp;
    if (!b || b->style == BS_NULL) return bp;
    const DC* dc = t.dc;
    bool mono = t.bmp->mono;
    bp.none = false;
    // The pattern is anchored in surface coordinates, where the pixel loops call bp.at, so the
    // DC's own origin is added to the brush origin.
    bp.orgX = dc->st.brushOrg.x + dc->origin.x;
    bp.orgY = dc->st.brushOrg.y + dc->origin.y;
    if (b->style == BS_SOLID) {
        bp.color = resolvePixel(dc, b->dcBrush ? dc->st.dcBrush : b->color, mono);
        return bp;
    }
    bp.solid = false;
    if (b->style == BS_HATCHED) {
        bp.w = bp.h = 8;
        uint32_t fg = resolvePixel(dc, b->color, mono);
        // Unless the background mode is OPAQUE, the gaps between hatch lines hold a marker that
        // makes the fill loops leave the pixel as it is.
        uint32_t bg = dc->st.bkMode == OPAQUE ? resolvePixel(dc, dc->st.bk, mono) : BrushPaint::kTransparent;
        bp.pat.resize(64);
        // Builds one 8 by 8 cell that tiles without seams. In row 3, for example, HS_FDIAGONAL
        // sets column 3, HS_BDIAGONAL sets column 4, and HS_DIAGCROSS sets both.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = false;
                switch (b->hatch) {
                    case HS_HORIZONTAL: on = y == 0; break;
                    case HS_VERTICAL: on = x == 0; break;
                    case HS_FDIAGONAL: on = x == y; break;
                    case HS_BDIAGONAL: on = x + y == 7; break;
                    case HS_CROSS: on = x == 0 || y == 0; break;
                    case HS_DIAGCROSS: on = x == y || x + y == 7; break;
                }
                bp.pat[static_cast<size_t>(y) * 8 + x] = on ? fg : bg;
            }
        return bp;
    }
    bp.w = b->patW;
    bp.h = b->patH;
    bp.pat = b->pattern;
    if (b->monoPattern) {  // monochrome patterns: 0 bits in the text colour, 1 bits in the background colour
        uint32_t fg = resolvePixel(dc, dc->st.text, mono), bg = resolvePixel(dc, dc->st.bk, mono);
        for (auto& p : bp.pat) p = p ? bg : fg;
    } else if (mono) {
        // A colour pattern on a monochrome bitmap has its pixels converted first, since the fill
        // loops store or combine these values as they are.
        for (auto& p : bp.pat) p = monoOf(p);
    }
    // A pattern without a width or height has no cell to read from, so it paints nothing.
    if (bp.w <= 0 || bp.h <= 0) bp.none = true;
    return bp;
}

// Fills r, given in surface coordinates, within the clip. A plain colour with R2_COPYPEN is
// written row by row; patterns and other raster operations go pixel by pixel. The fast path has no
// bounds test of its own, so the clip must lie inside the bitmap.
void fillRectWith(const Target& t, RECT r, const BrushPaint& bp, int rop2) {
    if (bp.none) return;
    if (bp.solid && rop2 == R2_COPYPEN && bp.color != BrushPaint::kTransparent) {
        // One colour over whole rows (backgrounds, most fills).
        const int n = t.clip.count();
        // Each clip rectangle takes its own share: a fill from x = 40 to 60 against a clip
        // rectangle from 0 to 50 writes 10 pixels per row.
        for (int i = 0; i < n; ++i) {
            const RECT c = t.clip.rect(i);
            RECT x;
            if (!IntersectRect(&x, &c, &r)) continue;
            for (int y = x.top; y < x.bottom; ++y) std::fill_n(t.bmp->row(y) + x.left, x.right - x.left, bp.color);
        }
        return;
    }
    forEachPixel(t, r, [&](uint32_t& p, int x, int y) {
        uint32_t c = bp.at(x, y);
        // The gaps of a transparent hatch stay untouched whatever the raster operation is.
        if (c == BrushPaint::kTransparent) return;
        p = rop2 == R2_COPYPEN ? c : applyRop2(rop2, c, p);
    });
}

namespace {

// The DC's pen reduced to what the stroking code needs. The default value draws nothing, and that
// is what a missing pen or PS_NULL leaves.
struct PenPaint {
    bool none = true;
    int width = 1;
    uint32_t color = 0;
    std::vector<int> dashes;  // on, off, … in pixels; empty draws solid
    // When set, plotPen draws the gaps of a dashed one-pixel line in bk and does not skip them.
    bool opaqueGaps = false;
    uint32_t bk = 0;
    int rop2 = R2_COPYPEN;
    // closedShape then keeps the whole band inside the box; otherwise a wide pen straddles the
    // outline.
    bool insideFrame = false;
    int cap = PS_ENDCAP_ROUND, join = PS_JOIN_ROUND;
};

PenPaint penPaint(const Target& t) {
    PenPaint pp;
    const DC* dc = t.dc;
    Pen* p = dc->st.pen;
    if (!p || p->style == PS_NULL) return pp;
    bool mono = t.bmp->mono;
    pp.none = false;
    // A width of zero or less counts as one pixel, so later code can divide the work into width 1
    // and wider.
    pp.width = std::max(1, p->width);
    pp.color = resolvePixel(dc, p->dcPen ? dc->st.dcPen : p->color, mono);
    pp.bk = resolvePixel(dc, dc->st.bk, mono);
    pp.opaqueGaps = dc->st.bkMode == OPAQUE;
    pp.rop2 = dc->st.rop2;
    pp.insideFrame = p->style == PS_INSIDEFRAME;
    // Only extended pens carry cap and join styles; the others keep the round defaults.
    if (p->extended) pp.cap = static_cast<int>(p->extStyle & PS_ENDCAP_MASK), pp.join = static_cast<int>(p->extStyle & PS_JOIN_MASK);
    if (pp.width == 1) {
        // Cosmetic styles on a display: the dash units are three pixels long.
        switch (p->style) {
            case PS_DASH: pp.dashes = {18, 6}; break;
            case PS_DOT: pp.dashes = {3, 3}; break;
            case PS_DASHDOT: pp.dashes = {9, 6, 3, 6}; break;
            case PS_DASHDOTDOT: pp.dashes = {9, 3, 3, 3, 3, 3}; break;
            case PS_ALTERNATE: pp.dashes = {1, 1}; break;
            case PS_USERSTYLE:
                // Lengths are held between 1 and 4096: a zero entry still gives a visible run and
                // the period stays above zero.
                for (DWORD d : p->userStyle) pp.dashes.push_back(static_cast<int>(std::max<DWORD>(1, std::min<DWORD>(d, 4096))));
                // plotPen reads even indexes as dashes and odd ones as gaps, so the count must be
                // even: {5} becomes {5, 5}.
                if (pp.dashes.size() % 2) pp.dashes.push_back(pp.dashes.back());
                break;
        }
    } else if (p->style == PS_USERSTYLE) {
        // Wide pens take their user lengths in multiples of the width: an entry of 4 with width 3
        // is 12 pixels. The predefined dash styles have no entry here and draw solid.
        for (DWORD d : p->userStyle) pp.dashes.push_back(static_cast<int>(std::min<DWORD>(d, 4096)) * pp.width);
    }
    return pp;
}

// `inBox`: the clip is one rectangle, so a pixel inside its box needs no test of the region.
void plotPen(const Target& t, const PenPaint& pp, int x, int y, int& step, const RECT* inBox = nullptr) {
    uint32_t c = pp.color;
    if (!pp.dashes.empty()) {
        int period = 0;
        for (int d : pp.dashes) period += d;
        int pos = period > 0 ? step % period : 0;
        bool on = true;
        // Finds the run that holds pos. With dashes {3, 3}, step 7 gives pos 1, in the first run,
        // so it is drawn; step 4 leaves 1 after the first run is taken off and falls in the gap.
        for (size_t i = 0; i < pp.dashes.size(); ++i) {
            if (pos < pp.dashes[i]) {
                on = (i % 2) == 0;
                break;
            }
            pos -= pp.dashes[i];
        }
        // Advanced before the returns below, so that gaps and clipped pixels use up pattern length
        // too.
        ++step;
        if (!on) {
            if (!pp.opaqueGaps) return;
            c = pp.bk;
        }
    }
    if (inBox) {
        if (x < inBox->left || y < inBox->top || x >= inBox->right || y >= inBox->bottom) return;
    } else if (x < 0 || y < 0 || x >= t.bmp->width || y >= t.bmp->height || !t.clip.contains(x, y)) {
        return;
    }
    uint32_t& d = t.bmp->row(y)[x];
    d = pp.rop2 == R2_COPYPEN ? c : applyRop2(pp.rop2, c, d);
}

// A one-pixel line from a to b in surface coordinates, without the end point. Pixel i along the
// major axis sits at the rounded position of the minor axis; only the steps that can fall inside
// the clip are visited, so lines far outside the surface cost nothing.
void thinLine(const Target& t, const PenPaint& pp, POINT a, POINT b, int& step) {
    // The difference of two 32-bit coordinates can exceed 32 bits, hence the 64-bit arithmetic.
    int64_t dx = std::abs(static_cast<int64_t>(b.x) - a.x), dy = std::abs(static_cast<int64_t>(b.y) - a.y);
    int sx = b.x >= a.x ? 1 : -1, sy = b.y >= a.y ? 1 : -1;
    bool xMajor = dx >= dy;
    int64_t n = xMajor ? dx : dy;
    if (n == 0) return;
    RECT c = t.clip.box();
    int64_t lo = 0, hi = n;
    {
        // The dash phase follows from i itself, so skipping steps keeps it.
        int64_t start = xMajor ? a.x : a.y, s = xMajor ? sx : sy;
        int64_t cmin = xMajor ? c.left : c.top, cmax = xMajor ? c.right : c.bottom;  // [cmin, cmax)
        // Solves for the steps whose major coordinate lies in [cmin, cmax). Going up from -10 with
        // a clip from 0 to 100, lo becomes 10, which is pixel 0. Going down from 105, lo becomes
        // 6, which is pixel 99.
        if (s > 0) lo = std::max<int64_t>(lo, cmin - start), hi = std::min<int64_t>(hi, cmax - start);
        else lo = std::max<int64_t>(lo, start - cmax + 1), hi = std::min<int64_t>(hi, start - cmin + 1);
    }
    int base = step;
    const bool oneRect = t.clip.count() == 1;
    // A solid straight run: each clip rectangle takes its part at once, not a test per pixel.
    if (pp.dashes.empty() && (dx == 0 || dy == 0)) {
        if (lo < hi) {
            const int64_t start = xMajor ? a.x : a.y, s = xMajor ? sx : sy;
            // The run is half open and sorted whichever way the line goes. From 10 down to 5 with
            // nothing clipped, lo is 0 and hi is 5, so first is 6 and last is 11: pixels 6 to 10,
            // without the end point 5.
            const int first = static_cast<int>(s > 0 ? start + lo : start - hi + 1);
            const int last = static_cast<int>(s > 0 ? start + hi : start - lo + 1);
            const RECT run = xMajor ? RECT{first, a.y, last, a.y + 1} : RECT{a.x, first, a.x + 1, last};
            forEachPixel(t, run, [&](uint32_t& d, int, int) { d = pp.rop2 == R2_COPYPEN ? pp.color : applyRop2(pp.rop2, pp.color, d); });
        }
        // Counts the full length and not only the visible part, as the loop below does, with a cap
        // so that the value fits an int.
        step = base + static_cast<int>(std::min<int64_t>(n, INT32_MAX / 2));
        return;
    }
    for (int64_t i = lo; i < hi; ++i) {
        __int128 minor = (static_cast<__int128>(2) * i * (xMajor ? dy : dx) + n) / (2 * static_cast<__int128>(n));
        int64_t x = xMajor ? a.x + sx * i : a.x + sx * static_cast<int64_t>(minor);
        int64_t y = xMajor ? a.y + sy * static_cast<int64_t>(minor) : a.y + sy * i;
        // Set from i each time, replacing plotPen's own increment, so the dash phase is right even
        // when the first steps were skipped.
        step = base + static_cast<int>(i);
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
        plotPen(t, pp, static_cast<int>(x), static_cast<int>(y), step, oneRect ? &c : nullptr);
    }
    // The next segment starts as if all n pixels had been visited, even if the clip cut the loop
    // short.
    step = base + static_cast<int>(std::min<int64_t>(n, INT32_MAX / 2));
}

// Combines the pen colour with the pixels the mask covers. The amount of coverage is ignored,
// which suits masks made without antialiasing.
void applyMask(const Target& t, const Mask& m, uint32_t color, int rop2) {
    forEachMasked(t, m, [&](uint32_t& p, uint8_t, int, int) { p = applyRop2(rop2, color, p); });
}

// The brush counterpart of applyMask. Patterns are looked up at the pixel's surface position, so
// neighbouring shapes share one continuous pattern.
void applyMaskBrush(const Target& t, const Mask& m, const BrushPaint& bp, int rop2) {
    if (bp.none) return;
    // The common fill: one colour copied, with nothing to work out for each pixel.
    if (bp.solid && rop2 == R2_COPYPEN && bp.color != BrushPaint::kTransparent) {
        forEachCovered(t, m, [&](uint32_t& p, uint8_t) { p = bp.color; });
        return;
    }
    forEachMasked(t, m, [&](uint32_t& p, uint8_t, int x, int y) {
        uint32_t c = bp.at(x, y);
        if (c != BrushPaint::kTransparent) p = applyRop2(rop2, c, p);
    });
}

// Sets width, cap, join and dashes on the cairo context. A cap or join value not tested for
// becomes round.
void setCairoPen(cairo_t* cr, const PenPaint& pp) {
    cairo_set_line_width(cr, pp.width);
    cairo_set_line_cap(cr, pp.cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                           : pp.cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, pp.join == PS_JOIN_BEVEL   ? CAIRO_LINE_JOIN_BEVEL
                            : pp.join == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                       : CAIRO_LINE_JOIN_ROUND);
    if (!pp.dashes.empty()) {
        std::vector<double> d(pp.dashes.begin(), pp.dashes.end());
        // The offset of 0 starts the stroke at the beginning of its first dash.
        cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
    }
}

// Pen strokes along surface points (a closed figure when `closed`).
void strokePoints(const Target& t, const PenPaint& pp, const POINT* pts, size_t n, bool closed) {
    if (pp.none || n < 2) return;
    if (pp.width == 1) {
        // One counter for all segments, so the dash pattern runs on around corners.
        int step = 0;
        for (size_t i = 0; i + 1 < n; ++i) thinLine(t, pp, pts[i], pts[i + 1], step);
        // Each segment leaves out its end point and the next one starts there, so a corner is
        // plotted once. An open line therefore lacks its last pixel, while a closed one gets it
        // from this segment.
        if (closed) thinLine(t, pp, pts[n - 1], pts[0], step);
        return;
    }
    RECT box{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const POINT& p : std::span(pts, n)) {
        box.left = std::min(box.left, p.x), box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x), box.bottom = std::max(box.bottom, p.y);
    }
    // Makes room for the pen's thickness around the points, because the mask holds nothing outside
    // this box. A width of 5 adds 7 pixels on each side.
    InflateRect(&box, pp.width + 2, pp.width + 2);
    Mask m = renderMask(t, box, false, [&](cairo_t* cr) {
        setCairoPen(cr, pp);
        // Integer coordinates are pixel corners in cairo, so half a pixel is added to run the
        // stroke through pixel centres.
        cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        for (size_t i = 1; i < n; ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
        // Closing the path puts a join where the ends meet; drawing back to the first point would
        // leave two caps.
        if (closed) cairo_close_path(cr);
        cairo_stroke(cr);
    });
    // Segments that overlap at corners are already merged in the mask, so a raster operation such
    // as XOR reaches each pixel only once.
    applyMask(t, m, pp.color, pp.rop2);
}

void strokePoints(const Target& t, const PenPaint& pp, const std::vector<POINT>& pts, bool closed) {
    strokePoints(t, pp, pts.data(), pts.size(), closed);
}

// One edge of a ring for the scanline fill: it crosses rows [from, to); its x on the current row is
// x + rem / den exactly (0 <= rem < den), stepped a row at a time.
struct FillEdge {
    int from = 0, to = 0;
    int dir = 0;  // +1 downwards, -1 upwards
    int64_t x = 0, rem = 0, den = 1, stepX = 0, stepRem = 0;
    int64_t cross = 0;  // the first pixel centre at or right of x on the current row
};

// Floor division with a positive divisor: q and r with n = q * d + r, 0 <= r < d.
void floorDiv(__int128 n, int64_t d, int64_t& q, int64_t& r) {
    __int128 qq = n / d, rr = n % d;
    if (rr < 0) --qq, rr += d;
    q = static_cast<int64_t>(qq), r = static_cast<int64_t>(rr);
}

}  // namespace

// Scanline fill that reports half-open spans [left, right), top to bottom and left to right within
// a row. ends[i] is the index just past ring i's last point, and each ring closes itself. Spans
// are cut to the clip rectangle only, so a caller with a more complex clip has to apply it to
// them.
void forEachFillSpan(const POINT* pts, const size_t* ends, size_t rings, bool winding, const RECT& clip,
                     void (*span)(void* ctx, int y, int left, int right), void* ctx) {
    if (rings == 0) return;
    // Both buffers are reused between calls on a thread and are in use while `span` runs, so the
    // callback must not call this function again.
    thread_local std::vector<FillEdge> edges;
    thread_local std::vector<uint32_t> active;
    edges.clear();
    active.clear();
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    size_t begin = 0;
    for (size_t ring = 0; ring < rings; ++ring) {
        const size_t end = ends[ring];
        for (size_t i = begin; i < end; ++i) {
            const POINT p = pts[i], q = pts[i + 1 < end ? i + 1 : begin];
            if (p.y == q.y) continue;  // a horizontal edge crosses no row
            const POINT a = p.y < q.y ? p : q, b = p.y < q.y ? q : p;
            // Rows run from the upper end inclusive to the lower end exclusive. Two edges meeting
            // at a vertex between them thus count its row once and not twice.
            const int from = std::max<int>(a.y, clip.top), to = std::min<int>(b.y, clip.bottom);
            if (from >= to) continue;
            FillEdge e;
            e.from = from, e.to = to, e.dir = p.y < q.y ? 1 : -1;
            e.den = static_cast<int64_t>(b.y) - a.y;
            const int64_t dx = static_cast<int64_t>(b.x) - a.x;
            // Works out x directly on the first visible row, so rows above the clip need no
            // stepping. For (0, 0) to (3, 2) starting at row 1: (0 * 2 + 1 * 3) / 2 gives x = 1
            // and rem = 1, that is 1.5.
            floorDiv(static_cast<__int128>(a.x) * e.den + static_cast<__int128>(from - a.y) * dx, e.den, e.x, e.rem);
            // Floor division keeps stepRem at zero or above for edges that lean left too: a slope
            // of -3 / 2 is stored as -2 + 1/2.
            floorDiv(dx, e.den, e.stepX, e.stepRem);
            edges.push_back(e);
        }
        begin = end;
    }
    if (edges.empty()) return;
    // In order of first row, so `next` can walk the list once while y grows.
    std::sort(edges.begin(), edges.end(), [](const FillEdge& l, const FillEdge& r) { return l.from < r.from; });
    size_t next = 0;
    for (int y = edges[0].from; y < clip.bottom;) {
        while (next < edges.size() && edges[next].from == y) active.push_back(static_cast<uint32_t>(next++));
        // Rounds x up to a whole pixel: 1 + 1/2 gives 2, and an exact 1 stays 1.
        for (const uint32_t i : active) edges[i].cross = edges[i].x + (edges[i].rem > 0 ? 1 : 0);
        // From one row to the next the order barely changes: an insertion sort is about linear.
        for (size_t k = 1; k < active.size(); ++k) {
            const uint32_t v = active[k];
            const int64_t c = edges[v].cross;
            size_t j = k;
            for (; j > 0 && edges[active[j - 1]].cross > c; --j) active[j] = active[j - 1];
            active[j] = v;
        }
        // Only where each crossing's first pixel lies matters: a centre is inside when the
        // crossings at or left of it say so.
        int count = 0;
        int64_t start = 0;
        for (const uint32_t i : active) {
            const bool was = winding ? count != 0 : (count & 1) != 0;
            // Winding adds directions, even-odd just counts. For two nested squares wound the same
            // way, winding runs 1, 2, 1, 0 and yields one span across both, while even-odd yields
            // two with a hole between them.
            count += winding ? edges[i].dir : 1;
            const bool now = winding ? count != 0 : (count & 1) != 0;
            if (!was && now) {
                start = edges[i].cross;
            } else if (was && !now) {
                // Edges left of the clip are kept because they decide what is inside; the span
                // itself is cut here, and dropped if nothing remains.
                const int64_t l = std::max<int64_t>(start, clip.left), r = std::min<int64_t>(edges[i].cross, clip.right);
                if (l < r) span(ctx, y, static_cast<int>(l), static_cast<int>(r));
            }
        }
        size_t kept = 0;
        for (const uint32_t i : active) {
            FillEdge& e = edges[i];
            // `to` is exclusive, so an edge whose last row was y is left out of the list before it
            // can be stepped past its end.
            if (y + 1 >= e.to) continue;
            e.x += e.stepX, e.rem += e.stepRem;
            // rem and stepRem are both below den, so their sum can carry at most once.
            if (e.rem >= e.den) ++e.x, e.rem -= e.den;
            // Survivors are moved down in their present order, which is what keeps the next row's
            // insertion sort cheap.
            active[kept++] = i;
        }
        active.resize(kept);
        ++y;
        if (active.empty()) {
            if (next == edges.size()) break;
            // With no edge active, the rows up to the next edge are empty and are skipped in one
            // jump.
            y = edges[next].from;
        }
    }
}

namespace {

// Fills all the rings as one shape, so they can cut holes in each other according to the fill
// rule.
void fillRings(const Target& t, const POINT* pts, const size_t* ends, size_t rings, bool winding, const BrushPaint& bp,
               int rop2) {
    if (bp.none) return;
    struct Sink {
        const Target& t;
        const BrushPaint& bp;
        int rop2;
        bool direct;
    };
    // One colour copied inside one clip rectangle: the spans go straight into the rows.
    Sink sink{t, bp, rop2, bp.solid && rop2 == R2_COPYPEN && bp.color != BrushPaint::kTransparent && t.clip.count() == 1};
    // The callback is a plain function pointer, so the lambda captures nothing and gets its state
    // through ctx.
    forEachFillSpan(pts, ends, rings, winding, t.clip.box(), [](void* ctx, int y, int l, int r) {
        const Sink& k = *static_cast<const Sink*>(ctx);
        if (k.direct) std::fill_n(k.t.bmp->row(y) + l, r - l, k.bp.color);
        else fillRectWith(k.t, RECT{l, y, r, y + 1}, k.bp, k.rop2);
    }, &sink);
}

RECT normalized(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

// A closed shape built by `path(cr, box)` for a box in surface coordinates: the brush fills the
// inside, the pen the band between the outer and the inner shape.
BOOL closedShape(HDC h, int l, int tp, int r, int b, const std::function<void(cairo_t*, double, double, double, double)>& path) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    RECT box = normalized(l, tp, r, b);
    OffsetRect(&box, t.ox, t.oy);
    // An empty box counts as success and draws nothing.
    if (box.right - box.left < 1 || box.bottom - box.top < 1) return TRUE;
    PenPaint pp = penPaint(t);
    BrushPaint bp = brushPaint(t, t.dc->st.brush);
    auto shape = [&](cairo_t* cr, RECT rc) {
        path(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    };
    if (pp.none) {
        // Without a pen the right and bottom pixel lines stay unpainted: a box from 0 to 10 is
        // filled from 0 to 9.
        RECT inner{box.left, box.top, box.right - 1, box.bottom - 1};
        if (inner.right <= inner.left || inner.bottom <= inner.top) return TRUE;
        Mask fill = renderMask(t, inner, false, [&](cairo_t* cr) { shape(cr, inner); cairo_fill(cr); });
        applyMaskBrush(t, fill, bp, t.dc->st.rop2);
        return TRUE;
    }
    int w = pp.width;
    RECT outer = box;
    // Centres a wide pen on the outline. For a box from 0 to 10, width 3 gives an outer shape from
    // -1 to 11; width 2 gives -1 to 10, the even width having its extra pixel taken off right and
    // bottom.
    if (!pp.insideFrame && w > 1) InflateRect(&outer, w / 2, w / 2), outer.right -= (w + 1) % 2, outer.bottom -= (w + 1) % 2;
    RECT inner = outer;
    InflateRect(&inner, -w, -w);
    // When the pen is so wide that nothing is left inside, the brush is skipped and the band
    // becomes the full outer shape.
    bool hasInner = inner.right > inner.left && inner.bottom > inner.top;
    if (hasInner) {
        Mask fill = renderMask(t, inner, false, [&](cairo_t* cr) { shape(cr, inner); cairo_fill(cr); });
        applyMaskBrush(t, fill, bp, t.dc->st.rop2);
    }
    Mask ring = renderMask(t, outer, false, [&](cairo_t* cr) {
        // Both outlines run in the same direction, so the default winding rule would fill the
        // middle; even-odd turns the inner shape into a hole.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        shape(cr, outer);
        if (hasInner) shape(cr, inner);
        cairo_fill(cr);
    });
    applyMask(t, ring, pp.color, pp.rop2);
    return TRUE;
}

// Accepts a real brush handle or a small integer for a system colour: the value 6 selects colour
// index 5. Zero goes to the handle lookup like any other value.
Brush* brushArg(HBRUSH h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    if (v > 0 && v <= 31) return sysColorBrush(static_cast<int>(v - 1));  // (HBRUSH)(COLOR_xxx + 1)
    return lookupAs<Brush>(reinterpret_cast<HGDIOBJ>(h), Kind::Brush);
}

RECT surfaceRect(const Target& t, const RECT* rc) {
    RECT r = *rc;
    OffsetRect(&r, t.ox, t.oy);
    return r;
}

// Fills a surface rectangle with one colour, ignoring the DC's raster operation. Only `none` and
// the colour are set, since a BrushPaint is solid by default.
void solidRect(const Target& t, RECT r, COLORREF c) {
    BrushPaint bp;
    bp.none = false;
    bp.color = resolvePixel(t.dc, c, t.bmp->mono);
    fillRectWith(t, r, bp, R2_COPYPEN);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// Needs only the DC and no Target, because the position is stored in logical coordinates; the line
// functions add ox and oy when they use it.
BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Read before the update, so the caller gets the previous position.
    if (old) *old = dc->st.cur;
    dc->st.cur = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, LPPOINT p) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !p) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *p = dc->st.cur;
    return TRUE;
}

// With a one-pixel pen the end point is left out, and the next LineTo starts by drawing it. The
// dash pattern begins anew with each call.
BOOL LineTo(HDC h, int x, int y) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    POINT a{t.dc->st.cur.x + t.ox, t.dc->st.cur.y + t.oy}, b{x + t.ox, y + t.oy};
    strokePoints(t, penPaint(t), {a, b}, false);
    // The position moves even when the pen draws nothing.
    t.dc->st.cur = POINT{x, y};
    return TRUE;
}

// Draws from the caller's points alone and leaves the current position as it was. The points are
// copied, so shifting them to the surface does not alter the caller's array.
BOOL Polyline(HDC h, const POINT* pts, int count) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    if (!pts || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> v(pts, pts + count);
    for (auto& p : v) p.x += t.ox, p.y += t.oy;
    strokePoints(t, penPaint(t), v, false);
    return TRUE;
}

BOOL PolylineTo(HDC h, const POINT* pts, DWORD count) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    // One point is enough here, unlike in Polyline, because the current position supplies the
    // start.
    if (!pts || count < 1 || count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> v{t.dc->st.cur};
    v.insert(v.end(), pts, pts + count);
    for (auto& p : v) p.x += t.ox, p.y += t.oy;
    strokePoints(t, penPaint(t), v, false);
    // Taken from the caller's array and not from v, whose points have already been shifted to the
    // surface.
    t.dc->st.cur = pts[count - 1];
    return TRUE;
}

// The rings lie one after another in pts, and counts gives the length of each. All of them are
// checked and collected before anything is drawn, so a bad count fails without leaving half a
// picture.
BOOL PolyPolygon(HDC h, const POINT* pts, const INT* counts, int polygons) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    if (!pts || !counts || polygons < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The points and the edges keep their room from one call to the next: a view that redraws a
    // shape every frame allocates nothing once they have grown to it.
    thread_local std::vector<POINT> points;
    thread_local std::vector<size_t> ends;
    points.clear();
    ends.clear();
    const POINT* p = pts;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        for (const POINT& from : std::span(p, size_t(counts[i]))) points.push_back(POINT{from.x + t.ox, from.y + t.oy});
        p += counts[i];
        // Stores running totals: counts of 4 and 3 give ends of 4 and 7.
        ends.push_back(points.size());
    }
    fillRings(t, points.data(), ends.data(), ends.size(), t.dc->st.polyFill == WINDING, brushPaint(t, t.dc->st.brush),
              t.dc->st.rop2);
    PenPaint pp = penPaint(t);
    size_t begin = 0;
    for (const size_t end : ends) {
        // Each ring is closed and stroked on its own, so no line joins one ring to the next and
        // dashes restart with each.
        strokePoints(t, pp, points.data() + begin, end - begin, true);
        begin = end;
    }
    return TRUE;
}

BOOL Polygon(HDC h, const POINT* pts, int count) {
    INT c = count;
    return PolyPolygon(h, pts, &c, 1);
}

// One-pixel pens are handled here pixel by pixel; wide pens and the null pen go through
// closedShape.
BOOL Rectangle(HDC h, int l, int tp, int r, int b) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    PenPaint pp = penPaint(t);
    if (pp.width == 1 && !pp.none) {
        // One-pixel pens: the outline is the pixels of left..right-1 and top..bottom-1, styles included.
        RECT box = normalized(l, tp, r, b);
        OffsetRect(&box, t.ox, t.oy);
        if (box.right - box.left < 1 || box.bottom - box.top < 1) return TRUE;
        // The fill stops one pixel short of each side, so a raster operation does not hit the
        // outline's pixels with both brush and pen.
        fillRectWith(t, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, brushPaint(t, t.dc->st.brush),
                     t.dc->st.rop2);
        std::vector<POINT> ring{{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1},
                                {box.left, box.bottom - 1}};
        // A closed ring would run there and back over the same pixels. The open line takes one
        // more step, to (right, bottom), so that its last real pixel is drawn: a box 5 wide and 1
        // tall goes (0,0), (4,0), (5,1) and plots x = 0 to 4.
        if (box.right - box.left == 1 || box.bottom - box.top == 1)
            ring = {{box.left, box.top}, {box.right - 1, box.bottom - 1}, {box.right, box.bottom}};
        strokePoints(t, pp, ring, ring.size() == 4);
        return TRUE;
    }
    // closedShape takes the lock again while it is held here, so the lock must allow the same
    // thread to enter twice.
    return closedShape(h, l, tp, r, b, [](cairo_t* cr, double x, double y, double w, double hh) {
        cairo_rectangle(cr, x, y, w, hh);
    });
}

// Draws a unit circle scaled to the box. closedShape passes only boxes with a positive width and
// height, so the scale is never zero.
BOOL Ellipse(HDC h, int l, int t, int r, int b) {
    return closedShape(h, l, t, r, b, [](cairo_t* cr, double x, double y, double w, double hh) {
        // The pen band puts two ellipses in one path; without a new sub-path a line would link the
        // second to the end of the first.
        cairo_new_sub_path(cr);
        cairo_save(cr);
        cairo_translate(cr, x + w / 2, y + hh / 2);
        cairo_scale(cr, w / 2, hh / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // The points added so far keep their place when the matrix is restored, and later paths
        // are not scaled by this one.
        cairo_restore(cr);
        cairo_close_path(cr);
    });
}

BOOL Arc(HDC h, int l, int tp, int r, int b, int xs, int ys, int xe, int ye) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    const RECT box = normalized(l, tp, r, b);
    if (box.right - box.left < 1 || box.bottom - box.top < 1) return TRUE;
    const PenPaint pp = penPaint(t);
    if (pp.none) return TRUE;
    // The one-pixel outline of Ellipse runs through the box's outer pixels: left..right-1.
    const double cx = (double(box.left) + box.right - 1) / 2, cy = (double(box.top) + box.bottom - 1) / 2;
    // For a box from 0 to 10 the centre and the radius are both 4.5, so the curve spans pixels 0
    // to 9.
    const double rx = (double(box.right) - box.left - 1) / 2, ry = (double(box.bottom) - box.top - 1) / 2;
    // Angles as on paper: y grows downward on the surface, so counter-clockwise turns toward -y.
    const double a0 = std::atan2(cy - ys, xs - cx), a1 = std::atan2(cy - ye, xe - cx);
    // The arc turns counter-clockwise, so a sweep of zero or less gets a full turn: from 90 to 0
    // degrees becomes 270 degrees. Equal angles give the whole ellipse.
    double sweep = a1 - a0;
    while (sweep <= 0) sweep += 2 * M_PI;
    // About one point a pixel along the curve, so the segments between them stay short.
    const int steps = static_cast<int>(std::clamp(sweep * std::max(rx, ry) + 1, 1.0, 65536.0));
    thread_local std::vector<POINT> pts;
    pts.clear();
    // Rounds before adding the origin, so the arc has the same shape wherever the DC sits, and
    // clamps because converting an out-of-range double to int is undefined.
    auto at = [&](double v, double origin) {
        return static_cast<int>(std::clamp(std::round(v) + origin, double(INT32_MIN), double(INT32_MAX)));
    };
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + sweep * i / steps;
        const POINT p{at(cx + rx * std::cos(a), t.ox), at(cy - ry * std::sin(a), t.oy)};
        // Drops points that round to the same pixel as the one before; the size checks below rely
        // on this to recognise a one-pixel arc.
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
    }
    if (pp.width > 1) {
        strokePoints(t, pp, pts, false);
        return TRUE;
    }
    // Thin lines leave out their end point: the arc's last pixel is plotted here, once.
    if (pts.size() > 1) strokePoints(t, pp, pts, false);
    // When a full turn ends on its starting pixel, that pixel is already drawn, and a second plot
    // would undo it under an XOR pen.
    if (pts.size() == 1 || pts.back().x != pts.front().x || pts.back().y != pts.front().y) {
        int step = 0;
        plotPen(t, pp, pts.back().x, pts.back().y, step);
    }
    return TRUE;
}

// ew and eh are the full width and height of the corner ellipse, so the radii are half of them: 20
// gives 10. Their sign is ignored.
BOOL RoundRect(HDC h, int l, int t, int r, int b, int ew, int eh) {
    return closedShape(h, l, t, r, b, [ew, eh](cairo_t* cr, double x, double y, double w, double hh) {
        roundRectPath(cr, x, y, w, hh, std::abs(static_cast<double>(ew)) / 2.0, std::abs(static_cast<double>(eh)) / 2.0);
    });
}

// Writes the pixel directly, without the DC's raster operation. The result is the colour as
// stored, which can differ from c, for instance on a monochrome bitmap.
COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return CLR_INVALID;
    int sx = x + t.ox, sy = y + t.oy;
    // A point outside the clip returns CLR_INVALID but sets no error code. This test also guards
    // the row access below.
    if (!t.clip.contains(sx, sy)) return CLR_INVALID;
    uint32_t p = resolvePixel(t.dc, c, t.bmp->mono);
    t.bmp->row(sy)[sx] = p;
    return colorOf(p);
}

BOOL SetPixelV(HDC h, int x, int y, COLORREF c) { return SetPixel(h, x, y, c) != CLR_INVALID; }

COLORREF GetPixel(HDC h, int x, int y) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return CLR_INVALID;
    int sx = x + t.ox, sy = y + t.oy;
    if (!t.clip.contains(sx, sy)) return CLR_INVALID;
    // Bitmap pixels carry their colour in the low 24 bits, so the top byte is masked off before
    // conversion.
    return colorOf(t.bmp->row(sy)[sx] & 0xFFFFFF);
}

int FillRect(HDC h, const RECT* rc, HBRUSH hb) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    Brush* b = brushArg(hb);
    if (!rc || !b) {
        SetLastError(rc ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The brush is copied over the old pixels whatever raster operation the DC has set.
    fillRectWith(t, surfaceRect(t, rc), brushPaint(t, b), R2_COPYPEN);
    return TRUE;
}

int FrameRect(HDC h, const RECT* rc, HBRUSH hb) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    Brush* b = brushArg(hb);
    if (!rc || !b) {
        SetLastError(rc ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r = surfaceRect(t, rc);
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    BrushPaint bp = brushPaint(t, b);
    // The frame is built as a region, the rectangle less its interior one pixel in, and then
    // filled rectangle by rectangle.
    Region ring(r);
    ring.subtract(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
    for (int i = 0; i < ring.count(); ++i) fillRectWith(t, ring.rect(i), bp, R2_COPYPEN);
    return TRUE;
}

BOOL InvertRect(HDC h, const RECT* rc) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Flips the 24 colour bits, so 0x00FF00 becomes 0xFF00FF and a second call brings the colour
    // back. The top byte ends up zero.
    forEachPixel(t, surfaceRect(t, rc), [](uint32_t& p, int, int) { p = ~p & 0xFFFFFF; });
    return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* rc) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r = surfaceRect(t, rc);
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    // Every other pixel of the border is inverted, so drawing it twice removes it.
    forEachPixel(t, r, [&](uint32_t& p, int x, int y) {
        bool border = x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1;
        // The dots follow the parity of x + y on the surface: along row 0, x = 0 and 2 are flipped
        // and x = 1 is not. The rectangle's position does not shift the pattern, so erasing needs
        // the same rectangle at the same place.
        if (border && ((x + y) & 1) == 0) p = ~p & 0xFFFFFF;
    });
    return TRUE;
}

// Draws up to two nested one-pixel borders and, with BF_MIDDLE, the area they leave. r stays in
// logical coordinates and shrinks as borders are drawn, so that BF_ADJUST can hand it back.
BOOL DrawEdge(HDC h, LPRECT rc, UINT edge, UINT flags) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & BF_DIAGONAL) {
        SetLastError(ERROR_NOT_SUPPORTED);  // diagonal edges are not drawn by this layer
        return FALSE;
    }
    RECT r = *rc;
    bool soft = flags & BF_SOFT;
    // Top-left and bottom-right colours of the outer and inner borders.
    int outerTL = -1, outerBR = -1, innerTL = -1, innerBR = -1;
    // A colour of -1 means no border at that level. If both raised and sunken bits are set for a
    // level, raised wins.
    if (edge & BDR_RAISEDOUTER) outerTL = soft ? COLOR_3DHILIGHT : COLOR_3DLIGHT, outerBR = COLOR_3DDKSHADOW;
    else if (edge & BDR_SUNKENOUTER) outerTL = soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW, outerBR = COLOR_3DHILIGHT;
    if (edge & BDR_RAISEDINNER) innerTL = soft ? COLOR_3DLIGHT : COLOR_3DHILIGHT, innerBR = COLOR_3DSHADOW;
    else if (edge & BDR_SUNKENINNER) innerTL = soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW, innerBR = COLOR_3DLIGHT;
    // Replaces colours only for borders that were asked for; BF_MONO takes precedence over
    // BF_FLAT.
    if (flags & BF_MONO) {
        if (outerTL >= 0) outerTL = outerBR = COLOR_WINDOWFRAME;
        if (innerTL >= 0) innerTL = innerBR = COLOR_WINDOW;
    } else if (flags & BF_FLAT) {
        if (outerTL >= 0) outerTL = outerBR = COLOR_3DSHADOW;
        if (innerTL >= 0) innerTL = innerBR = COLOR_3DFACE;
    }
    auto border = [&](int tl, int br) {
        if (tl < 0) return;
        RECT s = r;
        OffsetRect(&s, t.ox, t.oy);
        if (s.right <= s.left || s.bottom <= s.top) return;
        // The bottom-right colour owns the top-right and bottom-left corner pixels.
        if (flags & BF_TOP) solidRect(t, RECT{s.left, s.top, s.right - ((flags & BF_RIGHT) ? 1 : 0), s.top + 1}, GetSysColor(tl));
        // Stops one pixel early when a bottom edge follows, leaving that corner to it.
        if (flags & BF_LEFT) solidRect(t, RECT{s.left, s.top, s.left + 1, s.bottom - ((flags & BF_BOTTOM) ? 1 : 0)}, GetSysColor(tl));
        if (flags & BF_BOTTOM) solidRect(t, RECT{s.left, s.bottom - 1, s.right, s.bottom}, GetSysColor(br));
        if (flags & BF_RIGHT) solidRect(t, RECT{s.right - 1, s.top, s.right, s.bottom}, GetSysColor(br));
        // Only the sides that were drawn move inward, so an edge with just BF_TOP leaves the other
        // three where they were.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    // The outer border must come first, because it shrinks r for the inner one. With all four
    // sides of a box from 0 to 20, the outer takes pixels 0 and 19, the inner 1 and 18, and the
    // middle is left from 2 to 18.
    border(outerTL, outerBR);
    border(innerTL, innerBR);
    if (flags & BF_MIDDLE) {
        RECT s = r;
        OffsetRect(&s, t.ox, t.oy);
        solidRect(t, s, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
    }
    // The remaining area is returned even when BF_MIDDLE did not fill it.
    if (flags & BF_ADJUST) *rc = r;
    return TRUE;
}

// ---- Regions drawn --------------------------------------------------------------------------
namespace {
// Resolves both handles and leaves in `out` the region moved to surface coordinates. The shift is
// applied to `out`, so the region object keeps its own position. On failure the callers just
// return FALSE.
bool regionTarget(HDC h, HRGN rgn, Target& t, Region& out) {
    if (!makeTarget(h, t)) return false;
    RegionObject* r = lookupAs<RegionObject>(reinterpret_cast<HGDIOBJ>(rgn), Kind::Region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    out = r->rgn;
    out.offset(t.ox, t.oy);
    return true;
}
// Fills the region one rectangle at a time; fillRectWith applies the DC's clip to each.
void fillRegion(const Target& t, const Region& rgn, const BrushPaint& bp) {
    for (int i = 0; i < rgn.count(); ++i) fillRectWith(t, rgn.rect(i), bp, R2_COPYPEN);
}
}  // namespace

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH hb) {
    GDI_LOCK;
    Target t;
    Region r;
    if (!regionTarget(h, rgn, t, r)) return FALSE;
    Brush* b = brushArg(hb);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    fillRegion(t, r, brushPaint(t, b));
    return TRUE;
}

// Like FillRgn, but with the brush selected in the DC.
BOOL PaintRgn(HDC h, HRGN rgn) {
    GDI_LOCK;
    Target t;
    Region r;
    if (!regionTarget(h, rgn, t, r)) return FALSE;
    fillRegion(t, r, brushPaint(t, t.dc->st.brush));
    return TRUE;
}

BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH hb, int w, int hh) {
    GDI_LOCK;
    Target t;
    Region r;
    if (!regionTarget(h, rgn, t, r)) return FALSE;
    Brush* b = brushArg(hb);
    if (!b || w < 0 || hh < 0) {
        SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The frame is the region less the region shrunk by w and h.
    Region inner = r;
    // Intersecting the region with copies moved right, left, down and up keeps only pixels that
    // have region on all four sides at those distances. For a region from 0 to 10 with w = 2, the
    // copies at 2 to 12 and -2 to 8 leave 2 to 8, so the frame is 0 to 2 and 8 to 10.
    for (int dir = 0; dir < 4; ++dir) {
        Region s = r;
        s.offset(dir == 0 ? w : dir == 1 ? -w : 0, dir == 2 ? hh : dir == 3 ? -hh : 0);
        inner.intersect(s);
    }
    Region frame = r;
    frame.subtract(inner);
    fillRegion(t, frame, brushPaint(t, b));
    return TRUE;
}

BOOL InvertRgn(HDC h, HRGN rgn) {
    GDI_LOCK;
    Target t;
    Region r;
    if (!regionTarget(h, rgn, t, r)) return FALSE;
    // Relies on the region's rectangles not overlapping, since a pixel visited twice would return
    // to its old colour.
    for (int i = 0; i < r.count(); ++i) forEachPixel(t, r.rect(i), [](uint32_t& p, int, int) { p = ~p & 0xFFFFFF; });
    return TRUE;
}
