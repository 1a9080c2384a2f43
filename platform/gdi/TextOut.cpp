// Text output and measurement: ExtTextOut, TextOut, DrawText and the extent functions. Every
// string drawn is added to the DC's text log.
#include <algorithm>
#include <cstring>

#include "platform/gdi/FontInstance.h"

namespace gdi {
namespace {

// Advances of each UTF-16 unit (the low half of a surrogate pair takes none).
std::vector<int> advances(FontInstance& fi, const char16_t* s, int n, int extra) {
    // Slots match code units, not characters, so callers can index the result by string position;
    // the slot of a low surrogate keeps the 0 set here.
    std::vector<int> adv(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
            // without its partner fails the test above and is looked up by its own value.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            adv[static_cast<size_t>(i)] = fi.glyph(c).advance + extra;
            ++i;
            continue;
        }
        adv[static_cast<size_t>(i)] = fi.glyph(c).advance + (fi.glyph(c).visible ? extra : 0);
    }
    return adv;
}

// Adds in 64 bits and clamps to half the int range, so a huge or caller-supplied set of advances
// can't wrap, and a coordinate of ordinary size can still be added to the width.
int sum(const std::vector<int>& v) {
    int64_t s = 0;
    for (int a : v) s += a;
    return static_cast<int>(std::clamp<int64_t>(s, INT32_MIN / 2, INT32_MAX / 2));
}

// Mixes `c` into `d` channel by channel, with `a` from 0 (keep `d`) to 255 (take `c`). The 127
// rounds to nearest: 200 towards 0 at a = 100 is 31127 / 255 = 122, where plain division would
// give 121. The top byte comes out zero.
void blend(uint32_t& d, uint32_t c, uint32_t a) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t dc = (d >> sh) & 0xFF, cc = (c >> sh) & 0xFF;
        out |= ((dc * (255 - a) + cc * a + 127) / 255) << sh;
    }
    d = out;
}

// Runs of glyphs kept for each font: the longest, and how many before the store starts again.
constexpr size_t kMostRunGlyphs = 64, kMostRuns = 2048;

// The coverage of one glyph at a whole-pixel pen on its baseline, cut to its ink (an empty box
// for a glyph that leaves none).
const Mask& glyphMask(FontInstance& fi, unsigned long index, bool aa) {
    // The low bit keeps the two renderings of a glyph apart: glyph 36 is stored under 73
    // antialiased and under 72 otherwise.
    const uint64_t key = (static_cast<uint64_t>(index) << 1) | (aa ? 1u : 0u);
    auto found = fi.glyphMasks.find(key);
    if (found != fi.glyphMasks.end()) return found->second;
    // Room well past any ink a glyph of this size can leave.
    const int reach = 2 * static_cast<int>(fi.em) + 4;
    Mask wide;
    // The box is relative to the pen, with the baseline at y = 0, so the result serves any
    // position. An em of 13 gives a reach of 30 and a box from -30 to 60 across.
    wide.box = RECT{-reach, -fi.ascent - 2, 2 * reach, fi.descent + 2};
    rasteriseMask(wide, aa, [&](cairo_t* cr) {
        const cairo_glyph_t g{index, 0.0, 0.0};
        cairo_set_scaled_font(cr, fi.scaled);
        cairo_show_glyphs(cr, &g, 1);
    });
    Mask ink;
    const int w = wide.w(), h = wide.box.bottom - wide.box.top;
    // The bounds start inside out; if no pixel is covered, `right` stays -1 and the mask stays
    // empty.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < w; ++k)
            if (wide.a[static_cast<size_t>(y) * w + k])
                left = std::min(left, k), right = std::max(right, k), top = std::min(top, y), bottom = std::max(bottom, y);
    if (right >= 0) {
        // The bounds found are inclusive and RECT edges are not, hence the + 1. With the box
        // starting at -30, ink in columns 32 to 37 gives left 2 and right 8, six pixels wide.
        ink.box = RECT{wide.box.left + left, wide.box.top + top, wide.box.left + right + 1, wide.box.top + bottom + 1};
        const int iw = right + 1 - left;
        ink.a.resize(static_cast<size_t>(iw) * (bottom + 1 - top));
        for (int y = top; y <= bottom; ++y)
            std::memcpy(&ink.a[static_cast<size_t>(y - top) * iw], &wide.a[static_cast<size_t>(y) * w + left], iw);
    }
    // An empty mask is stored too, so a blank glyph is rasterised once. composeRun holds pointers
    // to these entries while it adds more, so the container must not move its elements on
    // insertion.
    return fi.glyphMasks.emplace(key, std::move(ink)).first->second;
}

