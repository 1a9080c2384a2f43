// DrawState: the image (text, bitmap or a callback's drawing) is first drawn black on white into a
// scratch bitmap; its dark pixels are the shape that the state then paints.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/gdi/FontInstance.h"

using namespace gdi;

namespace {

struct Scratch {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    Scratch(HDC like, int w, int h) {
        HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, w, h);
        DeleteDC(screen);
        if (!dc || !bmp) return;
        old = SelectObject(dc, bmp);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
        if (HGDIOBJ font = GetCurrentObject(like, OBJ_FONT)) SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
    }
    ~Scratch() {
        if (dc) {
            SelectObject(dc, GetStockObject(SYSTEM_FONT));
            if (old) SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bmp) DeleteObject(bmp);
    }
    bool ok() const { return dc && bmp; }
};

// Paints the shape's pixels (dark in the scratch image) with a colour, or with the scratch
// pixels themselves when `color` is null.
void paintShape(const Target& t, const Bitmap* img, int dx, int dy, int w, int h, const uint32_t* color, bool dither) {
    RECT r{dx, dy, dx + std::min(w, img->width), dy + std::min(h, img->height)};
    forEachPixel(t, r, [&](uint32_t& p, int x, int y) {
        uint32_t s = img->row(y - dy)[x - dx] & 0xFFFFFF;
        if (color) {
            uint32_t lum = ((s >> 16) & 0xFF) + ((s >> 8) & 0xFF) + (s & 0xFF);
            if (lum >= 3 * 128) return;
            if (dither && ((x + y) & 1)) return;
            p = *color;
        } else {
            if (dither && ((x + y) & 1)) return;
            p = s;
        }
    });
}

}  // namespace

// The drawing lock is held only to check the DC and to paint the finished shape: the image is
// drawn through the ordinary calls, and a DST_COMPLEX callback runs unlocked, so it may draw, wait
// for another thread that draws, or delete the DC (then nothing is painted).
BOOL DrawStateW(HDC h, HBRUSH fore, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int cx, int cy,
                UINT flags) {
    {
        GDI_LOCK;
        Target t;
        if (!makeTarget(h, t)) return FALSE;
    }
    UINT type = flags & 0x000F;
    const auto* text = reinterpret_cast<const char16_t*>(data);
    int textLen = 0;
    if (type == DST_TEXT || type == DST_PREFIXTEXT) {
        if (!text) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        textLen = wData ? static_cast<int>(wData) : static_cast<int>(std::char_traits<char16_t>::length(text));
        if (cx <= 0 || cy <= 0) {
            RECT rc{0, 0, 0, 0};
            DrawTextW(h, text, textLen, &rc, DT_CALCRECT | DT_SINGLELINE | (type == DST_TEXT ? DT_NOPREFIX : 0));
            if (cx <= 0) cx = rc.right;
            if (cy <= 0) cy = rc.bottom;
        }
    } else if (type == DST_BITMAP) {
        BITMAP bm{};
        HGDIOBJ source = reinterpret_cast<HGDIOBJ>(data);
        if (GetObjectType(source) != OBJ_BITMAP || !GetObjectW(source, sizeof bm, &bm)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (cx <= 0) cx = bm.bmWidth;
        if (cy <= 0) cy = bm.bmHeight;
    } else if (type == DST_COMPLEX) {
        if (!proc || cx <= 0 || cy <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (cx <= 0 || cy <= 0) return TRUE;

    UINT state = flags & 0xFFF0 & ~static_cast<UINT>(DSS_RIGHT | DSS_HIDEPREFIX | DSS_PREFIXONLY);
    bool plainText = (type == DST_TEXT || type == DST_PREFIXTEXT) && state == DSS_NORMAL;
    if (plainText) {
        // Normal text goes straight to the DC, with its colours, and into its text log.
        int oldMode = SetBkMode(h, TRANSPARENT);
        RECT rc{x, y, x + cx, y + cy};
        UINT fmt = DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0) |
                   ((flags & DSS_HIDEPREFIX) ? DT_HIDEPREFIX : 0) | ((flags & DSS_PREFIXONLY) ? DT_PREFIXONLY : 0);
        DrawTextW(h, text, textLen, &rc, fmt);
        SetBkMode(h, oldMode);
        return TRUE;
    }
    std::vector<GdiTextRecord> drawnText;  // outlives the scratch DC, which writes into it
    std::optional<Scratch> sc;
    if (type != DST_BITMAP) {
        sc.emplace(h, cx, cy);
        if (!sc->ok()) return FALSE;
    }
    if (type == DST_COMPLEX) {
        if (!proc(sc->dc, data, wData, cx, cy)) return FALSE;
    } else if (type != DST_BITMAP) {
        {
            // The text is drawn on `h` in the end: GdiTextDrawn names that DC for it below.
            GDI_LOCK;
            if (DC* scratch = lookupDC(sc->dc)) scratch->capture = &drawnText;
        }
        RECT rc{0, 0, cx, cy};
        DrawTextW(sc->dc, text, textLen, &rc, DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0));
    }

    GDI_LOCK;
    Target t;
    if (!makeTarget(h, t)) return FALSE;  // the DC went while the image was drawn
    const Bitmap* img = lookupAs<Bitmap>(type == DST_BITMAP ? reinterpret_cast<HGDIOBJ>(data)
                                                            : reinterpret_cast<HGDIOBJ>(sc->bmp), Kind::Bitmap);
    if (!img) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int dx = x + t.ox, dy = y + t.oy;
    bool mono = t.bmp->mono;
    if (state & DSS_DISABLED) {
        uint32_t hi = resolvePixel(t.dc, GetSysColor(COLOR_3DHILIGHT), mono);
        uint32_t sh = resolvePixel(t.dc, GetSysColor(COLOR_3DSHADOW), mono);
        paintShape(t, img, dx + 1, dy + 1, cx, cy, &hi, false);
        paintShape(t, img, dx, dy, cx, cy, &sh, false);
    } else if (state & DSS_MONO) {
        Brush* b = lookupAs<Brush>(reinterpret_cast<HGDIOBJ>(fore), Kind::Brush);
        uint32_t c = resolvePixel(t.dc, b ? b->color : t.dc->st.text, mono);
        paintShape(t, img, dx, dy, cx, cy, &c, (state & DSS_UNION) != 0);
    } else if (type == DST_BITMAP || type == DST_COMPLEX) {
        paintShape(t, img, dx, dy, cx, cy, nullptr, (state & DSS_UNION) != 0);
    } else {
        uint32_t c = resolvePixel(t.dc, t.dc->st.text, mono);
        paintShape(t, img, dx, dy, cx, cy, &c, (state & DSS_UNION) != 0);
    }
    // The text was drawn on this DC, whatever its state.
    for (GdiTextRecord& rec : drawnText) {
        OffsetRect(&rec.bounds, x, y);
        rec.origin.x += x, rec.origin.y += y;
        (void)GdiTextDrawn(handleAs<HDC>(t.dc), t.dc->window, rec.text.data(), static_cast<int>(rec.text.size()),
                           rec.origin, rec.bounds, t.dc->st.text);
    }
    return TRUE;
}