// The run's coverage over m.box (from pen x on the baseline) laid from single glyphs: where no two
// inks share a pixel every pixel is one glyph's own, as a rasterisation of the whole run gives it.
// False when two inks touch (the rasteriser's mixing is left to it).
bool composeRun(FontInstance& fi, bool aa, const std::vector<cairo_glyph_t>& glyphs, int x, Mask& m) {
    const int w = m.w(), h = m.box.bottom - m.box.top;
    if (w <= 0 || h <= 0) return false;
    // Fixed arrays: the caller must pass at most kMostRunGlyphs glyphs, which paintGlyphs checks
    // before it takes this path.
    RECT placed[kMostRunGlyphs];
    const Mask* masks[kMostRunGlyphs];
    size_t count = 0;
    for (const cairo_glyph_t& g : glyphs) {
        const Mask& one = glyphMask(fi, g.index, aa);
        if (one.a.empty()) continue;
        RECT at = one.box;
        // Pens arrive in surface coordinates; taking `x` off puts the ink box in the same
        // pen-relative space as m.box.
        OffsetRect(&at, static_cast<int>(g.x) - x, 0);
        for (size_t i = 0; i < count; ++i) {
            RECT both{};
            // Ink boxes are compared, not pixels, so a slanted pair whose boxes overlap is refused
            // even if its strokes stay apart. This errs towards the rasteriser, and it matters
            // because the copy below overwrites rather than mixes.
            if (IntersectRect(&both, &at, &placed[i])) return false;
        }
        placed[count] = at;
        masks[count++] = &one;
    }
    // Filled only once every pair has passed, so a false return leaves `m` as the caller set it up
    // for rasterising.
    m.a.assign(static_cast<size_t>(w) * h, 0);
    for (size_t i = 0; i < count; ++i) {
        RECT seen{};
        // Ink outside the run's box is cut off here; without this the row copies would run past
        // the mask's storage.
        if (!IntersectRect(&seen, &placed[i], &m.box)) continue;
        const Mask& one = *masks[i];
        const int ow = one.w(), n = seen.right - seen.left;
        for (int y = seen.top; y < seen.bottom; ++y)
            std::memcpy(&m.a[static_cast<size_t>(y - m.box.top) * w + (seen.left - m.box.left)],
                        &one.a[static_cast<size_t>(y - placed[i].top) * ow + (seen.left - placed[i].left)], n);
    }
    return true;
}

// Draws glyphs with their pen positions (surface coordinates, baseline y), plus underline
// segments given as rectangles, in one colour.
void paintGlyphs(const Target& t, FontInstance& fi, const char16_t* s, int n, const std::vector<int>& adv, int x,
                 int baseline, uint32_t color, const std::vector<RECT>& lines) {
    std::vector<cairo_glyph_t> glyphs;
    // Both extremes are tracked because advances handed to ExtTextOutW may be negative and take
    // the pen left of its start.
    int pen = x, minX = x, maxX = x;
    for (int i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        const auto& g = fi.glyph(c);
        // A glyph that isn't visible is not drawn, but its advance still moves the pen below.
        if (g.visible) glyphs.push_back(cairo_glyph_t{g.index, static_cast<double>(pen), static_cast<double>(baseline)});
        pen += adv[static_cast<size_t>(i)];
        minX = std::min(minX, pen), maxX = std::max(maxX, pen);
    }
    if (glyphs.empty() && lines.empty()) return;
    // Room for ink that overhangs its advance, as italics do: an em of 13 gives 8 pixels on each
    // side.
    int slack = static_cast<int>(fi.em) / 2 + 2;
    RECT box{minX - slack, baseline - fi.ascent - 2, maxX + slack, baseline + fi.descent + 2};
    for (const RECT& r : lines) UnionRect(&box, &box, &r);
    // A monochrome bitmap has no shades to blend into, so it gets hard edges whatever the font
    // asks for.
    bool aa = fi.antialias && !t.bmp->mono;
    const auto paint = [&](const Mask& m) {
        forEachCovered(t, m, [&](uint32_t& p, uint8_t a) {
            // Without antialiasing a pixel is either set or left, with the threshold at half
            // coverage. With it, full coverage skips the blend, which would give the same colour.
            if (!aa) {
                if (a >= 128) p = color;
            } else if (a == 255) {
                p = color;
            } else {
                blend(p, color, a);
            }
        });
    };
    // Glyphs at whole pixels rasterise alike wherever they fall, so a run without lines is kept.
    if (lines.empty() && glyphs.size() <= kMostRunGlyphs) {
        // The key is the rendering mode, then eight bytes per visible glyph: its index and its pen
        // offset from `x`. Offsets are needed because character spacing or a caller's advances can
        // space the same glyphs differently. Colour and position are left out since they are
        // applied when the mask is painted.
        std::string key(1, aa ? 'a' : 'm');
        for (const cairo_glyph_t& g : glyphs) {
            const uint32_t word[2] = {static_cast<uint32_t>(g.index), static_cast<uint32_t>(static_cast<int>(g.x) - x)};
            key.append(reinterpret_cast<const char*>(word), sizeof word);
        }
        auto run = fi.runs.find(key);
        if (run == fi.runs.end()) {
            // The whole store is emptied rather than one entry evicted. This invalidates `run`,
            // which is set again by the emplace below before it is used.
            if (fi.runs.size() >= kMostRuns) fi.runs.clear();
            Mask m;
            // Kept relative to the starting pen and baseline, so the same run can be painted
            // elsewhere by shifting the box alone.
            m.box = RECT{box.left - x, box.top - baseline, box.right - x, box.bottom - baseline};
            // A list of numbered lines shows a new run on every line: laid from glyphs drawn
            // before where their inks keep apart, it never waits on a rasterisation.
            if (!composeRun(fi, aa, glyphs, x, m))
                rasteriseMask(m, aa, [&](cairo_t* cr) {
                    // Works on a copy moved to the mask's pen-relative space; `glyphs` keeps its
                    // surface positions.
                    std::vector<cairo_glyph_t> moved(glyphs);
                    for (cairo_glyph_t& g : moved) g.x -= x, g.y -= baseline;
                    cairo_set_scaled_font(cr, fi.scaled);
                    cairo_show_glyphs(cr, moved.data(), static_cast<int>(moved.size()));
                });
            run = fi.runs.emplace(std::move(key), std::move(m)).first;
        }
        Mask& m = run->second;
        // The stored box is shifted to the surface just for this paint and put back afterwards.
        // Leaving it shifted would displace the run at its next use.
        const RECT kept = m.box;
        OffsetRect(&m.box, x, baseline);
        RECT clipBox = t.clip.box(), seen{};
        if (IntersectRect(&seen, &m.box, &clipBox)) paint(m);
        m.box = kept;
        return;
    }
    // Runs with lines, or with more than kMostRunGlyphs glyphs, are rendered afresh in surface
    // coordinates. Glyphs and lines share one mask, so a pixel where they cross is coloured once,
    // not blended twice.
    Mask m = renderMask(t, box, aa, [&](cairo_t* cr) {
        cairo_set_scaled_font(cr, fi.scaled);
        if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        for (const RECT& r : lines) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_fill(cr);
    });
    paint(m);
}

// Reports drawn text to GdiTextDrawn and, for a printer DC, to the job that later lays it over the
// page picture. Empty strings are not reported to either.
void logText(DC* dc, const char16_t* s, int n, POINT origin, RECT bounds, COLORREF color) {
    if (n > 0) (void)GdiTextDrawn(handleAs<HDC>(dc), dc->window, s, n, origin, bounds, color);
    if (n > 0 && dc->job) printerTextDrawn(dc, s, n, origin, bounds, color);
}

// One line of text at a surface position, top-left or by the DC's alignment; fills the cell in
// OPAQUE mode, draws underline/strike-out, and logs the text.
struct LineOut {
    std::vector<RECT> extraLines;  // e.g. the prefix underline (surface coordinates)
    // When false, just the lines are painted: no background, no glyphs, and nothing is logged.
    bool drawText = true;
};

// Expects `x` and `top` in surface coordinates and one advance per code unit in `adv`. The
// background goes first, as it would otherwise cover the glyphs.
void textLine(const Target& t, FontInstance& fi, const char16_t* s, int n, const std::vector<int>& adv, int x, int top,
              const LineOut& lo) {
    DC* dc = t.dc;
    int width = sum(adv);
    int baseline = top + fi.ascent;
    bool mono = t.bmp->mono;
    RECT cell{x, top, x + width, top + fi.height};
    if (dc->st.bkMode == OPAQUE && width > 0 && lo.drawText) {
        BrushPaint bp;
        bp.none = false;
        bp.color = resolvePixel(dc, dc->st.bk, mono);
        fillRectWith(t, cell, bp, R2_COPYPEN);
    }
    // A copy, since the font's own underline and strike-out are added to the caller's lines.
    std::vector<RECT> lines = lo.extraLines;
    if (fi.underline && width > 0) {
        int y = baseline + fi.underlinePos;
        lines.push_back(RECT{x, y, x + width, y + fi.underlineThick});
    }
    if (fi.strikeOut && width > 0) {
        int y = baseline - fi.strikePos;
        lines.push_back(RECT{x, y, x + width, y + fi.underlineThick});
    }
    uint32_t color = resolvePixel(dc, dc->st.text, mono);
    paintGlyphs(t, fi, lo.drawText ? s : u"", lo.drawText ? n : 0, adv, x, baseline, color, lines);
    if (lo.drawText) {
        // The log wants the DC's device coordinates, so the origin is taken off again. The full
        // cell is reported, even where clipping left part of it unpainted.
        RECT dev = cell;
        OffsetRect(&dev, -dc->origin.x, -dc->origin.y);
        logText(dc, s, n, POINT{dev.left, dev.top}, dev, dc->st.text);
    }
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// Measures with the same advances that ExtTextOutW uses when given none, so the two agree. `fit`
// and `dx` are optional; `size` is required.
BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, LPSIZE size) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || !size || count < 0 || (count > 0 && !text)) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) return FALSE;
    std::vector<int> adv = advances(*fi, text, count, dc->st.charExtra);
    int x = 0, fits = 0;
    for (int i = 0; i < count; ++i) {
        x += adv[static_cast<size_t>(i)];
        if (dx) dx[i] = x;
        // A negative limit means no limit. With advances 7, 7, 7 and a limit of 15 the running
        // widths are 7, 14, 21, so two units fit. The low half of a pair adds nothing and so fits
        // along with its high half.
        if (maxExtent < 0 || x <= maxExtent) fits = i + 1;
    }
    if (fit) *fit = fits;
    size->cx = x;
    size->cy = fi->height;
    return TRUE;
}

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;
    // The cap also keeps `count` within int for the conversion below.
    if ((count > 0 && !text) || count > (1u << 24)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DC* dc = t.dc;
    FontInstance* fi = dcFont(dc);
    if (!fi) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    int n = static_cast<int>(count);
    // A caller's advances replace the font's entirely; the DC's extra character spacing is not
    // added to them.
    std::vector<int> adv = dx ? std::vector<int>(dx, dx + n) : advances(*fi, text, n, dc->st.charExtra);
    int width = sum(adv);
    UINT align = dc->st.align;
    // With TA_UPDATECP the current position replaces the coordinates passed in.
    if (align & TA_UPDATECP) x = dc->st.cur.x, y = dc->st.cur.y;
    int left = x;
    // TA_CENTER includes the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit. The wider value must
    // therefore be compared in full and first, or centred text would be taken for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) left = x - width / 2;
    else if (align & TA_RIGHT) left = x - width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) top = y - fi->ascent;
    else if (align & TA_BOTTOM) top = y - fi->height;
    // The position moves to the far end of the text: left for right-aligned text, right for
    // left-aligned. Centred text leaves it where it was.
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_CENTER) {
        } else if (align & TA_RIGHT) {
            dc->st.cur.x = x - width;
        } else {
            dc->st.cur.x = x + width;
        }
    }
    // The rectangle may come with its corners swapped (the framework's 3-D frames pass negative
    // extents); GDI orders it first.
    RECT ordered = {};
    if (rc) ordered = {std::min(rc->left, rc->right), std::min(rc->top, rc->bottom), std::max(rc->left, rc->right),
                       std::max(rc->top, rc->bottom)};
    // Done before the empty-text return, so a call with no characters and ETO_OPAQUE still fills
    // the rectangle.
    if (rc && (options & ETO_OPAQUE)) {
        RECT r = ordered;
        OffsetRect(&r, t.ox, t.oy);
        BrushPaint bp;
        bp.none = false;
        bp.color = resolvePixel(dc, dc->st.bk, t.bmp->mono);
        fillRectWith(t, r, bp, R2_COPYPEN);
    }
    if (n == 0) return TRUE;
    // The clip is narrowed on a copy, for the text alone.
    Target tt = t;
    if (rc && (options & ETO_CLIPPED)) {
        RECT r = ordered;
        OffsetRect(&r, t.ox, t.oy);
        tt.clip.intersect(r);
    }
    textLine(tt, *fi, text, n, adv, left + t.ox, top + t.oy, LineOut{});
    return TRUE;
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The sign is checked first because a negative count would turn into a huge unsigned one here.
    return ExtTextOutW(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentExPointW(h, text, count, -1, nullptr, nullptr, size);
}

// ---- Tabbed text ----------------------------------------------------------------------------
namespace {
// Splits at tabs and gives each piece its x offset from `x`; the result is the total width.
int tabLayout(DC* dc, FontInstance& fi, const char16_t* s, int n, int tabCount, const INT* stops, int x, int origin,
              std::vector<std::pair<int, std::pair<int, int>>>* pieces) {
    // One positive stop repeats at that interval, and with no usable single stop tabs fall every
    // eight average characters. With several stops this is 0 and the list is searched instead.
    int every = (tabCount == 1 && stops && stops[0] > 0) ? stops[0] : (tabCount <= 1 ? 8 * fi.aveCharWidth : 0);
    int pos = 0;  // from x
    int start = 0;
    // Records the piece at the current offset and then advances past it. Empty pieces, as between
    // two tabs, are recorded too; TabbedTextOutW skips them.
    auto flush = [&](int end) {
        if (pieces) pieces->push_back({pos, {start, end - start}});
        pos += sum(advances(fi, s + start, end - start, dc->st.charExtra));
    };
    // Runs one step past the end so that the last piece is flushed without a tab after it.
    for (int i = 0; i <= n; ++i) {
        if (i < n && s[i] != u'\t') continue;
        flush(i);
        if (i == n) break;
        start = i + 1;
        int abs = x + pos - origin;  // position the tab stops count from
        // Used when no listed stop lies ahead: the tab then moves on by a space, and by at least
        // one pixel.
        int next = abs + std::max(1, fi.glyph(u' ').advance);
        if (every > 0) {
            // Moves strictly forward: with stops every 40, position 50 goes to 80, and 80 itself
            // goes to 120.
            next = (abs / every + 1) * every;
        } else {
            for (int k = 0; k < tabCount; ++k) {
                int stop = stops[k] < 0 ? -stops[k] : stops[k];
                if (stop > abs) {
                    next = stop;
                    break;
                }
            }
        }
        // Turns the stop back into an offset from `x`. With x = 10, origin = 0 and pos = 25, the
        // tab starts at 35, reaches the stop at 40, and pos becomes 30.
        pos = next + origin - x;
    }
    return pos;
}
}  // namespace

LONG TabbedTextOutW(HDC h, int x, int y, LPCWSTR text, int count, int tabCount, const INT* stops, int origin) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || count < 0 || (count > 0 && !text) || tabCount < 0 || (tabCount > 0 && !stops)) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) return 0;
    UINT align = dc->st.align;
    if (align & TA_UPDATECP) x = dc->st.cur.x, y = dc->st.cur.y;
    std::vector<std::pair<int, std::pair<int, int>>> pieces;
    int width = tabLayout(dc, *fi, text, count, tabCount, stops, x, origin, &pieces);
    // The pieces are placed by their left edges. TA_UPDATECP would make ExtTextOutW ignore those
    // positions, and clearing TA_CENTER clears right alignment with it. Vertical alignment stays
    // in force, and the original setting is restored after the loop.
    dc->st.align = align & ~static_cast<UINT>(TA_UPDATECP | TA_CENTER);
    for (const auto& p : pieces)
        if (p.second.second > 0)
            ExtTextOutW(h, x + p.first, y, 0, nullptr, text + p.second.first, static_cast<UINT>(p.second.second), nullptr);
    dc->st.align = align;
    if (align & TA_UPDATECP) dc->st.cur.x += width;
    // Width and height are packed into 16 bits each, so a wider line reports 65535 instead of
    // wrapping.
    return MAKELONG(std::clamp(width, 0, 0xFFFF), fi->height);
}

DWORD GetTabbedTextExtentW(HDC h, LPCWSTR text, int count, int tabCount, const INT* stops) {
    GDI_LOCK;
    DC* dc = lookupDC(h);
    if (!dc || count < 0 || (count > 0 && !text) || tabCount < 0 || (tabCount > 0 && !stops)) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    FontInstance* fi = dcFont(dc);
    if (!fi) return 0;
    // Measured from 0 with the stops counted from 0, so the result doesn't depend on where the
    // text will be drawn.
    int width = tabLayout(dc, *fi, text, count, tabCount, stops, 0, 0, nullptr);
    return static_cast<DWORD>(MAKELONG(std::clamp(width, 0, 0xFFFF), fi->height));
}

// ---- DrawText -------------------------------------------------------------------------------
namespace {

struct DtLine {
    std::u16string s;
    // Counts in `s` after the marks are gone; -1 for none.
    int prefix = -1;  // index of the character to underline
};

// Measures lines for DrawTextW; wrapping, ellipsis and drawing share it so that they agree on
// widths. It holds a reference to the font, which must outlive it.
struct DtMeasure {
    FontInstance& fi;
    int extra;
    bool expandTabs;
    int tabWidth;
    std::vector<int> adv(const std::u16string& s) const {
        std::vector<int> a = advances(fi, s.data(), static_cast<int>(s.size()), extra);
        if (expandTabs) {
            int x = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                // A tab reaches to the next multiple of the tab width, counted from the start of
                // this string: at x = 20 with a width of 56 it takes 36, and at 56 a full 56.
                if (s[i] == u'\t' && tabWidth > 0) a[i] = tabWidth - (x % tabWidth);
                x += a[i];
            }
        }
        return a;
    }
    int width(const std::u16string& s) const { return sum(adv(s)); }
};

// Removes the '&' marks: "&&" gives '&', "&x" underlines x.
DtLine stripPrefix(const std::u16string& s, bool process) {
    DtLine l;
    if (!process) {
        l.s = s;
        return l;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size()) {
            ++i;
            // "Save &As" gives "Save As" with prefix 5. With several marks the last one wins.
            if (s[i] != u'&') l.prefix = static_cast<int>(l.s.size());
        } else if (s[i] == u'&') {
            continue;  // a lone trailing '&' is dropped
        }
        l.s.push_back(s[i]);
    }
    return l;
}

// Greedy breaking at spaces; a word wider than the line stays whole unless `breakWords`.
std::vector<DtLine> wrap(const DtLine& in, const DtMeasure& m, int maxW, bool breakWords) {
    std::vector<DtLine> out;
    const std::u16string& s = in.s;
    size_t start = 0;
    while (true) {
        if (start >= s.size()) {
            // An empty paragraph still yields one empty line, so blank lines keep their height.
            if (out.empty()) out.push_back(DtLine{});
            break;
        }
        // Measured again for each line because tab widths depend on where the line starts.
        std::vector<int> adv = m.adv(s.substr(start));
        size_t end = start, lastBreak = std::string::npos;
        int x = 0;
        while (end < s.size()) {
            int a = adv[end - start];
            if (s[end] == u' ') lastBreak = end;
            // A space may pass the edge, and the first character is taken however wide, so each
            // line makes progress. At 10 pixels a character and a limit of 45, "ab cde" stops at
            // 'd' and breaks at the space, giving "ab" and "cde".
            if (x + a > maxW && s[end] != u' ' && end > start) break;
            x += a;
            ++end;
        }
        size_t cut, next;
        if (end >= s.size()) {
            cut = next = s.size();
        } else if (lastBreak != std::string::npos && lastBreak > start) {
            cut = lastBreak;
            next = lastBreak + 1;
        } else if (breakWords) {
            cut = next = std::max(end, start + 1);
        } else {
            // No space before the edge: the word runs on to the next space.
            size_t sp = s.find(u' ', end);
            cut = sp == std::u16string::npos ? s.size() : sp;
            next = sp == std::u16string::npos ? s.size() : sp + 1;
        }
        while (cut > start && s[cut - 1] == u' ') --cut;  // trailing blanks take no room
        DtLine l;
        l.s = s.substr(start, cut - start);
        // The underlined character is renumbered for the line that holds it; the other lines get
        // none.
        if (in.prefix >= static_cast<int>(start) && in.prefix < static_cast<int>(cut)) l.prefix = in.prefix - static_cast<int>(start);
        out.push_back(l);
        while (next < s.size() && s[next] == u' ' && next > cut) ++next;
        start = next;
        if (start >= s.size()) break;
    }
    return out;
}

// Shortens a line that is too wide. Path mode is tried first and keeps the part from the last
// separator; if that is still too wide, or there is no separator, the end is trimmed.
void ellipsize(DtLine& l, const DtMeasure& m, int maxW, UINT fmt) {
    if (m.width(l.s) <= maxW) return;
    const std::u16string dots = u"...";
    if (fmt & DT_PATH_ELLIPSIS) {
        size_t sep = l.s.find_last_of(u"\\/");
        if (sep != std::u16string::npos && sep > 0) {
            std::u16string tail = l.s.substr(sep);
            std::u16string head = l.s.substr(0, sep);
            while (!head.empty() && m.width(head + dots + tail) > maxW) head.pop_back();
            // "C:\docs\file.txt" may become "C:\d...\file.txt". If the tail alone is too wide, the
            // head ends up empty and the trimming below works on this string, dots included.
            l.s = head + dots + tail;
            l.prefix = -1;
            if (m.width(l.s) <= maxW) return;
        }
    }
    std::u16string s = l.s;
    if (fmt & DT_WORD_ELLIPSIS) {
        while (!s.empty() && m.width(s + dots) > maxW) {
            size_t sp = s.find_last_of(u' ');
            // Whole words go at once, so a single word that is too wide leaves only the dots.
            s = sp == std::u16string::npos ? std::u16string() : s.substr(0, sp);
        }
    } else {
        while (!s.empty() && m.width(s + dots) > maxW) s.pop_back();
    }
    if (l.prefix >= static_cast<int>(s.size())) l.prefix = -1;
    // The dots are added even if they alone exceed the width.
    l.s = s + dots;
}

}  // namespace

int DrawTextW(HDC h, LPCWSTR text, int count, LPRECT rc, UINT fmt) {
    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return 0;
    if (!rc || (count != 0 && !text) || count < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DC* dc = t.dc;
    FontInstance* fi = dcFont(dc);
    if (!fi) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    size_t len = count == -1 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
    std::u16string all(text ? text : u"", len);
    int tabChars = (fmt & DT_TABSTOP) ? static_cast<int>((fmt >> 8) & 0xFF) : 8;
    // Left set, they would be read as other flags: a tab size of 4 is 0x400, the value of
    // DT_CALCRECT.
    if (fmt & DT_TABSTOP) fmt &= ~0xFF00u;  // those bits held the tab size
    DtMeasure m{*fi, dc->st.charExtra, (fmt & DT_EXPANDTABS) != 0, tabChars * fi->aveCharWidth};
    int lineH = fi->height + ((fmt & DT_EXTERNALLEADING) ? fi->externalLeading : 0);
    int maxW = rc->right - rc->left;
    bool single = fmt & DT_SINGLELINE;

    // Paragraphs, prefix marks, wrapping, ellipsis.
    std::vector<std::u16string> paras;
    if (single) {
        paras.push_back(all);
    } else {
        size_t i = 0, start = 0;
        while (i <= all.size()) {
            // "\r\n" counts as one break, a lone '\r' or '\n' as one each. The end of the text
            // closes the last paragraph.
            if (i == all.size() || all[i] == u'\r' || all[i] == u'\n') {
                paras.push_back(all.substr(start, i - start));
                if (i < all.size() && all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
                start = i + 1;
            }
            ++i;
        }
        if (paras.size() > 1 && paras.back().empty()) paras.pop_back();  // a final line break adds no line
    }
    bool prefixes = !(fmt & DT_NOPREFIX);
    std::vector<DtLine> lines;
    for (const auto& p : paras) {
        DtLine l = stripPrefix(p, prefixes);
        if ((fmt & DT_WORDBREAK) && !single) {
            for (auto& w : wrap(l, m, maxW, (fmt & DT_EDITCONTROL) != 0)) lines.push_back(w);
        } else {
            lines.push_back(l);
        }
    }
    if (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (auto& l : lines) ellipsize(l, m, maxW, fmt);
    if ((fmt & DT_MODIFYSTRING) && (fmt & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) && count > 0 && !lines.empty()) {
        // The caller's buffer holds count + 4 characters, as Windows requires for this flag.
        auto* out = const_cast<char16_t*>(text);
        // At most count + 3 characters and the terminator are written. Only the first line goes
        // back to the caller.
        size_t n = std::min(lines[0].s.size(), static_cast<size_t>(count) + 3);
        std::copy(lines[0].s.begin(), lines[0].s.begin() + static_cast<ptrdiff_t>(n), out);
        out[n] = 0;
    }

    // Taken after wrapping and ellipsis, so DT_CALCRECT reports the text as it would be drawn.
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, m.width(l.s));
    int total = lineH * static_cast<int>(lines.size());
    int y = rc->top;
    if (single && (fmt & DT_VCENTER)) y = rc->top + (rc->bottom - rc->top - lineH) / 2;
    else if (single && (fmt & DT_BOTTOM)) y = rc->bottom - lineH;

    // Returns before any drawing, so measuring neither paints nor logs. The left and top edges
    // stay as they were.
    if (fmt & DT_CALCRECT) {
        rc->right = rc->left + widest;
        rc->bottom = rc->top + total;
        return total;
    }

    Target tt = t;
    if (!(fmt & DT_NOCLIP)) {
        RECT r = *rc;
        OffsetRect(&r, t.ox, t.oy);
        tt.clip.intersect(r);
    }
    // DrawText places text by its own rules, whatever the DC's alignment.
    for (size_t i = 0; i < lines.size(); ++i) {
        const DtLine& l = lines[i];
        std::vector<int> adv = m.adv(l.s);
        int w = sum(adv);
        int x = rc->left;
        if (fmt & DT_CENTER) x = rc->left + (maxW - w) / 2;
        else if (fmt & DT_RIGHT) x = rc->right - w;
        int lineTop = y + static_cast<int>(i) * lineH;
        LineOut lo;
        lo.drawText = !(fmt & DT_PREFIXONLY);
        if (l.prefix >= 0 && !(fmt & DT_HIDEPREFIX)) {
            // The underline starts after the advances of the characters before it and is as wide
            // as the marked character.
            int px = x;
            for (int k = 0; k < l.prefix; ++k) px += adv[static_cast<size_t>(k)];
            int uy = lineTop + fi->ascent + fi->underlinePos;
            lo.extraLines.push_back(RECT{px + t.ox, uy + t.oy, px + adv[static_cast<size_t>(l.prefix)] + t.ox,
                                         uy + fi->underlineThick + t.oy});
        }
        textLine(tt, *fi, l.s.data(), static_cast<int>(l.s.size()), adv, x + t.ox, lineTop + t.oy, lo);
    }
    // Measured from the top of the rectangle, so it includes the shift of centred or bottom text:
    // a 16-pixel line centred in a height of 40 starts at 12 and returns 28.
    return (y - rc->top) + total;
}
